/*
 * Writes numbers into JSON text. A double goes through std::to_chars in its shortest scientific
 * form, and the digits and exponent are then laid out either as plain decimal or as a compact
 * exponent. Integers are written by to_chars straight from a stack buffer.
 */
#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace json {

void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Zero is handled separately because the layout below needs a nonzero leading digit; signbit
  // keeps negative zero as "-0.0".
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx
  char buf[64];
  // 64 bytes hold any scientific double with room to spare, so the result needs no error check.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  const int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  // For example 1234.5 gives digits "12345", exp10 3 and point 4, which takes the second branch:
  // "1234.5".
  const int point = exp10 + 1;  // position of the decimal point after the first `point` digits
  // For example 50 gives digits "5" and point 2, so "50.0"; 1e16 gives point 17, which falls
  // through to the exponent form "1e16".
  if (length <= point && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
}

std::string format_double(double v) {
  std::string s;
  append_double(s, v);
  return s;
}

void append_u64(std::string& out, std::uint64_t v) {
  // 24 bytes exceed the 20 digits of the largest uint64, and the 19 digits plus sign of the
  // smallest int64.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace json
