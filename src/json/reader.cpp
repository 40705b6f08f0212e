/*
 * Reads JSON text in one pass that the caller drives. A Reader holds the text, a position pos_, a
 * nesting depth and one recorded failure. Callers use peek and the read_* methods for scalars,
 * begin_record or begin_array with next_key, colon and next_element for containers, end_object or
 * end_array to close them, skip_value for members they do not want, and finish at the end. Each
 * step skips whitespace first and returns false (or -1) on failure, but only the first error is
 * kept, so callers can simply unwind. Strings without escapes come back as views of the source
 * text; escaped strings are built in scratch_ and stay valid only until the next string is read.
 */
#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "json/text.h"

namespace json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns the value of one hex digit, or -1 so that read_hex4 rejects the escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes a code point up to U+10FFFF as 1 to 4 bytes; for example U+00E9 gives 0xC0|3 = 0xC3,
// then 0x80|0x29 = 0xA9. parse_string_view refuses lone surrogates before they reach this
// function.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The shortest round-trip digits of `v` in plain decimal notation (never an
// exponent), with ".0" added when the digits hold no decimal point.
std::string plain_float(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!s.empty() && s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  std::string_view es = s.substr(e + 1);
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  // std::from_chars does not accept a leading '+', so the sign is stripped first.
  std::from_chars(es.data(), es.data() + es.size(), exp);
  // For example 1.5e-7 gives digits "15", exp -7 and point -6, so the first branch writes "0.",
  // six zeros, then "15": "0.00000015".
  long point = static_cast<long>(exp) + 1;  // digits before the decimal point
  long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

// A string as a quoted, escaped literal for messages.
std::string debug_string(std::string_view s) {
  std::string out = "\"";
  // Bytes are read unsigned, so bytes of 0x80 and above fall through the default case unchanged
  // instead of comparing below 0x20.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::string Error::describe() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// When opts.refused is set, refuse() collects faults in that list instead of failing.
Reader::Reader(std::string_view text, Options opts) : text_(text), positions_(opts.positions), refused_(opts.refused) {}

// ---------------------------------------------------------------------------
// Faults

Error Reader::error_at(std::size_t index, std::string message) const {
  // Counts the newlines before index with memchr. column is the byte count since the last line
  // start, so the pos_ + 1 that fail_peek passes names the peeked byte by its 1-based column.
  Error e;
  e.message = std::move(message);
  if (!positions_) return e;
  // fail_peek passes the text size at the end; clamping keeps the memchr scan inside the text.
  if (index > text_.size()) index = text_.size();
  std::size_t line = 1, line_start = 0;
  const char* base = text_.data();
  const char* p = base;
  const char* end = base + index;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    ++line;
    line_start = static_cast<std::size_t>(p - base);
  }
  e.line = line;
  e.column = index - line_start;
  return e;
}

bool Reader::fail_at(std::size_t index, std::string message) {
  // Later failures, raised while callers unwind, leave the first error and its position untouched.
  if (failed_) return false;
  failed_ = true;
  error_ = error_at(index, std::move(message));
  return false;
}

bool Reader::refuse(std::string message) {
  // Without a refusal list a refusal is a hard failure. With one, the fault is recorded at pos_
  // and reading continues, which is why true is returned.
  if (!refused_) return fail_here(std::move(message));
  refused_->push_back(error_at(pos_, std::move(message)));
  return true;
}

bool Reader::fail_here(std::string message) { return fail_at(pos_, std::move(message)); }

bool Reader::fail_peek(std::string message) {
  // For example in "[1,]", pos_ is at the ']' (index 3), so the error gets column 4, the 1-based
  // column of that ']'.
  return fail_at(pos_ < text_.size() ? pos_ + 1 : text_.size(), std::move(message));
}

// Parses whatever value is actually there to name it in "invalid type: <found>, expected
// <expected>". If that value is itself malformed, its own parse error is reported instead.
bool Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  int c = skip_ws();
  switch (c) {
    case -1:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string_view s;
      if (!parse_string_view(s, scratch_)) return false;
      found = "string " + debug_string(s);
      break;
    }
    // Containers are not read; only their opening character is named.
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        found = describe_number(n);
        break;
      }
      return fail_peek("expected value");
  }
  std::string msg = "invalid type: ";
  msg += found;
  msg += ", expected ";
  msg += expected;
  // Reported at pos_, after the value that was found; for example a string "x" where a u64 was
  // wanted gives "invalid type: string \"x\", expected u64".
  return fail_here(std::move(msg));
}

