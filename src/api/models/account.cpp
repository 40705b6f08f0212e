/*
 * Gives the four account records their JSON reading and writing. Each record has a constant table
 * here that lists its keys, its member pointers and which entries are required. read_value and
 * write_value hand a reader or writer to that table. Each from_json wraps read_text, which turns a
 * reader fault into an AppError carrying the reader's message and position. The tables repeat the
 * schema() entries of account.h one for one, but these functions use the tables here, so a key
 * changed in one place must also be changed in the other.
 */
#include "api/models/account.h"

#include "api/models/codec.h"

namespace api::models {

namespace {

using json::field;
using json::required;

// Only id and type are required, so a reply that lacks either, or gives null for either, fails the
// whole read; the other eight keys may be absent.
constexpr auto kMeUser = json::record<MeUser>(
    "MeUser", 5,
    required("id", &MeUser::id),
    field("email", &MeUser::email),
    field("first_name", &MeUser::first_name),
    field("last_name", &MeUser::last_name),
    required("type", &MeUser::type),
    field("provider_role", &MeUser::provider_role),
    field("service_radius_km", &MeUser::service_radius_km),
    field("is_national", &MeUser::is_national),
    field("parent_provider_id", &MeUser::parent_provider_id),
    field("allow_employees", &MeUser::allow_employees));

using PS = ProviderSpecialization;
// No entry is required, so any of the twenty-one keys may be left out of a reply.
constexpr auto kProviderSpecialization = json::record<PS>(
    "ProviderSpecialization", 0,
    field("heat_pump_service", &PS::heat_pump_service),
    field("heat_pump_installation", &PS::heat_pump_installation),
    field("boiler_service", &PS::boiler_service),
    field("boiler_installation", &PS::boiler_installation),
    field("heating_system_service", &PS::heating_system_service),
    field("propane_delivery", &PS::propane_delivery),
    field("solid_fuels_delivery", &PS::solid_fuels_delivery),
    field("lpg_autogas_delivery", &PS::lpg_autogas_delivery),
    field("cylinder_delivery", &PS::cylinder_delivery),
    field("ac_service", &PS::ac_service),
    field("ac_installation", &PS::ac_installation),
    field("pv_service", &PS::pv_service),
    field("pv_installation", &PS::pv_installation),
    field("heat_pump_brands", &PS::heat_pump_brands),
    field("solid_fuel_types", &PS::solid_fuel_types),
    field("ac_brands", &PS::ac_brands),
    field("pv_inverter_brands", &PS::pv_inverter_brands),
    field("has_fgas_certificate", &PS::has_fgas_certificate),
    field("fgas_certificate_number", &PS::fgas_certificate_number),
    field("has_sep_certificate", &PS::has_sep_certificate),
    field("sep_certificate_number", &PS::sep_certificate_number));

// is_online must be present; follow_schedule may be left out.
constexpr auto kProviderOnlineStatus = json::record<ProviderOnlineStatus>(
    "ProviderOnlineStatus", 1,
    required("is_online", &ProviderOnlineStatus::is_online),
    field("follow_schedule", &ProviderOnlineStatus::follow_schedule));

// The keys are the configuration's own camelCase names, and only apiKey is required.
constexpr auto kFirebaseConfig = json::record<FirebaseConfig>(
    "FirebaseConfig", 7,
    required("apiKey", &FirebaseConfig::apiKey),
    field("authDomain", &FirebaseConfig::authDomain),
    field("projectId", &FirebaseConfig::projectId),
    field("storageBucket", &FirebaseConfig::storageBucket),
    field("messagingSenderId", &FirebaseConfig::messagingSenderId),
    field("appId", &FirebaseConfig::appId),
    field("vapidKey", &FirebaseConfig::vapidKey));

}  // namespace

// Each overload passes its table's bool result through unchanged.
bool read_value(json::Reader& r, MeUser& v) { return kMeUser.read(r, v); }
bool read_value(json::Reader& r, ProviderSpecialization& v) { return kProviderSpecialization.read(r, v); }
bool read_value(json::Reader& r, ProviderOnlineStatus& v) { return kProviderOnlineStatus.read(r, v); }
bool read_value(json::Reader& r, FirebaseConfig& v) { return kFirebaseConfig.read(r, v); }
void write_value(json::Writer& w, const MeUser& v) { kMeUser.write(w, v); }
void write_value(json::Writer& w, const ProviderSpecialization& v) { kProviderSpecialization.write(w, v); }
void write_value(json::Writer& w, const ProviderOnlineStatus& v) { kProviderOnlineStatus.write(w, v); }
void write_value(json::Writer& w, const FirebaseConfig& v) { kFirebaseConfig.write(w, v); }

// A bad or incomplete text yields the error side of the Result, never a partly filled record.
Result<MeUser> MeUser::from_json(std::string_view text) { return read_text<MeUser>(text); }
Result<ProviderSpecialization> ProviderSpecialization::from_json(std::string_view text) {
  return read_text<ProviderSpecialization>(text);
}
Result<ProviderOnlineStatus> ProviderOnlineStatus::from_json(std::string_view text) {
  return read_text<ProviderOnlineStatus>(text);
}
Result<FirebaseConfig> FirebaseConfig::from_json(std::string_view text) { return read_text<FirebaseConfig>(text); }

}  // namespace api::models
