// The provider's company data: addresses, driver contacts, payment methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/result.h"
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

  static Result<std::vector<ProviderAddress>> list_from_json(std::string_view text);
  // "{company} — {street}, {postal} {city}" with the empty parts left out.
  std::string display_line() const;
  // "{street}, {postal}, {city}, {country or Polska}" with the empty parts left out.
  std::string geocode_query() const;
  friend bool operator==(const ProviderAddress&, const ProviderAddress&) = default;
};

// A saved driver contact.
struct DriverContact {
  std::uint64_t id = 0;
  std::string name;
  std::string email;

  static Result<DriverContact> from_json(std::string_view text);
  static Result<std::vector<DriverContact>> list_from_json(std::string_view text);
  std::string to_json() const;
  static std::string list_to_json(const std::vector<DriverContact>& list);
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

  static Result<PaymentPreferences> from_json(std::string_view text);
  std::string to_json() const;
  friend bool operator==(const PaymentPreferences&, const PaymentPreferences&) = default;
};

// Body that changes the accepted methods; only the set flags are sent.
struct PaymentPreferencesUpdate {
  std::optional<bool> accept_cash;
  std::optional<bool> accept_online;
  std::optional<bool> accept_klarna;

  nlohmann::json to_value() const;
};

bool read_value(json::Reader& r, ProviderAddress& v);
bool read_value(json::Reader& r, DriverContact& v);
bool read_value(json::Reader& r, PaymentPreferences& v);
void write_value(json::Writer& w, const ProviderAddress& v);
void write_value(json::Writer& w, const DriverContact& v);
void write_value(json::Writer& w, const PaymentPreferences& v);

// `s` without Unicode White_Space at either end (valid UTF-8 expected).
std::string_view trim_white_space(std::string_view s);

}  // namespace api::models
