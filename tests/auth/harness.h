// Test doubles for the session tests: recording desktop services, a state
// wired to the loopback fake marketplace, and a runner for coroutines.
#pragma once

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "auth/clock.h"
#include "auth/credentials.h"
#include "auth/credentials_memory.h"
#include "auth/endpoints.h"
#include "config/state.h"
#include "fake_marketplace.h"
#include "ports/app_handle.h"
#include "net/client.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

namespace authtest {

// One recorded emit: the event name and its JSON payload as given.
struct Event {
  std::string name;
  std::string payload;
};

// Emits may come from the HTTP pool or coroutine threads while the test reads, so every access
// goes through the mutex and readers get copies.
class RecordingEvents final : public app::EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
  }
  std::vector<Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Payloads of one event name, in emit order; empty when none was emitted.
  std::vector<std::string> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Records only which method was called, in order. set_title records "title" without its text.
class RecordingWindow final : public app::MainWindow {
 public:
  void show() override { log("show"); }
  void focus() override { log("focus"); }
  void hide() override { log("hide"); }
  void set_title(std::string) override { log("title"); }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void log(std::string c) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(c));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A tray and a notifier that do nothing, for code paths that need them but are not checked.
class NoTray final : public app::TrayIcon {
 public:
  void refresh_locale() override {}
  void set_online_icon(bool) override {}
  void set_alert() override {}
};

class NoNotifier final : public app::Notifier {
 public:
  void show(std::string, std::string) override {}
};

// The URL opener: by default reports success and does nothing else; tests
// install `on_open` to act as the browser.
class TestOpener final : public app::UrlOpener {
 public:
  // The URL is recorded before anything else, so failing opens are listed too. fail_with and
  // on_open are read without the mutex, so tests set them before starting a sign-in.
  void open(std::string url, std::function<void(Status)> done) override {
    {
      std::lock_guard lock(mutex_);
      urls_.push_back(url);
    }
    // A set fail_with reports the error and skips on_open, so no browser runs.
    if (fail_with) {
      done(AppError::msg(*fail_with));
      return;
    }
    // done runs before on_open, so the sign-in sees a successful open before the browser thread
    // starts.
    done(error::ok_status());
    if (on_open) on_open(url);
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }

  std::function<void(const std::string&)> on_open;
  std::optional<std::string> fail_with;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
};

// Owns every desktop double. handle() builds an AppHandle from references to these members, so the
// Desktop must outlive every handle it gives out.
struct Desktop {
  RecordingEvents events;
  RecordingWindow window;
  NoTray tray;
  NoNotifier notifier;
  TestOpener opener;
  app::AppHandle handle() { return app::AppHandle{events, window, tray, notifier, opener}; }
};

// Network I/O of the HTTP client runs on its own pool; run() drives the test's task.
using testsupport::run;

using testsupport::TempDir;

// Every endpoint of the program at one base URL.
inline auth::Endpoints endpoints_at(const std::string& base) { return auth::Endpoints{base, base, base, base}; }

// The settings the auth tests expect: the fixed client id appears in the Google authorisation URL.
// The empty client secret means the code exchange sends no client_secret, and 50.0 km is the
// radius that checks compare against.
inline config::SharedState make_state(std::shared_ptr<net::HttpClient> http, const std::filesystem::path& dir,
                                      const std::string& base) {
  auto state = std::make_shared<config::AppState>(dir, std::move(http));
  state->settings.write([&](config::AppSettings& s) {
    s.api_base_url = base;
    s.language = "pl";
    s.radius_km = 50.0;
    s.google_client_id = "test-client.apps";
    s.google_client_secret = "";
  });
  return state;
}

}  // namespace authtest