std::string Reader::describe_number(const Number& n) const {
  switch (n.kind) {
    case Number::Kind::U64:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::I64:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::F64:
      break;
  }
  // The float is written in plain decimal, so 1e20 reads "floating point
  // `100000000000000000000.0`".
  return "floating point `" + plain_float(n.f) + "`";
}

// ---------------------------------------------------------------------------
// Lexing

int Reader::skip_ws() {
  const std::size_t n = text_.size();
  while (pos_ < n) {
    char c = text_[pos_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++pos_;
      continue;
    }
    // Returned unsigned, so bytes of 0x80 and above can never equal -1, the end marker.
    return static_cast<unsigned char>(c);
  }
  return -1;
}

bool Reader::finish() {
  if (failed_) return false;
  // Anything other than whitespace after the top-level value fails; for example "1 2".
  if (skip_ws() != -1) return fail_peek("trailing characters");
  return true;
}

bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    char c = text_[pos_++];
    // pos_ has already moved past the wrong byte, so in "nulx" the error gets column 4, the 'x'.
    if (c != expected) return fail_here("expected ident");
  }
  return true;
}

bool Reader::enter() {
  // Only begin_record, begin_array and raw_at_depth count depth, and end_object and end_array
  // lower it through leave(). skip_value keeps its own stack instead.
  if (++depth_ > kMaxDepth) return fail_peek("recursion limit exceeded");
  return true;
}

// Scans a number token starting at pos_ ('-' or a digit). On success pos_ is
// after the token, `end` equals pos_ and `is_integer` tells whether the token
// has neither fraction nor exponent.
bool Reader::scan_number(std::size_t& end, bool& is_integer) {
  const std::size_t n = text_.size();
  is_integer = true;
  // Precondition: pos_ is inside the text on a '-' or a digit, which every caller checks through
  // skip_ws before calling.
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= n) return fail_here("EOF while parsing a value");
  char c = text_[pos_++];
  if (c == '0') {
    // Leading zeros are refused: "01" fails, while "0" and "0.5" pass.
    if (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  } else {
    return fail_here("invalid number");
  }
  if (pos_ < n && text_[pos_] == '.') {
    is_integer = false;
    ++pos_;
    // A decimal point needs a digit after it, so "1." and "1.e3" fail.
    if (pos_ >= n) return fail_peek("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(text_[pos_]))) return fail_peek("invalid number");
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_integer = false;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail_here("EOF while parsing a value");
    // The exponent needs at least one digit, so "1e" and "1e+" fail.
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) return fail_here("invalid number");
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  end = pos_;
  return true;
}

bool Reader::parse_number(Number& num) {
  const std::size_t start = pos_;
  std::size_t end = 0;
  bool is_integer = true;
  if (!scan_number(end, is_integer)) return false;
  // The scan has succeeded, so the token runs from start to end and holds only a sign, digits,
  // '.', 'e'/'E' and an exponent sign.
  const bool negative = text_[start] == '-';
  const char* first = text_.data() + start;
  const char* last = text_.data() + end;
  if (is_integer) {
    std::uint64_t sig = 0;
    bool overflow = false;
    for (const char* p = first + (negative ? 1 : 0); p < last; ++p) {
      unsigned d = static_cast<unsigned>(*p - '0');
      // Checked before multiplying, so sig * 10 + d never wraps. For example 18446744073709551616
      // (2^64) overflows and is read as F64 below.
      if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        overflow = true;
        break;
      }
      sig = sig * 10 + d;
    }
    if (!overflow) {
      if (!negative) {
        num.kind = Number::Kind::U64;
        num.u = sig;
        return true;
      }
      // Magnitudes up to 2^63 fit. -2^63 is assigned directly, because converting 2^63 to int64
      // before negating it would overflow.
      if (sig != 0 && sig <= std::uint64_t{1} << 63) {
        num.kind = Number::Kind::I64;
        num.i = sig == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(sig);
        return true;
      }
      if (sig == 0) {  // "-0" is a float, as the integer types cannot hold its sign
        num.kind = Number::Kind::F64;
        num.f = -0.0;
        return true;
      }
    }
  }
  num.kind = Number::Kind::F64;
  double v = 0.0;
  auto res = std::from_chars(first, last, v);
  // from_chars reports result_out_of_range for magnitudes it cannot hold, whether huge or tiny, so
  // the digits are scanned to tell the two apart.
  if (res.ec == std::errc::result_out_of_range) {
    // Decide between overflow (refused) and underflow (zero) from the
    // decimal magnitude of the token.
    const char* p = first + (negative ? 1 : 0);
    bool found = false, lead_in_int = false, in_frac = false;
    long lead_pos = 0, int_digits = 0, frac_pos = 0;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        in_frac = true;
        continue;
      }
      if (in_frac) ++frac_pos;
      else ++int_digits;
      if (!found && *p != '0') {
        found = true;
        lead_in_int = !in_frac;
        // lead_pos is the 1-based place of the first nonzero digit, counted within the integer
        // part or after the point.
        lead_pos = in_frac ? frac_pos : int_digits;
      }
    }
    long exp = 0;
    if (p < last) {
      ++p;
      bool eneg = false;
      if (*p == '+' || *p == '-') eneg = *p++ == '-';
      for (; p < last; ++p) {
        // Exponent digits stop adding at 100000, so a very long exponent cannot overflow long.
        if (exp < 100000) exp = exp * 10 + (*p - '0');
      }
      if (eneg) exp = -exp;
    }
    // Power of ten of the leading significant digit.
    long magnitude = lead_in_int ? int_digits - lead_pos + exp : -lead_pos + exp;
    // For example "1e400": lead digit in the integer part, int_digits 1, lead_pos 1, magnitude
    // 400, so it is refused. "0.001e-400" has lead_pos 3 in the fraction, magnitude -403, and
    // becomes a zero with the token's sign.
    if (found && magnitude > 0) return fail_here("number out of range");
    v = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || !std::isfinite(v)) {
    // Any other conversion error, or a non-finite result, is refused as well.
    return fail_here("number out of range");
  }
  num.f = v;
  return true;
}

