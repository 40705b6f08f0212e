// The live feed against the loopback fake marketplace (in this process):
//   1. latency from the fake server being asked to send a new-request frame
//      to "request:new" reaching the event emitter, over N frames sent one
//      after another (p50, p99, max);
//   2. the process's CPU time over S seconds while connected and idle, with
//      the production timing (5 s idle tick, 60 s poll).
// Not a test.   bench_feed [frames=10000] [idle_seconds=60]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "auth/clock.h"
#include "config/state.h"
#include "config/ws_controller.h"
#include "fake_marketplace.h"
#include "null_desktop.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"
#include "net/client.h"
#include "ws/feed.h"

namespace {

using Clock = std::chrono::steady_clock;

// Timestamps each "request:new" and "ws:status" as it is emitted.
class Desktop final : public bench::NullDesktop {
 public:
  // The time is taken before the lock so waiting on the mutex is not counted. A "request:new"
  // records its time and raises the count; a "ws:status" whose payload contains the quoted word
  // connected sets the flag; any other event only wakes the waiters.
  void emit(std::string_view event, std::string payload) override {
    const auto now = Clock::now();
    std::lock_guard lock(m_);
    if (event == "request:new") {
      last_new_ = now;
      ++news_;
    } else if (event == "ws:status" && payload.find("\"connected\"") != std::string::npos) {
      connected_ = true;
    }
    // Each waiter re-checks its own predicate, so waking all of them on every event is enough.
    cv_.notify_all();
  }

  // True once a connected status was seen, false after 30 seconds without one.
  bool wait_connected() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return connected_; });
  }
  // Waits for the n-th "request:new"; its emission time.
  std::optional<Clock::time_point> wait_news(std::size_t n) {
    // This returns the time of the latest "request:new". main pushes the next frame only after the
    // previous one arrived, so when news_ reaches n that latest one is the n-th.
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return news_ >= n; })) return std::nullopt;
    return last_new_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool connected_ = false;
  std::size_t news_ = 0;
  Clock::time_point last_new_;
};

// Counts user plus system time for the whole process, including the fake marketplace's threads.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes v by value, so sorting leaves the caller's samples in order. The index is p·(size−1)
// rounded: with 10000 samples, p 0.99 gives 9899.51, which becomes index 9899.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  // The frame count and idle seconds default to 10000 and 60.
  const std::size_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 60;

  fake::Marketplace market;
  // The HTTP client gets its own two-thread pool, apart from the runtime that runs the feed loop.
  boost::asio::thread_pool http_pool(2);
  auto client = net::make_http_client(http_pool.get_executor());
  if (!client) return 1;
  auto state = std::make_shared<config::AppState>(".", *client);
  state->settings.write([&](config::AppSettings& s) {
    s.api_base_url = market.base_url();
    s.base_latitude = 52.2297;
    s.base_longitude = 21.0122;
    s.radius_km = 50.0;
  });
  // The token comes from the fake and stays valid for an hour, so the feed can connect without a
  // refresh during the run.
  config::TokenState token;
  token.id_token = market.issue_id_token("provider@example.com");
  token.refresh_token = market.refresh_token_for(token.id_token);
  token.expires_at = auth::now_unix_seconds() + 3600;
  state->token.write([&](config::TokenSlot& slot) { slot.token = token; });

  Desktop desk;
  app::Runtime runtime;
  // The loop gets the receiving end. Sending true after marking the state online asks it to
  // connect.
  auto [ws, rx] = config::make_live_feed_switch();
  ws::spawn_ws_loop(runtime, desk.handle(), state, std::move(rx));
  state->online.set(true);
  (void)ws.send(true);
  // Both ends must see the connection: the desktop must get a connected status within 30 s, and
  // the fake must count one feed client.
  if (!desk.wait_connected() || !market.wait_for_feed_clients(1)) {
    std::fprintf(stderr, "feed did not connect\n");
    return 1;
  }

  std::vector<double> micros;
  micros.reserve(frames);
  // Each frame carries its own id, 1,000,000 + i.
  for (std::size_t i = 0; i < frames; ++i) {
    const std::string frame = R"({"type":"assistance_request.new","data":{"assistance_request_id":)" +
                              std::to_string(1'000'000 + i) +
                              R"(,"request_type":"boilerService","description":"Kocioł nie startuje",)"
                              R"("location":{"latitude":52.2301,"longitude":21.0150}}})";
    // The clock starts before feed_push, so each sample covers the fake writing the frame, the
    // socket, and the client reading it and emitting the event.
    const auto sent = Clock::now();
    market.feed_push(frame);
    const auto got = desk.wait_news(i + 1);
    if (!got) {
      std::fprintf(stderr, "frame %zu never reached the emitter\n", i);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(*got - sent).count());
  }
  std::printf("frame to emitter over %zu frames: p50 %.1f us, p99 %.1f us, max %.1f us\n",
              frames,
              percentile(micros, 0.50),
              percentile(micros, 0.99),
              *std::max_element(micros.begin(), micros.end()));

  // CPU used during a plain sleep, divided by wall time, is the share of one core: for example,
  // 0.06 s over 60 s is 0.1 %.
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double cpu = cpu_seconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("idle and connected for %.1f s: CPU %.4f s = %.4f %% of one core (fake server included)\n",
              wall,
              cpu,
              100.0 * cpu / wall);
  // _Exit does not flush stdio buffers, so stdout is flushed here.
  std::fflush(stdout);
  // Detached tasks and the fake's threads end with the process.
  std::_Exit(market.open_feed_count() == 1 ? 0 : 2);
}
