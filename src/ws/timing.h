// The live feed's clock and durations, in one record so that tests can run
// the real loop with every wait scaled down to milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace ws {

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

struct FeedTiming {
  // One back-off step: "retry_in_s" counts these, so a scaled unit keeps the
  // published numbers as in production.
  Duration unit = std::chrono::seconds(1);
  // Quiet time on an open connection before the flag and watchdog are checked.
  Duration idle_tick = std::chrono::seconds(5);
  // More than this without any incoming frame ends the connection.
  Duration watchdog = std::chrono::seconds(75);
  // Longest back-off, in units.
  std::uint64_t backoff_cap = 30;
  // Wait between the end of one fallback poll cycle and the next.
  Duration poll_period = std::chrono::seconds(60);
  // Longest wait for the server's answer to our close frame, and for the
  // server to end the connection once its own close frame has been answered.
  Duration close_grace = std::chrono::seconds(1);
  // Resolve, TCP, TLS and upgrade together; a hung connect is a failed attempt.
  Duration connect_timeout = std::chrono::seconds(30);
  // The monotonic clock of the watchdog (tests may move it by hand).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The socket loop's delay between attempts, in units: 1, 2, 4, 8, 16, then
// the cap; back to 1 after a connection that ended without error.
class Backoff {
 public:
  explicit Backoff(std::uint64_t cap = 30) : cap_(std::max<std::uint64_t>(cap, 1)) {}
  std::uint64_t current() const { return delay_; }
  void reset() { delay_ = 1; }
  void grow() { delay_ = std::min(delay_ * 2, cap_); }

 private:
  std::uint64_t cap_;
  std::uint64_t delay_ = 1;
};

enum class TickAction { Continue, Timeout, Close };

// What an idle tick does: the watchdog first (strictly more than `watchdog`
// since the last frame), then the online flag.
inline TickAction decide_tick(Duration since_last_frame, Duration watchdog, bool online) {
  if (since_last_frame > watchdog) return TickAction::Timeout;
  return online ? TickAction::Continue : TickAction::Close;
}

}  // namespace ws