// Reads the string at pos_ (which holds '"'). `out` views the source text
// when the string has no escapes, else `scratch`.
bool Reader::parse_string_view(std::string_view& out, std::string& scratch) {
  const std::size_t n = text_.size();
  const char* data = text_.data();
  // Skips the opening quote; start marks the first content byte.
  ++pos_;
  std::size_t start = pos_;
  // Set once any byte is 0x80 or above, so only such strings pay for the UTF-8 check.
  bool high = false;
  // Fast path: no escapes.
  for (;;) {
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      // A view into the source text, valid for as long as that text is.
      out = std::string_view(data + start, pos_ - start);
      ++pos_;
      if (high && !is_valid_utf8(out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') break;
    // Raw bytes below 0x20 must be escaped. The error is reported after the bad byte.
    if (c < 0x20) {
      ++pos_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    high |= c >= 0x80;
    ++pos_;
  }
  // Slow path: unescape into scratch.
  scratch.assign(data + start, pos_ - start);
  auto read_hex4 = [&](std::uint32_t& cp) -> bool {
    // With fewer than four bytes left, pos_ moves to the end so the EOF error is reported there.
    if (pos_ + 4 > n) {
      pos_ = n;
      return fail_here("EOF while parsing a string");
    }
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(data[pos_]);
      ++pos_;
      if (h < 0) return fail_here("invalid escape");
      cp = cp * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  };
  for (;;) {
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      ++pos_;
      if (high && !is_valid_utf8(scratch)) return fail_here("invalid unicode code point");
      // out views scratch, so it changes when the next string is read into the same buffer.
      out = scratch;
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      high |= c >= 0x80;
      scratch.push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    char e = data[pos_++];
    switch (e) {
      case '"':
        scratch.push_back('"');
        break;
      case '\\':
        scratch.push_back('\\');
        break;
      case '/':
        scratch.push_back('/');
        break;
      case 'b':
        scratch.push_back('\b');
        break;
      case 'f':
        scratch.push_back('\f');
        break;
      case 'n':
        scratch.push_back('\n');
        break;
      case 'r':
        scratch.push_back('\r');
        break;
      case 't':
        scratch.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= n || data[pos_] != '\\' || data[pos_ + 1] != 'u') {
            return fail_here("lone leading surrogate in hex escape");
          }
          pos_ += 2;
          std::uint32_t lo = 0;
          if (!read_hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          // A low surrogate without a high one before it is refused.
          return fail_here("invalid unicode code point");
        }
        append_utf8(scratch, cp);
        break;
      }
      default:
        return fail_here("invalid escape");
    }
  }
}

// ---------------------------------------------------------------------------
// Scalars

bool Reader::read_u64(std::uint64_t& out) {
  int c = skip_ws();
  if (c == '-' || is_digit(c)) {
    Number n;
    if (!parse_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::U64:
        out = n.u;
        return true;
      case Number::Kind::I64:
        // A negative integer counts as a wrong value and a float as a wrong type: "-1" gives
        // "invalid value: integer `-1`, expected u64", and "1.0" gives "invalid type: floating
        // point `1.0`, expected u64".
        return fail_here("invalid value: " + describe_number(n) + ", expected u64");
      case Number::Kind::F64:
        return fail_here("invalid type: " + describe_number(n) + ", expected u64");
    }
  }
  return fail_invalid_type("u64");
}

bool Reader::read_i64(std::int64_t& out) {
  int c = skip_ws();
  if (c == '-' || is_digit(c)) {
    Number n;
    if (!parse_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::U64:
        // Only values up to INT64_MAX fit; 9223372036854775808 is refused as an invalid value.
        if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return fail_here("invalid value: " + describe_number(n) + ", expected i64");
        out = static_cast<std::int64_t>(n.u);
        return true;
      case Number::Kind::I64:
        out = n.i;
        return true;
      case Number::Kind::F64:
        return fail_here("invalid type: " + describe_number(n) + ", expected i64");
    }
  }
  return fail_invalid_type("i64");
}

bool Reader::read_i32(std::int32_t& out) {
  int c = skip_ws();
  if (c == '-' || is_digit(c)) {
    Number n;
    if (!parse_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::U64:
        if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
          return fail_here("invalid value: " + describe_number(n) + ", expected i32");
        out = static_cast<std::int32_t>(n.u);
        return true;
      case Number::Kind::I64:
        // parse_number produces I64 only for negative numbers, so only the lower bound needs a
        // check here.
        if (n.i < std::numeric_limits<std::int32_t>::min())
          return fail_here("invalid value: " + describe_number(n) + ", expected i32");
        out = static_cast<std::int32_t>(n.i);
        return true;
      case Number::Kind::F64:
        return fail_here("invalid type: " + describe_number(n) + ", expected i32");
    }
  }
  return fail_invalid_type("i32");
}

bool Reader::read_f64(double& out) {
  int c = skip_ws();
  if (c == '-' || is_digit(c)) {
    Number n;
    if (!parse_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::U64:
        // Integers above 2^53 convert to the nearest double and can lose their last digits.
        out = static_cast<double>(n.u);
        break;
      case Number::Kind::I64:
        out = static_cast<double>(n.i);
        break;
      case Number::Kind::F64:
        out = n.f;
        break;
    }
    return true;
  }
  return fail_invalid_type("f64");
}

bool Reader::read_bool(bool& out) {
  int c = skip_ws();
  if (c == 't') {
    ++pos_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return parse_ident("alse");
  }
  return fail_invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
  if (skip_ws() == '"') {
    std::string_view s;
    if (!parse_string_view(s, scratch_)) return false;
    // Copied, because s may view scratch_, which the next string overwrites.
    out.assign(s.data(), s.size());
    return true;
  }
  return fail_invalid_type("a string");
}

// Looks only at the first byte after whitespace. Literal covers 'n', 't' and 'f' before the word
// is checked, and Other includes the end of the text.
Reader::Next Reader::peek() {
  const int c = skip_ws();
  switch (c) {
    case '{':
      return Next::Object;
    case '[':
      return Next::Array;
    case '"':
      return Next::String;
    case 'n':
    case 't':
    case 'f':
      return Next::Literal;
    default:
      return c == '-' || is_digit(c) ? Next::Number : Next::Other;
  }
}

bool Reader::consume_null() {
  // Returns false without recording an error when the next value is not null, so the caller can
  // read it as something else. A malformed word such as "nul" does record an error.
  if (skip_ws() != 'n') return false;
  ++pos_;
  return parse_ident("ull");
}

// ---------------------------------------------------------------------------
// Containers

bool Reader::begin_record(std::string_view name, Shape& shape) {
  int c = skip_ws();
  if (c == '{' || c == '[') {
    if (!enter()) return false;
    ++pos_;
    // Lets the first next_key or next_element call accept a member with no comma before it.
    first_in_container_ = true;
    // A record may come as an object with named members or as an array of its members in order.
    shape = c == '{' ? Shape::Object : Shape::Array;
    return true;
  }
  std::string expected = "struct ";
  expected += name;
  return fail_invalid_type(expected);
}

bool Reader::begin_array(std::string_view expected) {
  if (skip_ws() == '[') {
    if (!enter()) return false;
    ++pos_;
    first_in_container_ = true;
    return true;
  }
  return fail_invalid_type(expected);
}

int Reader::next_key(std::string_view& key) {
  int c = skip_ws();
  // Returns 0 at '}' without consuming it; end_object consumes it.
  if (c == '}') return 0;
  // A comma is taken only between members. A comma right after '{' goes to the next branch and
  // then fails with "key must be a string".
  if (c == ',' && !first_in_container_) {
    ++pos_;
    c = skip_ws();
  } else if (first_in_container_ && c != -1) {
    first_in_container_ = false;
  } else {
    fail_peek(c == -1 ? "EOF while parsing an object" : "expected `,` or `}`");
    return -1;
  }
  switch (c) {
    case '"':
      // On 1, key may view scratch_, so the caller must use it before reading another string.
      return parse_string_view(key, scratch_) ? 1 : -1;
    case '}':
      // For example {"a":1,} fails here.
      fail_peek("trailing comma");
      return -1;
    case -1:
      fail_peek("EOF while parsing a value");
      return -1;
    default:
      fail_peek("key must be a string");
      return -1;
  }
}

bool Reader::colon() {
  int c = skip_ws();
  if (c == ':') {
    ++pos_;
    return true;
  }
  return fail_peek(c == -1 ? "EOF while parsing an object" : "expected `:`");
}

int Reader::next_element() {
  int c = skip_ws();
  // Returns 0 at ']' without consuming it; end_array consumes it.
  if (c == ']') return 0;
  if (c == ',' && !first_in_container_) {
    ++pos_;
    c = skip_ws();
  } else if (first_in_container_ && c != -1) {
    first_in_container_ = false;
  } else {
    fail_peek(c == -1 ? "EOF while parsing a list" : "expected `,` or `]`");
    return -1;
  }
  if (c == ']') {
    fail_peek("trailing comma");
    return -1;
  }
  if (c == -1) {
    fail_peek("EOF while parsing a value");
    return -1;
  }
  // On 1, pos_ is at the element's first byte, which the caller then reads.
  return 1;
}

bool Reader::end_object() {
  int c = skip_ws();
  if (c == '}') {
    ++pos_;
    leave();
    // In [[],1] the inner array leaves the flag set, because its next_element returned 0 at once.
    // Clearing it here lets the outer next_element accept the comma.
    first_in_container_ = false;
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  return fail_peek(c == -1 ? "EOF while parsing an object" : "trailing characters");
}

bool Reader::end_array() {
  int c = skip_ws();
  if (c == ']') {
    ++pos_;
    leave();
    first_in_container_ = false;
    return true;
  }
  if (c == ',') {
    ++pos_;
    // Reached when the caller stops reading elements but more follow: "[1,2,]" gives "trailing
    // comma", and "[1,2,3]" gives "trailing characters".
    return fail_peek(skip_ws() == ']' ? "trailing comma" : "trailing characters");
  }
  return fail_peek(c == -1 ? "EOF while parsing a list" : "trailing characters");
}

bool Reader::end_record_array(std::size_t taken) {
  // With positions on, or when the array ends here, end_array's usual errors apply. Otherwise the
  // remaining elements are skipped and counted to report the full length.
  if (positions_ || skip_ws() == ']') return end_array();
  // A parsed value written back: the whole length is reported.
  std::size_t total = taken;
  for (;;) {
    const int k = next_element();
    if (k < 0) return false;
    if (k == 0) break;
    if (!skip_value()) return false;
    ++total;
  }
  if (!end_array()) return false;
  // For example a record of two fields given [1,2,3,4]: taken is 2, two more elements are skipped,
  // and the message reads "invalid length 4, expected fewer elements in array".
  return fail_here("invalid length " + std::to_string(total) + ", expected fewer elements in array");
}

// ---------------------------------------------------------------------------
// Untyped values

bool Reader::read_raw(nlohmann::json& out) { return raw_at_depth(out); }

// Each nested container costs one level of recursion, and enter() bounds the depth.
bool Reader::raw_at_depth(nlohmann::json& out) {
  int c = skip_ws();
  switch (c) {
    case -1:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      out = nullptr;
      return parse_ident("ull");
    case 't':
      ++pos_;
      out = true;
      return parse_ident("rue");
    case 'f':
      ++pos_;
      out = false;
      return parse_ident("alse");
    case '"': {
      std::string_view s;
      if (!parse_string_view(s, scratch_)) return false;
      out = std::string(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++pos_;
      first_in_container_ = true;
      out = nlohmann::json::array();
      auto& arr = out.get_ref<nlohmann::json::array_t&>();
      for (;;) {
        int k = next_element();
        if (k < 0) return false;
        if (k == 0) break;
        // The element is appended first and filled in place, so after a failure out holds the
        // partly built value.
        arr.emplace_back();
        if (!raw_at_depth(arr.back())) return false;
      }
      return end_array();
    }
    case '{': {
      if (!enter()) return false;
      ++pos_;
      first_in_container_ = true;
      out = nlohmann::json::object();
      auto& obj = out.get_ref<nlohmann::json::object_t&>();
      std::string_view key;
      for (;;) {
        int k = next_key(key);
        if (k < 0) return false;
        if (k == 0) break;
        // Later repeats of a name replace earlier ones.
        nlohmann::json& slot = obj[std::string(key)];
        // Reset to null so that a repeated key starts from an empty slot rather than from the
        // earlier value.
        slot = nullptr;
        if (!colon() || !raw_at_depth(slot)) return false;
      }
      return end_object();
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        switch (n.kind) {
          case Number::Kind::U64:
            out = n.u;
            break;
          case Number::Kind::I64:
            out = n.i;
            break;
          case Number::Kind::F64:
            out = n.f;
            break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

// Iterative: `stack` holds the closer of every open container.
bool Reader::skip_value() {
  // One byte per open container, so nesting costs no recursion here.
  std::string stack;
  for (;;) {
    // One value starts here.
    int c = skip_ws();
    bool opened = false;
    switch (c) {
      case -1:
        return fail_peek("EOF while parsing a value");
      case 'n':
        ++pos_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++pos_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++pos_;
        if (!parse_ident("alse")) return false;
        break;
      case '"': {
        std::string_view s;
        if (!parse_string_view(s, scratch_)) return false;
        break;
      }
      case '[':
        ++pos_;
        // Empty containers are consumed at once and push nothing.
        if (skip_ws() == ']') {
          ++pos_;
        } else {
          stack.push_back(']');
          opened = true;
        }
        break;
      case '{': {
        ++pos_;
        int k = skip_ws();
        if (k == '}') {
          ++pos_;
          break;
        }
        // The first key and colon of a non-empty object are read here, so the next loop pass reads
        // that member's value.
        if (k != '"') return fail_peek(k == -1 ? "EOF while parsing a value" : "key must be a string");
        std::string_view s;
        if (!parse_string_view(s, scratch_) || !colon()) return false;
        stack.push_back('}');
        opened = true;
        break;
      }
      default:
        if (c == '-' || is_digit(c)) {
          std::size_t end = 0;
          bool is_integer = false;
          // Numbers are only scanned, not converted, so an out-of-range number passes here.
          if (!scan_number(end, is_integer)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    // A container was just opened: its first value is read next.
    if (opened) continue;
    // After a value: close containers until one expects a further member.
    for (;;) {
      if (stack.empty()) return true;
      const char closer = stack.back();
      int k = skip_ws();
      if (k == closer) {
        ++pos_;
        stack.pop_back();
        continue;
      }
      if (k == ',') {
        ++pos_;
        int next = skip_ws();
        // In an array a comma leads straight to the next value; in an object the next key and its
        // colon are read first.
        if (closer == ']') {
          if (next == ']') return fail_peek("trailing comma");
          break;
        }
        if (next == '"') {
          std::string_view s;
          if (!parse_string_view(s, scratch_) || !colon()) return false;
          break;
        }
        if (next == '}') return fail_peek("trailing comma");
        return fail_peek(next == -1 ? "EOF while parsing a value" : "key must be a string");
      }
      if (k == -1) return fail_peek(closer == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      return fail_peek(closer == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
    }
  }
}

}  // namespace json
