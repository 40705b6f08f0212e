// The one number format of every JSON text the program writes.
#pragma once

#include <cstdint>
#include <string>

namespace json {

// Shortest decimal form that reads back to the same double. Integral values
// keep a fraction ("50.0"); the decimal point sits in the digits while it lies
// within 16 places, otherwise an exponent is used without "+" or leading
// zeros ("1e16", "1.5e-7"). Non-finite values are written as "null".
void append_double(std::string& out, double v);
std::string format_double(double v);

void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

}  // namespace json
