// The session's clock and its expiry arithmetic.
//
// Times are whole seconds since the Unix epoch (UTC). The arithmetic
// saturates at the ends of the 64-bit range instead of overflowing, so a
// lifetime such as "9223372036854775807" yields the largest time rather than
// a wrapped one.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace auth {

// The lifetime used when the identity service's text is unusable.
inline constexpr std::int64_t kDefaultLifetimeSeconds = 3600;
// A token set with fewer seconds left than this is renewed before use.
inline constexpr std::int64_t kFreshnessMarginSeconds = 300;

// Current UTC time in whole seconds (fractions dropped).
std::int64_t now_unix_seconds();

std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

// A lifetime text: one optional leading "+" or "-" followed by one or more
// ASCII digits and nothing else, within the signed 64-bit range. Anything
// else (empty, a lone sign, blanks, other characters, overflow) gives 3600.
// A negative value is kept.
std::int64_t parse_lifetime(std::string_view text);

// now + parse_lifetime(text), saturating.
std::int64_t expires_at_from(std::int64_t now, std::string_view lifetime_text);

// expires_at - now, saturating.
std::int64_t seconds_left(std::int64_t expires_at, std::int64_t now);

namespace testing {
// Replaces the clock of now_unix_seconds(); an empty function restores the
// system clock.
void set_clock(std::function<std::int64_t()> clock);
}  // namespace testing

}  // namespace auth
