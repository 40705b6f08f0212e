// "payment_preferences_get", "payment_preferences_set" and
// "provider_profile".
#pragma once

#include <optional>
#include <string>

#include "commands/workflow_commands.h"
#include "json/reader.h"
#include "json/writer.h"

namespace commands {

// Arguments of payment_preferences_set, with each key optional and camelCase.
struct PaymentPreferencesSetArgs {
  // An absent value is not sent, because payment_preferences_set copies it across as an optional.
  std::optional<bool> accept_cash;
  std::optional<bool> accept_online;
  std::optional<bool> accept_klarna;
  // All three keys are optional, so {} is accepted and produces an update with nothing set.
  static constexpr auto schema() {
    return json::record<PaymentPreferencesSetArgs>(
        "PaymentPreferencesSetArgs",
        0,
        json::field("acceptCash", &PaymentPreferencesSetArgs::accept_cash),
        json::field("acceptOnline", &PaymentPreferencesSetArgs::accept_online),
        json::field("acceptKlarna", &PaymentPreferencesSetArgs::accept_klarna));
  }
};

// The provider's role and services profile as the settings screen shows it:
// one flat record built from the user record and the services profile.
struct ProviderProfile {
  // Absent when the user record failed to load, had no role, or had an empty one.
  std::optional<std::string> provider_role;
  // The thirteen service flags are copied one to one from the services profile by profile_of.
  bool propane_delivery = false;
  bool solid_fuels_delivery = false;
  bool lpg_autogas_delivery = false;
  bool cylinder_delivery = false;
  bool heat_pump_service = false;
  bool heat_pump_installation = false;
  bool boiler_service = false;
  bool boiler_installation = false;
  bool heating_system_service = false;
  bool ac_service = false;
  bool ac_installation = false;
  bool pv_service = false;
  bool pv_installation = false;
  // The four free-text lists are trimmed, and blank text becomes absent.
  std::optional<std::string> heat_pump_brands;
  std::optional<std::string> solid_fuel_types;
  std::optional<std::string> ac_brands;
  std::optional<std::string> pv_inverter_brands;
  // The flag and the number are copied independently, and nothing here requires a number when the
  // flag is set.
  bool has_fgas_certificate = false;
  // Copied as the services profile holds it, without trimming.
  std::optional<std::string> fgas_certificate_number;
  bool has_sep_certificate = false;
  std::optional<std::string> sep_certificate_number;

  // Keys equal the member names in snake_case. Every field uses json::field, none json::required.
  static constexpr auto schema() {
    using P = ProviderProfile;
    return json::record<P>("ProviderProfile",
                           0,
                           json::field("provider_role", &P::provider_role),
                           json::field("propane_delivery", &P::propane_delivery),
                           json::field("solid_fuels_delivery", &P::solid_fuels_delivery),
                           json::field("lpg_autogas_delivery", &P::lpg_autogas_delivery),
                           json::field("cylinder_delivery", &P::cylinder_delivery),
                           json::field("heat_pump_service", &P::heat_pump_service),
                           json::field("heat_pump_installation", &P::heat_pump_installation),
                           json::field("boiler_service", &P::boiler_service),
                           json::field("boiler_installation", &P::boiler_installation),
                           json::field("heating_system_service", &P::heating_system_service),
                           json::field("ac_service", &P::ac_service),
                           json::field("ac_installation", &P::ac_installation),
                           json::field("pv_service", &P::pv_service),
                           json::field("pv_installation", &P::pv_installation),
                           json::field("heat_pump_brands", &P::heat_pump_brands),
                           json::field("solid_fuel_types", &P::solid_fuel_types),
                           json::field("ac_brands", &P::ac_brands),
                           json::field("pv_inverter_brands", &P::pv_inverter_brands),
                           json::field("has_fgas_certificate", &P::has_fgas_certificate),
                           json::field("fgas_certificate_number", &P::fgas_certificate_number),
                           json::field("has_sep_certificate", &P::has_sep_certificate),
                           json::field("sep_certificate_number", &P::sep_certificate_number));
  }
};

// Used by json::write when provider_profile replies, and builds the schema on each call.
inline void write_value(json::Writer& w, const ProviderProfile& v) { ProviderProfile::schema().write(w, v); }

}  // namespace commands
