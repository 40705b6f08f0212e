#include "api/models/company.h"

#include "api/models/codec.h"

namespace api::models {

namespace {

using json::field;
using json::required;

using PA = ProviderAddress;
constexpr auto kProviderAddress = json::record<PA>(
    "ProviderAddress", 8,
    required("id", &PA::id),
    field("street_with_number", &PA::street_with_number),
    field("postal_code", &PA::postal_code),
    field("city", &PA::city),
    field("country", &PA::country),
    field("company_name", &PA::company_name),
    field("is_invoice_address", &PA::is_invoice_address),
    field("is_branch_address", &PA::is_branch_address));

constexpr auto kDriverContact = json::record<DriverContact>(
    "DriverContact", 3,
    required("id", &DriverContact::id),
    field("name", &DriverContact::name),
    required("email", &DriverContact::email));

using PP = PaymentPreferences;
constexpr auto kPaymentPreferences = json::record<PP>(
    "PaymentPreferences", 0,
    field("accept_cash", &PP::accept_cash),
    field("accept_online", &PP::accept_online),
    field("accept_klarna", &PP::accept_klarna),
    field("effective_cash", &PP::effective_cash),
    field("effective_online", &PP::effective_online),
    field("effective_klarna", &PP::effective_klarna),
    field("stripe_onboarding_completed", &PP::stripe_onboarding_completed),
    field("available_methods", &PP::available_methods));

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the code point of valid UTF-8 starting at s[i]; sets its length.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  std::uint32_t c = b(i);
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

std::string_view trim_white_space(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty()) {
    std::uint32_t cp = decode_at(s, 0, len);
    if (!is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::uint32_t cp = decode_at(s, start, len);
    if (!is_white_space(cp)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

bool read_value(json::Reader& r, ProviderAddress& v) { return kProviderAddress.read(r, v); }
bool read_value(json::Reader& r, DriverContact& v) { return kDriverContact.read(r, v); }
bool read_value(json::Reader& r, PaymentPreferences& v) { return kPaymentPreferences.read(r, v); }
void write_value(json::Writer& w, const ProviderAddress& v) { kProviderAddress.write(w, v); }
void write_value(json::Writer& w, const DriverContact& v) { kDriverContact.write(w, v); }
void write_value(json::Writer& w, const PaymentPreferences& v) { kPaymentPreferences.write(w, v); }

Result<std::vector<ProviderAddress>> ProviderAddress::list_from_json(std::string_view text) {
  return read_text<std::vector<ProviderAddress>>(text);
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
  const std::string land = country ? *country : std::string("Polska");
  return join_non_empty({street, postal, town, land}, ", ");
}

Result<DriverContact> DriverContact::from_json(std::string_view text) { return read_text<DriverContact>(text); }
Result<std::vector<DriverContact>> DriverContact::list_from_json(std::string_view text) {
  return read_text<std::vector<DriverContact>>(text);
}
std::string DriverContact::to_json() const { return write_text(*this); }
std::string DriverContact::list_to_json(const std::vector<DriverContact>& list) { return write_text(list); }

Result<PaymentPreferences> PaymentPreferences::from_json(std::string_view text) {
  return read_text<PaymentPreferences>(text);
}
std::string PaymentPreferences::to_json() const { return write_text(*this); }

nlohmann::json PaymentPreferencesUpdate::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  put_if(body, "accept_cash", accept_cash);
  put_if(body, "accept_online", accept_online);
  put_if(body, "accept_klarna", accept_klarna);
  return body;
}

}  // namespace api::models
