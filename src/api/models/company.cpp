/*
 * Trims Unicode white space from both ends of UTF-8 text by decoding one code point at a time,
 * first from the front and then from the back. It uses that trimming to build a provider's address
 * as a display line and as a geocoding query: each part is trimmed, empty parts are dropped, and
 * the rest are joined. It also builds the JSON body for a payment-methods update.
 */
#include "api/models/company.h"

#include "api/models/codec.h"

namespace api::models {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Decodes the code point of valid UTF-8 starting at s[i]; sets its length.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  std::uint32_t c = b(i);
  // An ASCII byte, or a lone last byte, stands for itself, and so does a lead byte whose sequence
  // would run past the end. Example: the bytes C2 A0 decode to 0xA0 (no-break space) with a length
  // of 2.
  if (c < 0x80 || i + 1 >= s.size()) {
    len = 1;
    return c;
  }
  if (c < 0xE0) {
    len = 2;
    return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    len = 3;
    return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  if (i + 3 < s.size()) {
    len = 4;
    return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  }
  len = 1;
  return c;
}

// None gives an empty string, which join_non_empty then drops.
std::string trimmed(const std::optional<std::string>& v) {
  return v ? std::string(trim_white_space(*v)) : std::string();
}

std::string join_non_empty(std::initializer_list<std::string_view> parts, std::string_view sep) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

// The result views the same bytes as `s`, so it is valid only while those bytes live.
std::string_view trim_white_space(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty()) {
    std::uint32_t cp = decode_at(s, 0, len);
    if (!is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last code point.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::uint32_t cp = decode_at(s, start, len);
    if (!is_white_space(cp)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::string ProviderAddress::display_line() const {
  const std::string street = trimmed(street_with_number);
  const std::string postal = trimmed(postal_code);
  const std::string town = trimmed(city);
  const std::string company = trimmed(company_name);
  const std::string locality = join_non_empty({postal, town}, " ");
  const std::string tail = join_non_empty({street, locality}, ", ");
  if (company.empty()) return tail;
  if (tail.empty()) return company;
  return company + " \u2014 " + tail;
}

std::string ProviderAddress::geocode_query() const {
  const std::string street = trimmed(street_with_number);
  const std::string postal = trimmed(postal_code);
  const std::string town = trimmed(city);
  // A country that is present but empty is used as is and then dropped, so Polska is not added;
  // the country is also not trimmed. Example: postal 00-001 and city Warszawa, with no street or
  // country, give "00-001, Warszawa, Polska".
  const std::string land = country ? *country : std::string("Polska");
  return join_non_empty({street, postal, town, land}, ", ");
}

nlohmann::json PaymentPreferencesUpdate::to_value() const {
  // Starts as an empty object, so an update with no flags set is sent as {} rather than null.
  nlohmann::json body = nlohmann::json::object();
  put(body, "accept_cash", accept_cash);
  put(body, "accept_online", accept_online);
  put(body, "accept_klarna", accept_klarna);
  return body;
}

}  // namespace api::models
