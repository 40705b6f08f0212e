// UTF-8 text helpers shared by the JSON writer, the error texts and every
// place where outside text (server bodies, page input) enters the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Decodes `s` as UTF-8, replacing every invalid sequence with U+FFFD
// (maximal-subpart rule), so the result is always valid UTF-8.
std::string utf8_lossy(std::string_view s);
// The same for text the caller hands over: valid text (the usual case for a
// reply body) comes back as the same string, without a copy.
std::string utf8_lossy_owned(std::string s);

// The first `n` Unicode code points of valid UTF-8 text `s` (whole text when shorter).
std::string_view take_code_points(std::string_view s, std::size_t n);

// `s` (valid UTF-8) cut after its first `n` code points, with "…" in place of
// the rest; the whole text when it has no more than `n`.
std::string clip_code_points(std::string_view s, std::size_t n);

// Number of code points in valid UTF-8 text.
std::size_t count_code_points(std::string_view s);

// Appends `s` as a quoted JSON string: `"` `\` and control characters escaped
// (\b \f \n \r \t short forms, others as \u00xx lower-case hex); everything
// else copied as UTF-8. Invalid UTF-8 is replaced by U+FFFD first.
void append_quoted(std::string& out, std::string_view s);
std::string quoted(std::string_view s);

// Equal when ASCII letters are folded to lower case; other bytes must match
// exactly (URL schemes and hosts, language codes).
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace json
