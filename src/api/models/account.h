// Records of the signed-in account and of the service configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace api::models {

// The user record of "/api/v1/me".
struct MeUser {
  // Required on read, so the 0 here is only the default of an unread record.
  std::uint64_t id = 0;
  // Absent and present-but-empty are different values here, and they compare unequal under
  // operator==.
  std::optional<std::string> email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  // Required; the text is kept as sent, and this type does not check its value.
  std::string type;  // the account type
  std::optional<std::string> provider_role;
  // Kept as none when the reply leaves it out, not as 0.
  std::optional<double> service_radius_km;
  std::optional<bool> is_national;
  std::optional<std::uint64_t> parent_provider_id;
  std::optional<bool> allow_employees;

  // Same name, number and entries as kMeUser in account.cpp, which read_value and write_value use
  // instead; edit the two together, or this description and the actual read will differ.
  static constexpr auto schema() {
    using U = MeUser;
    return json::record<U>("MeUser",
                           5,
                           json::required("id", &U::id),
                           json::field("email", &U::email),
                           json::field("first_name", &U::first_name),
                           json::field("last_name", &U::last_name),
                           json::required("type", &U::type),
                           json::field("provider_role", &U::provider_role),
                           json::field("service_radius_km", &U::service_radius_km),
                           json::field("is_national", &U::is_national),
                           json::field("parent_provider_id", &U::parent_provider_id),
                           json::field("allow_employees", &U::allow_employees));
  }
  // Compares all ten members in declaration order, optionals included.
  friend bool operator==(const MeUser&, const MeUser&) = default;
};

// The provider's services profile.
struct ProviderSpecialization {
  // Every flag starts false and its schema entry is not required, so a flag missing from the reply
  // stays false.
  bool heat_pump_service = false;
  bool heat_pump_installation = false;
  bool boiler_service = false;
  bool boiler_installation = false;
  bool heating_system_service = false;
  bool propane_delivery = false;
  bool solid_fuels_delivery = false;
  bool lpg_autogas_delivery = false;
  bool cylinder_delivery = false;
  bool ac_service = false;
  bool ac_installation = false;
  bool pv_service = false;
  bool pv_installation = false;
  // A single string, not a list, and empty when the reply leaves it out.
  std::string heat_pump_brands;
  std::string solid_fuel_types;
  std::string ac_brands;
  std::string pv_inverter_brands;
  // The certificate flag and its number are separate members: nothing in this type requires a
  // number when the flag is true, or clears the number when it is false.
  bool has_fgas_certificate = false;
  std::optional<std::string> fgas_certificate_number;
  bool has_sep_certificate = false;
  std::optional<std::string> sep_certificate_number;

  // No entry is required, so an empty object reads as a record of all defaults.
  static constexpr auto schema() {
    using S = ProviderSpecialization;
    return json::record<S>("ProviderSpecialization",
                           0,
                           json::field("heat_pump_service", &S::heat_pump_service),
                           json::field("heat_pump_installation", &S::heat_pump_installation),
                           json::field("boiler_service", &S::boiler_service),
                           json::field("boiler_installation", &S::boiler_installation),
                           json::field("heating_system_service", &S::heating_system_service),
                           json::field("propane_delivery", &S::propane_delivery),
                           json::field("solid_fuels_delivery", &S::solid_fuels_delivery),
                           json::field("lpg_autogas_delivery", &S::lpg_autogas_delivery),
                           json::field("cylinder_delivery", &S::cylinder_delivery),
                           json::field("ac_service", &S::ac_service),
                           json::field("ac_installation", &S::ac_installation),
                           json::field("pv_service", &S::pv_service),
                           json::field("pv_installation", &S::pv_installation),
                           json::field("heat_pump_brands", &S::heat_pump_brands),
                           json::field("solid_fuel_types", &S::solid_fuel_types),
                           json::field("ac_brands", &S::ac_brands),
                           json::field("pv_inverter_brands", &S::pv_inverter_brands),
                           json::field("has_fgas_certificate", &S::has_fgas_certificate),
                           json::field("fgas_certificate_number", &S::fgas_certificate_number),
                           json::field("has_sep_certificate", &S::has_sep_certificate),
                           json::field("sep_certificate_number", &S::sep_certificate_number));
  }
  // Compares all twenty-one members, the four brand and type strings included.
  friend bool operator==(const ProviderSpecialization&, const ProviderSpecialization&) = default;
};

// The server-side online switch.
struct ProviderOnlineStatus {
  // Required; the only member a reply must carry.
  bool is_online = false;
  // None when the reply leaves it out, which is distinct from false.
  std::optional<bool> follow_schedule;

  static constexpr auto schema() {
    using S = ProviderOnlineStatus;
    return json::record<S>("ProviderOnlineStatus",
                           1,
                           json::required("is_online", &S::is_online),
                           json::field("follow_schedule", &S::follow_schedule));
  }
  // Compares both members, so a follow_schedule of none and one of false make two records unequal.
  friend bool operator==(const ProviderOnlineStatus&, const ProviderOnlineStatus&) = default;
};

// The identity-service web configuration (camelCase keys).
struct FirebaseConfig {
  // The key that is read comes from the string in schema(), not from this member name, though here
  // the two are the same.
  std::string apiKey;
  std::optional<std::string> authDomain;
  std::optional<std::string> projectId;
  std::optional<std::string> storageBucket;
  std::optional<std::string> messagingSenderId;
  std::optional<std::string> appId;
  std::optional<std::string> vapidKey;

  // apiKey is the only required entry; the other six may be absent.
  static constexpr auto schema() {
    using C = FirebaseConfig;
    return json::record<C>("FirebaseConfig",
                           7,
                           json::required("apiKey", &C::apiKey),
                           json::field("authDomain", &C::authDomain),
                           json::field("projectId", &C::projectId),
                           json::field("storageBucket", &C::storageBucket),
                           json::field("messagingSenderId", &C::messagingSenderId),
                           json::field("appId", &C::appId),
                           json::field("vapidKey", &C::vapidKey));
  }
  // Defaulted, so it compares all seven members.
  friend bool operator==(const FirebaseConfig&, const FirebaseConfig&) = default;
};

}  // namespace api::models
