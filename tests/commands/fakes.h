// Test doubles for the desktop services and the HTTP client, and a harness
// that calls commands through the dispatcher and waits for their answers.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "ports/app_handle.h"
#include "net/http.h"

namespace fakes {

struct Events : app::EventSink {
  void emit(std::string_view, std::string) override {}
};
struct Window : app::MainWindow {
  void show() override {}
  void focus() override {}
  void hide() override {}
  void set_title(std::string) override {}
};
struct Tray : app::TrayIcon {
  std::atomic<int> refreshed{0};
  std::atomic<int> english_refreshes{0};
  void refresh_locale() override;
  void set_online_icon(bool) override {}
  void set_alert() override {}
};
struct Notifier : app::Notifier {
  void show(std::string, std::string) override {}
};
struct Opener : app::UrlOpener {
  std::mutex m;
  std::vector<std::string> opened;
  std::optional<std::string> failure;  // answer with this failure text
  void open(std::string url, std::function<void(Status)> done) override {
    std::optional<std::string> f;
    {
      std::lock_guard lock(m);
      opened.push_back(url);
      f = failure;
    }
    // Answer from another thread, as a desktop opener may.
    std::lock_guard lock(m);
    threads.emplace_back([done = std::move(done), f] { done(f ? Status(AppError::msg(*f)) : Status(error::Unit{})); });
  }
  // Waits for the answering threads (before the runtime goes away).
  void join() {
    std::vector<std::thread> ts;
    {
      std::lock_guard lock(m);
      ts.swap(threads);
    }
    for (auto& t : ts) t.join();
  }
  ~Opener() override { join(); }
  std::vector<std::thread> threads;
  std::vector<std::string> calls() {
    std::lock_guard lock(m);
    return opened;
  }
};

// Records requests; answers from a script (default: 200 "{}").
struct Http : net::HttpClient {
  std::mutex m;
  std::vector<net::HttpRequest> requests;
  std::deque<net::HttpResponse> replies;

  void reply(std::uint16_t status, std::string body) {
    std::lock_guard lock(m);
    replies.push_back(net::HttpResponse{status, {}, std::move(body)});
  }
  std::vector<net::HttpRequest> sent() {
    std::lock_guard lock(m);
    return requests;
  }
  boost::asio::awaitable<Result<net::HttpResponse>> send(net::HttpRequest r) override {
    net::HttpResponse resp{200, {}, "{}"};
    {
      std::lock_guard lock(m);
      requests.push_back(std::move(r));
      if (!replies.empty()) {
        resp = std::move(replies.front());
        replies.pop_front();
      }
    }
    co_return resp;
  }
};

struct Answer {
  bool ok = false;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Answer& a) {
    return o << (a.ok ? "resolve " : "reject ") << a.json;
  }
};

struct Desktop {
  Events events;
  Window window;
  Tray tray;
  Notifier notifier;
  Opener opener;
  app::AppHandle handle() { return app::AppHandle{events, window, tray, notifier, opener}; }
};

// Dispatches and waits for the one answer. Fails the test when the call is
// not handled or no answer comes within a generous safety limit.
inline std::optional<Answer> call(commands::Dispatcher& d, std::string_view name, std::string args) {
  auto p = std::make_shared<std::promise<Answer>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  auto f = p->get_future();
  const bool handled = d.dispatch(name, std::move(args), [p, count](bool ok, std::string json) {
    if (count->fetch_add(1) == 0) p->set_value(Answer{ok, std::move(json)});
  });
  if (!handled) return std::nullopt;
  if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer for " << name;
    return std::nullopt;
  }
  return f.get();
}

}  // namespace fakes
