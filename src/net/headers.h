// Checks applied to every header before a request leaves the program.
#pragma once

#include <string_view>

namespace net {

// A field name: one or more token characters (letters, digits and
// !#$%&'*+-.^_`|~).
bool is_valid_header_name(std::string_view name);

// A field value: any byte except the control characters (NUL to 0x1F other
// than horizontal tab) and DEL; bytes from 0x80 up pass unchanged.
bool is_valid_header_value(std::string_view value);

// A request method: one or more token characters.
bool is_valid_method(std::string_view method);

}  // namespace net
