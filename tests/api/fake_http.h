// An in-memory net::HttpClient for ApiClient tests: records every request it
// is given and answers from a script (then a default reply).
#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "config/state.h"
#include "net/http.h"

#include "support/run_task.h"

namespace apitest {

// Answers send() from a first-in, first-out script of responses and transport errors, then keeps
// returning a fallback reply. Every request is logged before it is answered, and one mutex guards
// the log, the script and the fallback.
class FakeHttp : public net::HttpClient {
 public:
  boost::asio::awaitable<Result<net::HttpResponse>> send(net::HttpRequest request) override {
    std::lock_guard lock(mutex_);
    // The request is logged first, so one answered with an error is still counted.
    sent_.push_back(std::move(request));
    // With the script empty, each call gets a copy of the same fallback, which by default is a 200
    // with "{}".
    if (script_.empty()) co_return fallback_;
    Result<net::HttpResponse> next = std::move(script_.front());
    script_.pop_front();
    co_return next;
  }

  void push(std::uint16_t status, std::string body) {
    std::lock_guard lock(mutex_);
    // Scripted replies always carry an empty header list.
    script_.emplace_back(net::HttpResponse{status, {}, std::move(body)});
  }
  void push_error(AppError e) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(std::move(e));
  }
  void set_fallback(std::uint16_t status, std::string body) {
    std::lock_guard lock(mutex_);
    fallback_ = net::HttpResponse{status, {}, std::move(body)};
  }
  // Returns a copy of the log, so every call copies all the requests made so far.
  std::vector<net::HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<net::HttpRequest> sent_;
  std::deque<Result<net::HttpResponse>> script_;
  Result<net::HttpResponse> fallback_ = net::HttpResponse{200, {}, "{}"};
};

using testsupport::run;

// A state pointing at `base` with a session holding `id_token` (none: signed out).
inline config::SharedState make_state(std::shared_ptr<net::HttpClient> http, std::string base,
                                      std::optional<std::string> id_token = "tok-1", std::string language = "pl") {
  auto state = std::make_shared<config::AppState>(std::filesystem::path("."), std::move(http));
  state->settings.write([&](config::AppSettings& s) {
    s.api_base_url = std::move(base);
    s.language = std::move(language);
  });
  // A session is stored only when a token is given; its refresh token is always "refresh-1".
  if (id_token) {
    config::TokenState t;
    t.id_token = *id_token;
    t.refresh_token = "refresh-1";
    state->token.set(config::TokenSlot{t, 1});
  }
  return state;
}

// Matches the name exactly and case-sensitively; the first matching header wins, and nullopt comes
// back when none matches.
inline std::optional<std::string> header(const net::HttpRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return std::nullopt;
}

}  // namespace apitest
