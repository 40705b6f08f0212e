// Test doubles for the live feed: desktop services that write every call to
// one ordered log, and a rig that runs the real socket loop and poll against
// the loopback fake marketplace with scaled timing.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "auth/clock.h"
#include "auth/endpoints.h"
#include "config/state.h"
#include "config/ws_controller.h"
#include "fake_marketplace.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"
#include "net/client.h"
#include "ws/feed.h"

namespace feedtest {

using namespace std::chrono_literals;

// One call a desktop service received: "event ws:status", "notify",
// "tray alert", "tray online", "window show", "window focus".
struct Entry {
  std::string what;
  std::string payload;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Entry& e) { return o << e.what << " " << e.payload; }
};

class Desktop final : public app::EventSink,
                      public app::MainWindow,
                      public app::TrayIcon,
                      public app::Notifier,
                      public app::UrlOpener {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    add("event " + std::string(event), std::move(payload_json));
  }
  void show() override { add("window show", ""); }
  void focus() override { add("window focus", ""); }
  void hide() override { add("window hide", ""); }
  void set_title(std::string) override {}
  void refresh_locale() override {}
  void set_online_icon(bool online) override { add("tray online", online ? "true" : "false"); }
  void set_alert() override { add("tray alert", ""); }
  void show(std::string title, std::string body) override { add("notify", title + " | " + body); }
  void open(std::string, std::function<void(Status)> done) override { done(error::ok_status()); }

  app::AppHandle handle() { return app::AppHandle{*this, *this, *this, *this, *this}; }

  std::vector<Entry> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // Payloads of one kind of entry, in order ("event request:new", "notify").
  std::vector<std::string> payloads(std::string_view what) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : log_)
      if (e.what == what) out.push_back(e.payload);
    return out;
  }
  std::size_t count(std::string_view what, std::optional<std::string_view> payload = std::nullopt) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const Entry& e) {
      return e.what == what && (!payload || e.payload == *payload);
    }));
  }
  // Waits until `done(log)` holds; false after `limit` (a safety net for a
  // broken loop, never a measure of speed).
  bool wait_until(const std::function<bool(const std::vector<Entry>&)>& done,
                  std::chrono::milliseconds limit = 60s) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(log_); });
  }
  bool wait_count(std::string_view what, std::size_t n, std::optional<std::string> payload = std::nullopt,
                  std::chrono::milliseconds limit = 60s) const {
    return wait_until(
        [&](const std::vector<Entry>& log) {
          return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const Entry& e) {
                   return e.what == what && (!payload || e.payload == *payload);
                 })) >= n;
        },
        limit);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

 private:
  void add(std::string what, std::string payload) {
    {
      std::lock_guard lock(mutex_);
      log_.push_back({std::move(what), std::move(payload)});
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Entry> log_;
};

inline std::string status_json(std::string_view status, std::optional<std::uint64_t> retry = std::nullopt) {
  return "{\"status\":\"" + std::string(status) + "\",\"retry_in_s\":" + (retry ? std::to_string(*retry) : "null") +
         "}";
}

// A monotonic clock the test moves by hand. The socket loop reads it at each
// frame and each idle tick, one read after the other, so a test can wait
// until the loop has looked at the clock it moved, instead of sleeping.
class ManualClock {
 public:
  ws::Clock::time_point now() const {
    const ws::Clock::time_point t{ws::Clock::duration(ticks_.load())};
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    read_.notify_all();
    return t;
  }
  void advance(ws::Duration d) { ticks_ += d.count(); }
  std::function<ws::Clock::time_point()> fn() {
    return [this] { return now(); };
  }
  // Blocks until the clock was read three more times: the first read may have
  // begun before this call, the second saw every advance made before it, and
  // the third begins only once the loop has acted on the second (a watchdog
  // timeout is published by then). False after `limit`, a net for a wedged
  // loop.
  bool wait_looked(std::chrono::milliseconds limit = 60s) const {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = reads_ + 3;
    return read_.wait_for(lock, limit, [&] { return reads_ >= target; });
  }

 private:
  std::atomic<ws::Clock::rep> ticks_{ws::Clock::now().time_since_epoch().count()};
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  mutable std::uint64_t reads_ = 0;
};

// Waits scaled so that a whole back-off sequence runs in about a second. The
// bounds that end a connection (watchdog, connect) stay far above any pause a
// busy machine makes; tests of those bounds set their own, or move a clock of
// their own.
inline ws::FeedTiming fast_timing() {
  ws::FeedTiming t;
  t.unit = 10ms;
  t.idle_tick = 30ms;
  t.watchdog = 10min;
  t.poll_period = 60ms;
  t.close_grace = 200ms;
  t.connect_timeout = 60s;
  return t;
}

inline const std::string kProvider = "provider@example.com";

// The socket loop and the poll on their own runtime, a state whose base URL
// is the fake marketplace, and the switch.
class FeedRig {
  // First, so that it goes last: the state's HTTP client keeps idle
  // connections whose sockets belong to this pool.
  boost::asio::thread_pool http_pool_{2};

 public:
  explicit FeedRig(fake::Marketplace& market, net::ClientOptions client_options = {}) : market_(&market) {
    auto client = net::make_http_client(http_pool_.get_executor(), std::move(client_options));
    if (!client) throw std::runtime_error(client.error().display());
    state = std::make_shared<config::AppState>(std::filesystem::temp_directory_path(), *client);
    set_base(market.base_url());
    auth::set_endpoints(auth::Endpoints{market.base_url(), market.base_url(), market.base_url(), market.base_url()});
    auto [tx, rx] = config::make_live_feed_switch();
    ws = tx;
    rx_.emplace(std::move(rx));
    options.timing = fast_timing();
    if (market.tls()) options.extra_ca_pem.push_back(market.ca_pem());
  }
  ~FeedRig() { stop(); }

  void set_base(std::string base) {
    state->settings.write([&](config::AppSettings& s) { s.api_base_url = std::move(base); });
  }
  void set_base_location(std::optional<double> lat, std::optional<double> lng, double radius_km = 50.0) {
    state->settings.write([&](config::AppSettings& s) {
      s.base_latitude = lat;
      s.base_longitude = lng;
      s.radius_km = radius_km;
    });
  }
  // A token set issued by the fake, valid for `seconds_left` more seconds.
  void sign_in(std::int64_t seconds_left = 3600) {
    config::TokenState t;
    t.id_token = market_->issue_id_token(kProvider);
    t.refresh_token = market_->refresh_token_for(t.id_token);
    t.email = kProvider;
    t.expires_at = auth::now_unix_seconds() + seconds_left;
    state->token.write([&](config::TokenSlot& slot) {
      slot.token = std::move(t);
      ++slot.epoch;
    });
  }
  std::string id_token() const { return state->token.get().token->id_token; }

  void start() { ws::spawn_ws_loop(runtime_, desk.handle(), state, std::move(*rx_), options); }
  // What "online_set" does once the marketplace has answered.
  void set_online(bool online) {
    state->online.set(online);
    (void)ws.send(online);
  }
  // Ends both tasks: offline first (so no new attempt starts), then the
  // sender goes; waits for every task to finish.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    if (ws.controller) {
      state->online.set(false);
      (void)ws.send(false);
      ws.controller.reset();
    }
    runtime_.join();
    http_pool_.join();
    auth::set_endpoints(std::nullopt);
  }

  Desktop desk;
  config::SharedState state;
  config::SharedWs ws;
  ws::FeedOptions options;

 private:
  fake::Marketplace* market_;
  app::Runtime runtime_{2};
  std::optional<app::WatchReceiver<bool>> rx_;
  bool stopped_ = false;
};

}  // namespace feedtest
