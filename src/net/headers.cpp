/*
 * Byte checks for what goes onto the request line and header lines: names and methods must be HTTP
 * tokens, values refuse only control bytes, so a CR or LF can never split a header.
 */
#include "net/headers.h"

#include <algorithm>

namespace net {
namespace {

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) {
  // The cast keeps bytes from 0x80 up from turning negative; they fall outside the token set and
  // fail.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

}  // namespace

bool is_valid_header_name(std::string_view name) { return is_token(name); }

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

bool is_valid_method(std::string_view method) { return is_token(method); }

}  // namespace net
