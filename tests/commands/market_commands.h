// Commands called through the dispatcher, sending through the real HTTP
// client to the loopback fake marketplace, which also stands in for the
// place search service (BRV_PLACES_BASE_URL points at it).
#pragma once

#include <memory>
#include <string>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/history_commands.h"
#include "commands/place_search.h"
#include "commands/places_commands.h"
#include "config/settings_file.h"
#include "files/replace.h"
#include "config/state.h"
#include "support/env_guard.h"
#include "fake_marketplace.h"
#include "fakes.h"
#include "i18n/lang.h"
#include "net/client.h"
#include "support/temp_dir.h"

namespace markettest {

using testsupport::EnvGuard;
using testsupport::TempDir;

inline constexpr const char* kProvider = "provider@example.com";
inline constexpr const char* kHistoryPath = "/api/v1/service-requests/provider-history";

class MarketCommands : public ::testing::Test {
 protected:
  MarketCommands() : d(rt, desktop.handle()) {}
  ~MarketCommands() override { rt.join(); }

  void SetUp() override {
    env.set(commands::kEnvPlacesBaseUrl, market.base_url());
    auto client = net::make_http_client(pool.get_executor());
    ASSERT_TRUE(client) << client.error().display();
    state = std::make_shared<config::AppState>(dir.path(), *client);
    state->settings.write([&](config::AppSettings& s) { s.api_base_url = market.base_url(); });
    sign_in();
    commands::PlaceSearch::shared().reset();
    d.manage(state);
    ASSERT_TRUE(commands::register_place_commands(d).ok());
    ASSERT_TRUE(commands::register_history_commands(d).ok());
  }
  void TearDown() override {
    files::testing::set_write_fault({});
    i18n::set_lang(i18n::Lang::Pl);
  }

  void sign_in() {
    const std::string token = market.issue_id_token(kProvider);
    ASSERT_FALSE(token.empty());
    state->token.write([&](config::TokenSlot& t) {
      t.token = config::TokenState{token, "refresh", "uid", kProvider, 0};
    });
  }
  void sign_out() {
    state->token.write([](config::TokenSlot& t) { t.token.reset(); });
  }
  void set_language(const std::string& language) {
    state->settings.write([&](config::AppSettings& s) { s.language = language; });
  }

  fakes::Answer call(std::string_view name, std::string args = "{}") {
    auto a = fakes::call(d, name, std::move(args));
    EXPECT_TRUE(a.has_value()) << name << " not handled";
    return a.value_or(fakes::Answer{});
  }
  // The reply of a call that must succeed, parsed.
  nlohmann::json reply_of(std::string_view name, std::string args = "{}") {
    fakes::Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? nlohmann::json::parse(a.json) : nlohmann::json();
  }

  EnvGuard env;
  TempDir dir;
  fake::Marketplace market;
  // The runtime outlives the client's I/O pool: a command's last steps may
  // still run on an I/O thread after its answer reached the test, and they
  // release the runtime's strand. (The destructor first waits for those
  // steps: the last of them may drop the state, whose client closes its
  // sockets on the I/O pool.)
  app::Runtime rt{2};
  boost::asio::thread_pool pool{1};
  fakes::Desktop desktop;
  config::SharedState state;
  commands::Dispatcher d;
};

}  // namespace markettest
