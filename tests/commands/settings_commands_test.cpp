/*
 * Drives the settings commands through a real dispatcher over a fake HTTP client, a fake desktop
 * and a temporary settings folder, checking that every store keeps memory, reply, file and profile
 * upload in step. The fixture loads the persisted settings into the shared state before it
 * registers the core commands, so the start-up rewrite of settings.json is already on disk when
 * each test begins. Signing in only fills the token slot, and that slot decides whether an upload
 * or a profile read is sent at all. Write faults and the process language are global, so they are
 * reset after every test.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "commands/core_commands.h"
#include "config/radius.h"
#include "config/settings_file.h"
#include "fakes.h"
#include "files/replace.h"
#include "i18n/lang.h"
#include "json/text.h"
#include "runtime/log.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

using fakes::Answer;

// Builds the whole settings_set argument as text so tests can delete or duplicate a field with
// plain string edits; the radius goes through nlohmann::json so a value such as 12.5 is printed
// exactly.
std::string settings_arg(double radius, const std::string& language = "pl",
                         const std::string& url = "https://page.test") {
  return "{\"settings\":{\"api_base_url\":\"" + url +
         "\",\"base_latitude\":50.0,\"base_longitude\":19.9,\"base_label\":\"Baza\",\"radius_km\":" +
         nlohmann::json(radius).dump() + ",\"sound_enabled\":false,\"start_minimized\":true,\"language\":\"" +
         language + "\"}}";
}

class SettingsCommands : public ::testing::Test {
 protected:
  // Members are built in declaration order, so env, dir, desktop, http and state exist before rt
  // and d, and d is destroyed first; the body only fills http and state, which are declared before
  // rt.
  SettingsCommands() : rt(2), d(rt, desktop.handle()) {
    http = std::make_shared<fakes::Http>();
    state = std::make_shared<config::AppState>(dir.path(), http);
    // Loading before registration means settings.json already holds the start-up rewrite, and the
    // stored radius starts at the 50.0 that the refusal and sync tests compare against.
    config::load_persisted_settings(*state);
    d.manage(state);
    d.manage(config::make_live_feed_switch().first);
    // Registration failing would leave every command unknown, so it is checked here rather than in
    // each test.
    EXPECT_TRUE(commands::register_core_commands(d).ok());
  }
  void TearDown() override {
    // The write fault and the language are process-wide; clearing them here keeps a faulting or
    // English test from leaking into the next one.
    files::testing::set_write_fault({});
    i18n::set_lang(i18n::Lang::Pl);
  }

  void sign_in() {
    // Filling the slot is all that makes the commands treat the user as signed in; tests that skip
    // this call check that nothing is sent.
    state->token.write([](config::TokenSlot& t) {
      t.token = config::TokenState{"id-token", "refresh", "uid", "e", 0};
    });
  }
  // An empty optional from fakes::call means the command produced no answer; that is recorded as a
  // failure and a default Answer is returned so the test can go on.
  Answer call(std::string_view name, std::string args = "{}") {
    auto a = fakes::call(d, name, std::move(args));
    EXPECT_TRUE(a.has_value());
    return a.value_or(Answer{});
  }
  // Expects success and parses the reply; the failure message carries the raw reply text.
  nlohmann::json reply_of(std::string_view name, std::string args = "{}") {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << a.json;
    return nlohmann::json::parse(a.json);
  }
  // Re-reads settings.json on every call, so each check sees the latest write.
  nlohmann::json file() { return nlohmann::json::parse(dir.read("settings.json")); }

  testsupport::EnvGuard env;
  testsupport::TempDir dir;
  fakes::Desktop desktop;
  std::shared_ptr<fakes::Http> http;
  config::SharedState state;
  app::Runtime rt;
  commands::Dispatcher d;
};

TEST_F(SettingsCommands, GetAnswersWhatTheStartUpRewriteStored) {
  Answer a = call("settings_get");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, state->settings.get().to_public().to_json());
  EXPECT_EQ(nlohmann::json::parse(a.json), file());
  // A read touches neither the network nor, by comparison with the file, the stored copy.
  EXPECT_TRUE(http->sent().empty());
}

struct RadiusCase {
  double given;
  double stored;
};

TEST_F(SettingsCommands, SetClampsTheRadiusInStoreReplyFileAndUpload) {
  sign_in();
  // With a 10 to 200 range, 5 becomes 10 and 250 becomes 200, while 12.5 and 10 pass through
  // unchanged.
  for (const RadiusCase c : {RadiusCase{5, 10}, RadiusCase{250, 200}, RadiusCase{12.5, 12.5}, RadiusCase{10, 10}}) {
    SCOPED_TRACE(c.given);
    // The fake keeps every request from earlier iterations, so the count before this set is taken
    // to demand exactly one new request.
    const auto before = http->sent().size();
    auto reply = reply_of("settings_set", settings_arg(c.given));
    EXPECT_EQ(reply["radius_km"].get<double>(), c.stored);
    EXPECT_EQ(state->settings.get().radius_km, c.stored);
    EXPECT_EQ(file()["radius_km"].get<double>(), c.stored);
    auto sent = http->sent();
    ASSERT_EQ(sent.size(), before + 1);
    const auto& req = sent.back();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.url, "https://page.test/api/v1/me");
    ASSERT_TRUE(req.body.has_value());
    // The upload body holds only the clamped radius under the server's key, nothing else from the
    // settings.
    EXPECT_EQ(nlohmann::json::parse(*req.body), (nlohmann::json{{"service_radius_km", c.stored}}));
  }
}

TEST_F(SettingsCommands, SetTakesThePageValuesOverAndRepliesWithTheStoredCopy) {
  Answer a = call("settings_set", settings_arg(30));
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json,
            "{\"api_base_url\":\"https://page.test\",\"base_latitude\":50.0,\"base_longitude\":19.9,"
            "\"base_label\":\"Baza\",\"radius_km\":30.0,\"sound_enabled\":false,\"start_minimized\":true,"
            "\"language\":\"pl\"}");
  // The file is the pretty-printed public view byte for byte, so key order and formatting are part
  // of the contract.
  EXPECT_EQ(dir.read("settings.json"), state->settings.get().to_public().to_pretty_json());
}

TEST_F(SettingsCommands, LanguageIsNormalisedSetsTheProcessLanguageAndRedrawsTheTray) {
  // "EN" is lower-cased to "en" and switches the process language; the tray counts one English
  // redraw.
  EXPECT_EQ(reply_of("settings_set", settings_arg(30, "EN"))["language"], "en");
  EXPECT_EQ(i18n::current(), i18n::Lang::En);
  EXPECT_EQ(desktop.tray.english_refreshes.load(), 1);
  // An unknown language such as "de" falls back to "pl" instead of being refused.
  EXPECT_EQ(reply_of("settings_set", settings_arg(30, "de"))["language"], "pl");
  EXPECT_EQ(i18n::current(), i18n::Lang::Pl);
  // Redrawn on every store, changed or not.
  EXPECT_EQ(reply_of("settings_set", settings_arg(30, "pl"))["language"], "pl");
  // Three stores give three redraws even though the last one did not change the language.
  EXPECT_EQ(desktop.tray.refreshed.load(), 3);
}

TEST_F(SettingsCommands, SetWithoutLanguageStoresPolish) {
  std::string arg = settings_arg(30, "en");
  // Cuts the whole language field out of the argument, so the absence itself, not an empty value,
  // is what maps to "pl".
  arg.replace(arg.find(",\"language\":\"en\""), std::string(",\"language\":\"en\"").size(), "");
  EXPECT_EQ(reply_of("settings_set", arg)["language"], "pl");
}

TEST_F(SettingsCommands, EnvironmentBaseUrlWinsOverThePage) {
  // The environment variable overrides the page's base URL in the reply, in the file and in the
  // upload target alike.
  env.set("BRV_API_BASE_URL", "https://env.test");
  sign_in();
  EXPECT_EQ(reply_of("settings_set", settings_arg(30))["api_base_url"], "https://env.test");
  EXPECT_EQ(file()["api_base_url"], "https://env.test");
  EXPECT_EQ(http->sent().back().url, "https://env.test/api/v1/me");
}

TEST_F(SettingsCommands, GoogleValuesReachNeitherTheReplyNorTheFile) {
  // Values taken from the environment are kept in memory but must not appear in the set reply, the
  // get reply or the file.
  env.set("BRV_GOOGLE_DESKTOP_CLIENT_ID", "google-id-value");
  env.set("BRV_GOOGLE_DESKTOP_CLIENT_SECRET", "google-secret-value");
  const Answer set = call("settings_set", settings_arg(30));
  EXPECT_EQ(state->settings.get().google_client_secret, "google-secret-value");
  for (const std::string& text : {set.json, call("settings_get").json, dir.read("settings.json")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("google"), std::string::npos);
  }
}

TEST_F(SettingsCommands, RefusedArgumentsChangeNothing) {
  const std::string before = dir.read("settings.json");
  struct Case {
    const char* name;
    std::string args;
    std::string message_start;
  };
  std::string no_sound = settings_arg(30);
  no_sound.replace(no_sound.find(",\"sound_enabled\":false"), std::string(",\"sound_enabled\":false").size(), "");
  std::string twice = settings_arg(30);
  // Inserts a second radius_km key ahead of the first, so the reader meets the same field twice.
  twice.replace(twice.find("\"radius_km\""), 0, "\"radius_km\":1,");
  const Case cases[] = {
      {"no_sound", no_sound, "invalid args `settings` for command `settings_set`: missing field `sound_enabled`"},
      {"radius_twice", twice, "invalid args `settings` for command `settings_set`: duplicate field `radius_km`"},
      {"plain_http_base_url",
       settings_arg(30, "pl", "http://evil.test"),
       "invalid args `settings` for command `settings_set`: invalid value for `api_base_url`"},
      {"missing",
       "{}",
       "invalid args `settings` for command `settings_set`: command settings_set missing required key settings"},
      {"null", "{\"settings\":null}", "invalid args `settings` for command `settings_set`: invalid type: null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = call("settings_set", c.args);
    EXPECT_FALSE(a.ok);
    // json::quoted gives the message as a JSON string; keeping its first size() + 1 characters
    // drops the closing quote, so the check is a prefix match. For "ab" the quoted "\"ab\"" is cut
    // to "\"ab". This holds because none of these messages contains a character that quoting
    // escapes.
    EXPECT_EQ(a.json.rfind(json::quoted(c.message_start).substr(0, c.message_start.size() + 1), 0), 0u) << a.json;
  }
  // A refused argument must leave the file, the tray and the in-memory radius exactly as the
  // start-up left them.
  EXPECT_EQ(dir.read("settings.json"), before);
  EXPECT_EQ(desktop.tray.refreshed.load(), 0);
  EXPECT_EQ(state->settings.get().radius_km, 50.0);
}

TEST_F(SettingsCommands, SignedOutNothingIsSent) {
  reply_of("settings_set", settings_arg(30));
  EXPECT_TRUE(http->sent().empty());
}

TEST_F(SettingsCommands, UploadFailuresAreLoggedAndTheReplyStillArrives) {
  sign_in();
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::string warning;
  };
  // A 500 with an error field gives a full warning, while an empty or non-JSON body is checked
  // only up to the fixed prefix, since the parser's wording follows it.
  for (const Case& c : {Case{"server_error", 500, "{\"error\":\"db down\"}", "sync service_radius_km: server: db down"},
                        Case{"empty_body", 200, "", "sync service_radius_km: "},
                        Case{"not_json", 204, "not json", "sync service_radius_km: "}}) {
    SCOPED_TRACE(c.name);
    // The capture is made per iteration, so each case sees only its own warnings.
    diag::Capture log;
    http->reply(c.status, c.body);
    auto reply = reply_of("settings_set", settings_arg(40));
    // The upload failure is only logged; the page still gets the stored settings.
    EXPECT_EQ(reply["radius_km"].get<double>(), 40.0);
    auto warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
    if (c.status == 500) {
      EXPECT_EQ(warnings[0], c.warning);
    }
  }
}

TEST_F(SettingsCommands, AFailedStoreIsLoggedAndMemoryStillChanges) {
  // Only the Write step fails with ENOSPC; every other step returns 0, meaning no fault.
  files::testing::set_write_fault([](auto step) { return step == files::testing::WriteStep::Write ? ENOSPC : 0; });
  diag::Capture log;
  const std::string before = dir.read("settings.json");
  EXPECT_EQ(reply_of("settings_set", settings_arg(77))["radius_km"].get<double>(), 77.0);
  EXPECT_EQ(state->settings.get().radius_km, 77.0);
  // The failed replace leaves the old file whole, yet memory already holds 77.
  EXPECT_EQ(dir.read("settings.json"), before);
  EXPECT_EQ(log.warnings(), std::vector<std::string>{"persist settings: No space left on device"});
}

TEST_F(SettingsCommands, TwoSetsAtOnceAreBothAnsweredAndTheFileHoldsOneOfThem) {
  auto p1 = std::make_shared<std::promise<Answer>>();
  auto p2 = std::make_shared<std::promise<Answer>>();
  // Each promise sits in a shared_ptr so the callback can own a handle to it whichever thread
  // answers.
  ASSERT_TRUE(d.dispatch("settings_set", settings_arg(20), [p1](bool ok, std::string j) { p1->set_value({ok, j}); }));
  ASSERT_TRUE(d.dispatch("settings_set", settings_arg(30), [p2](bool ok, std::string j) { p2->set_value({ok, j}); }));
  EXPECT_TRUE(p1->get_future().get().ok);
  EXPECT_TRUE(p2->get_future().get().ok);
  const double stored = state->settings.get().radius_km;
  // Either order of the two stores is accepted; what must hold is that the file and memory agree
  // on the winner.
  EXPECT_TRUE(stored == 20.0 || stored == 30.0);
  EXPECT_EQ(file()["radius_km"].get<double>(), stored);
}

TEST_F(SettingsCommands, SyncTakesTheProfileRadiusClamped) {
  sign_in();
  http->reply(200, "{\"id\":1,\"type\":\"provider\",\"service_radius_km\":500}");
  // The profile's 500 is clamped to 200 and written to memory and file, like a set.
  EXPECT_EQ(reply_of("settings_sync_from_api")["radius_km"].get<double>(), 200.0);
  EXPECT_EQ(state->settings.get().radius_km, 200.0);
  EXPECT_EQ(file()["radius_km"].get<double>(), 200.0);
  auto sent = http->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  // Settings loaded from an empty folder use the build's default base URL, so that is where the
  // profile is read.
  EXPECT_EQ(sent[0].url, std::string(BRV_DEFAULT_API_BASE_URL) + "/api/v1/me");
  EXPECT_EQ(i18n::current(), i18n::Lang::Pl);
  // A sync changes neither the language nor the tray.
  EXPECT_EQ(desktop.tray.refreshed.load(), 0);
}

TEST_F(SettingsCommands, SyncWithoutARadiusOrAProfileChangesNothingAndWritesNoFile) {
  sign_in();
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
  };
  for (const Case& c : {Case{"no_radius", 200, "{\"id\":1,\"type\":\"provider\"}"},
                        Case{"null_radius", 200, "{\"id\":1,\"type\":\"provider\",\"service_radius_km\":null}"},
                        Case{"server_error", 500, "boom"},
                        Case{"empty_body", 200, ""}}) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case, so its absence afterwards proves that no write
    // happened.
    std::filesystem::remove(dir / "settings.json");
    diag::Capture log;
    http->reply(c.status, c.body);
    auto reply = reply_of("settings_sync_from_api");
    // Without a usable radius the reply keeps the 50.0 default, and no warning is logged for these
    // outcomes.
    EXPECT_EQ(reply["radius_km"].get<double>(), 50.0);
    EXPECT_FALSE(dir.exists("settings.json"));
    EXPECT_TRUE(log.warnings().empty());
  }
}

TEST_F(SettingsCommands, SyncSignedOutSendsNothing) {
  EXPECT_EQ(reply_of("settings_sync_from_api")["radius_km"].get<double>(), 50.0);
  EXPECT_TRUE(http->sent().empty());
}

TEST(Radius, ClampKeepsFractionsInRange) {
  // The clamp bounds are 10 and 200, and values inside them keep their fractions; a negative
  // radius goes to the lower bound.
  EXPECT_EQ(config::clamp_radius_km(9.99), 10.0);
  EXPECT_EQ(config::clamp_radius_km(200.01), 200.0);
  EXPECT_EQ(config::clamp_radius_km(12.5), 12.5);
  EXPECT_EQ(config::clamp_radius_km(-1), 10.0);
}

}  // namespace
