/*
 * Checks and repairs UTF-8 text, and measures, cuts, quotes and compares it. Validation skips
 * ASCII runs with skip_ascii and checks each multi-byte sequence with seq_len; first_invalid
 * combines the two to find where the first bad sequence starts. The lossy functions hand back the
 * input unchanged when first_invalid reaches the end, and only otherwise build a repaired copy
 * from that point on. The code-point helpers assume valid input, while append_quoted repairs its
 * input before escaping it.
 */
#include "json/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace json {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
// `partial` receives the number of bytes forming a maximal invalid prefix.
std::size_t seq_len(std::string_view s, std::size_t i, std::size_t& partial) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  partial = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  // lo and hi bound only the first continuation byte; the lead byte narrows them to reject
  // overlongs (E0, F0), UTF-16 surrogates (ED) and code points above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, stray continuation bytes and F5 to FF can never start a valid sequence.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the text is invalid; partial still counts the bytes that
    // matched before it.
    if (i + k >= s.size()) return 0;
    const unsigned char d = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    partial = k + 1;
  }
  return need + 1;
}

// Index of the first byte at or after `i` that is not ASCII (s.size() when
// none). Replies are mostly ASCII, so runs are checked a word at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // Sixteen bytes are OR-ed so one test covers both words; memcpy reads them without alignment
  // demands, and byte order does not matter because only the high bit of each byte is tested.
  while (s.size() - i >= 16) {
    std::uint64_t w[2];
    std::memcpy(w, s.data() + i, sizeof w);
    if (((w[0] | w[1]) & kHighBits) != 0) break;
    i += 16;
  }
  while (s.size() - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    if ((w & kHighBits) != 0) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Index of the first invalid sequence, or s.size() when the text is valid.
std::size_t first_invalid(std::string_view s) {
  std::size_t i = 0, partial = 0;
  for (;;) {
    i = skip_ascii(s, i);
    if (i == s.size()) return i;
    const std::size_t n = seq_len(s, i, partial);
    if (n == 0) return i;
    i += n;
  }
}

// `s` with every invalid sequence replaced; `bad` is where the first starts.
std::string repaired(std::string_view s, std::size_t bad) {
  std::string out;
  out.reserve(s.size() + 8);
  // Everything before bad is already known to be valid, so it is copied without being checked
  // again.
  out.append(s.substr(0, bad));
  std::size_t i = bad, partial = 0;
  while (i < s.size()) {
    const std::size_t run = skip_ascii(s, i);
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    const std::size_t n = seq_len(s, i, partial);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping only the matched prefix lets the byte that broke the sequence start its own
      // check. For E0 A0 'x', partial is 2: one U+FFFD, then 'x'. For E0 80, partial is 1, so 80
      // is checked alone and gives a second U+FFFD.
      i += partial;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view s) { return first_invalid(s) == s.size(); }

std::string utf8_lossy(std::string_view s) {
  const std::size_t bad = first_invalid(s);
  if (bad == s.size()) return std::string(s);
  return repaired(s, bad);
}

std::string utf8_lossy_owned(std::string s) {
  const std::size_t bad = first_invalid(s);
  // Returning the by-value parameter moves it, so valid text is handed back without copying its
  // bytes.
  if (bad == s.size()) return s;
  return repaired(s, bad);
}

std::string_view take_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (i < s.size() && n > 0) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The step comes from the lead byte alone, without looking at continuation bytes, so the text
    // must already be valid.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    --n;
  }
  // The last step can run past the end of the text, so the cut is clamped to its size.
  return s.substr(0, i < s.size() ? i : s.size());
}

std::string clip_code_points(std::string_view s, std::size_t n) {
  const std::string_view kept = take_code_points(s, n);
  std::string out(kept);
  // The ellipsis is added only when something was actually cut off.
  if (kept.size() < s.size()) out += "\u2026";
  return out;
}

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  for (const char ch : s) {
    // Counts every byte that is not a continuation byte (10xxxxxx): C3 A9 counts as one.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void append_quoted(std::string& out, std::string_view raw) {
  std::string fixed;
  std::string_view s = raw;
  // Only invalid input pays for a repaired copy; fixed must outlive the loop because s then points
  // into it.
  if (!is_valid_utf8(raw)) {
    fixed = utf8_lossy(raw);
    s = fixed;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string quoted(std::string_view s) {
  std::string out;
  append_quoted(out, s);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The size check runs first, so std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace json
