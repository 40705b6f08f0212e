// The provider's company data: addresses, driver contacts, payment methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.h"

namespace api::models {

// One of the provider's company addresses.
struct ProviderAddress {
  std::uint64_t id = 0;
  std::optional<std::string> street_with_number;
  std::optional<std::string> postal_code;
  std::optional<std::string> city;
  std::optional<std::string> country;
  std::optional<std::string> company_name;
  std::optional<bool> is_invoice_address;
  std::optional<bool> is_branch_address;

  // "{company} — {street}, {postal} {city}" with the empty parts left out.
  std::string display_line() const;
  // "{street}, {postal}, {city}, {country or Polska}" with the empty parts left out.
  std::string geocode_query() const;

  static constexpr auto schema() {
    using A = ProviderAddress;
    return json::record<A>("ProviderAddress",
                           8,
                           json::required("id", &A::id),
                           json::field("street_with_number", &A::street_with_number),
                           json::field("postal_code", &A::postal_code),
                           json::field("city", &A::city),
                           json::field("country", &A::country),
                           json::field("company_name", &A::company_name),
                           json::field("is_invoice_address", &A::is_invoice_address),
                           json::field("is_branch_address", &A::is_branch_address));
  }
  friend bool operator==(const ProviderAddress&, const ProviderAddress&) = default;
};

// A saved driver contact.
struct DriverContact {
  std::uint64_t id = 0;
  std::string name;
  std::string email;

  static constexpr auto schema() {
    using C = DriverContact;
    return json::record<C>("DriverContact",
                           3,
                           json::required("id", &C::id),
                           json::field("name", &C::name),
                           json::required("email", &C::email));
  }
  friend bool operator==(const DriverContact&, const DriverContact&) = default;
};

// Payment methods customers may choose, and their state. An absent accept
// flag means the method is accepted.
struct PaymentPreferences {
  bool accept_cash = true;
  bool accept_online = true;
  bool accept_klarna = true;
  bool effective_cash = false;
  bool effective_online = false;
  bool effective_klarna = false;
  bool stripe_onboarding_completed = false;
  std::vector<std::string> available_methods;

  static constexpr auto schema() {
    using P = PaymentPreferences;
    return json::record<P>("PaymentPreferences",
                           0,
                           json::field("accept_cash", &P::accept_cash),
                           json::field("accept_online", &P::accept_online),
                           json::field("accept_klarna", &P::accept_klarna),
                           json::field("effective_cash", &P::effective_cash),
                           json::field("effective_online", &P::effective_online),
                           json::field("effective_klarna", &P::effective_klarna),
                           json::field("stripe_onboarding_completed", &P::stripe_onboarding_completed),
                           json::field("available_methods", &P::available_methods));
  }
  friend bool operator==(const PaymentPreferences&, const PaymentPreferences&) = default;
};

// Body that changes the accepted methods; only the set flags are sent.
struct PaymentPreferencesUpdate {
  std::optional<bool> accept_cash;
  std::optional<bool> accept_online;
  std::optional<bool> accept_klarna;

  nlohmann::json to_value() const;
};

// `s` without Unicode White_Space at either end (valid UTF-8 expected).
std::string_view trim_white_space(std::string_view s);

}  // namespace api::models
