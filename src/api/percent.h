// Percent-encoding of query values and form fields.
#pragma once

#include <string>
#include <string_view>

namespace api {

// ASCII letters, digits and "-" "." "_" "~" stay as they are; every other
// byte becomes "%" and two upper-case hexadecimal digits (" " is "%20").
std::string percent_encode(std::string_view text);
void append_percent_encoded(std::string& out, std::string_view text);

}  // namespace api
