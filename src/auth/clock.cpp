/*
 * Supplies the session's current time and overflow-free expiry arithmetic on signed 64-bit
 * seconds. now_unix_seconds() uses the clock installed by testing::set_clock() when one is set.
 * parse_lifetime() feeds expires_at_from(), whose sum saturates instead of wrapping.
 */
#include "auth/clock.h"

#include <chrono>
#include <charconv>
#include <limits>
#include <mutex>

namespace auth {

namespace {

std::mutex g_clock_mutex;
std::function<std::int64_t()> g_clock;  // guarded by g_clock_mutex

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::int64_t now_unix_seconds() {
  {
    // The installed clock is called while the lock is held, so set_clock() waits until a running
    // call finishes.
    std::lock_guard lock(g_clock_mutex);
    if (g_clock) return g_clock();
  }
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Overflow with a positive b can only go upward: saturating_add(INT64_MAX, 1) gives INT64_MAX,
  // and saturating_add(INT64_MIN, -1) gives INT64_MIN.
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Subtracting a negative b overflows upward: saturating_sub(INT64_MAX, -1) gives INT64_MAX.
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::int64_t parse_lifetime(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // An empty text fails here, so text.front() below is never read on empty input. "+", "12a" and "
  // 5" also give 3600.
  if (!all_digits(digits)) return kDefaultLifetimeSeconds;
  // from_chars takes a leading '-' but not '+': parse the digits with the
  // minus sign kept, so that the most negative value still fits.
  std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return kDefaultLifetimeSeconds;
  return value;
}

std::int64_t expires_at_from(std::int64_t now, std::string_view lifetime_text) {
  return saturating_add(now, parse_lifetime(lifetime_text));
}

std::int64_t seconds_left(std::int64_t expires_at, std::int64_t now) { return saturating_sub(expires_at, now); }

namespace testing {
void set_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}
}  // namespace testing

}  // namespace auth
