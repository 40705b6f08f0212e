// Records of the signed-in account and of the service configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "json/reader.h"

namespace api::models {

// The user record of "/api/v1/me".
struct MeUser {
  std::uint64_t id = 0;
  std::optional<std::string> email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::string type;  // the account type
  std::optional<std::string> provider_role;
  std::optional<double> service_radius_km;
  std::optional<bool> is_national;
  std::optional<std::uint64_t> parent_provider_id;
  std::optional<bool> allow_employees;

  static Result<MeUser> from_json(std::string_view text);
  friend bool operator==(const MeUser&, const MeUser&) = default;
};

// The provider's services profile.
struct ProviderSpecialization {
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
  std::string heat_pump_brands;
  std::string solid_fuel_types;
  std::string ac_brands;
  std::string pv_inverter_brands;
  bool has_fgas_certificate = false;
  std::optional<std::string> fgas_certificate_number;
  bool has_sep_certificate = false;
  std::optional<std::string> sep_certificate_number;

  static Result<ProviderSpecialization> from_json(std::string_view text);
  friend bool operator==(const ProviderSpecialization&, const ProviderSpecialization&) = default;
};

// The server-side online switch.
struct ProviderOnlineStatus {
  bool is_online = false;
  std::optional<bool> follow_schedule;

  static Result<ProviderOnlineStatus> from_json(std::string_view text);
  friend bool operator==(const ProviderOnlineStatus&, const ProviderOnlineStatus&) = default;
};

// The identity-service web configuration (camelCase keys).
struct FirebaseConfig {
  std::string apiKey;
  std::optional<std::string> authDomain;
  std::optional<std::string> projectId;
  std::optional<std::string> storageBucket;
  std::optional<std::string> messagingSenderId;
  std::optional<std::string> appId;
  std::optional<std::string> vapidKey;

  static Result<FirebaseConfig> from_json(std::string_view text);
  friend bool operator==(const FirebaseConfig&, const FirebaseConfig&) = default;
};

bool read_value(json::Reader& r, MeUser& v);
bool read_value(json::Reader& r, ProviderSpecialization& v);
bool read_value(json::Reader& r, ProviderOnlineStatus& v);
bool read_value(json::Reader& r, FirebaseConfig& v);
void write_value(json::Writer& w, const MeUser& v);
void write_value(json::Writer& w, const ProviderSpecialization& v);
void write_value(json::Writer& w, const ProviderOnlineStatus& v);
void write_value(json::Writer& w, const FirebaseConfig& v);

}  // namespace api::models
