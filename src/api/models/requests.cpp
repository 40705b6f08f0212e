/*
 * Binds UserShort, AssignedDriver and the two service-request records to the json reader and
 * writer, and gives them whole-text entry points. Four file-local record descriptions, each a
 * constexpr value, repeat the keys, order and required flags of the matching schema() in
 * requests.h. The read_value and write_value overloads go through these copies, not through
 * schema(). The text functions pass the whole string or value to read_text or write_text from
 * codec.h with the record or vector type, and return the result unchanged.
 */
#include "api/models/requests.h"

#include "api/models/codec.h"

namespace api::models {

namespace {

using json::field;
using json::required;

// No entry here is declared with required, unlike the two request records below.
constexpr auto kUserShort = json::record<UserShort>(
    "UserShort", 0,
    field("id", &UserShort::id),
    field("email", &UserShort::email),
    field("first_name", &UserShort::first_name),
    field("last_name", &UserShort::last_name),
    field("phone_number", &UserShort::phone_number),
    field("type", &UserShort::type));

// link_active is the one plain bool among optionals; it keeps the struct's false default until a
// read sets it.
constexpr auto kAssignedDriver = json::record<AssignedDriver>(
    "AssignedDriver", 0,
    field("kind", &AssignedDriver::kind),
    field("label", &AssignedDriver::label),
    field("email", &AssignedDriver::email),
    field("user_id", &AssignedDriver::user_id),
    field("contact_id", &AssignedDriver::contact_id),
    field("link_active", &AssignedDriver::link_active));

using SRS = ServiceRequestShort;
// id, latitude and longitude are the three required entries. The order matches the header's
// schema() one for one, so a key changed in either list needs the same change in the other.
constexpr auto kServiceRequestShort = json::record<SRS>(
    "ServiceRequestShort", 10,
    required("id", &SRS::id),
    field("created_at", &SRS::created_at),
    field("status", &SRS::status),
    field("type", &SRS::type),
    field("distance", &SRS::distance),
    required("latitude", &SRS::latitude),
    required("longitude", &SRS::longitude),
    field("user", &SRS::user),
    field("description", &SRS::description),
    field("details", &SRS::details),
    field("images", &SRS::images),
    field("is_referred_client", &SRS::is_referred_client),
    field("already_offered", &SRS::already_offered),
    field("cluster", &SRS::cluster),
    field("route_slot_id", &SRS::route_slot_id),
    field("route_slot", &SRS::route_slot));

using SRD = ServiceRequestDetails;
// Same three required keys as the short record; user and heating_installation land in raw JSON
// members, while assigned_user goes to a typed UserShort.
constexpr auto kServiceRequestDetails = json::record<SRD>(
    "ServiceRequestDetails", 10,
    required("id", &SRD::id),
    field("emergency_type", &SRD::emergency_type),
    field("emergency_status", &SRD::emergency_status),
    field("description", &SRD::description),
    required("latitude", &SRD::latitude),
    required("longitude", &SRD::longitude),
    field("created_at", &SRD::created_at),
    field("details", &SRD::details),
    field("images", &SRD::images),
    field("user", &SRD::user),
    field("heating_installation", &SRD::heating_installation),
    field("assigned_user_id", &SRD::assigned_user_id),
    field("assigned_user", &SRD::assigned_user),
    field("assigned_driver", &SRD::assigned_driver),
    field("provider_id", &SRD::provider_id),
    field("fulfillment_driver_email", &SRD::fulfillment_driver_email),
    field("fulfillment_driver_name", &SRD::fulfillment_driver_name),
    field("fulfillment_token_sent_at", &SRD::fulfillment_token_sent_at),
    field("fulfillment_link_active", &SRD::fulfillment_link_active),
    field("cluster", &SRD::cluster),
    field("route_slot_id", &SRD::route_slot_id),
    field("route_slot", &SRD::route_slot));

}  // namespace

// Overloads chosen by argument type; each forwards to its description and returns the bool that
// read gives.
bool read_value(json::Reader& r, UserShort& v) { return kUserShort.read(r, v); }
bool read_value(json::Reader& r, AssignedDriver& v) { return kAssignedDriver.read(r, v); }
bool read_value(json::Reader& r, ServiceRequestShort& v) { return kServiceRequestShort.read(r, v); }
bool read_value(json::Reader& r, ServiceRequestDetails& v) { return kServiceRequestDetails.read(r, v); }
// Writer counterparts; they return nothing, so a write has no failure to report here.
void write_value(json::Writer& w, const UserShort& v) { kUserShort.write(w, v); }
void write_value(json::Writer& w, const AssignedDriver& v) { kAssignedDriver.write(w, v); }
void write_value(json::Writer& w, const ServiceRequestShort& v) { kServiceRequestShort.write(w, v); }
void write_value(json::Writer& w, const ServiceRequestDetails& v) { kServiceRequestDetails.write(w, v); }

// No per-element fallback: whatever read_text reports for the whole list is what the caller gets.
Result<std::vector<UserShort>> UserShort::list_from_json(std::string_view text) {
  return read_text<std::vector<UserShort>>(text);
}
std::string UserShort::list_to_json(const std::vector<UserShort>& list) { return write_text(list); }

Result<std::vector<ServiceRequestShort>> ServiceRequestShort::list_from_json(std::string_view text) {
  return read_text<std::vector<ServiceRequestShort>>(text);
}
std::string ServiceRequestShort::list_to_json(const std::vector<ServiceRequestShort>& list) {
  return write_text(list);
}

Result<ServiceRequestDetails> ServiceRequestDetails::from_json(std::string_view text) {
  return read_text<ServiceRequestDetails>(text);
}
std::string ServiceRequestDetails::to_json() const { return write_text(*this); }

}  // namespace api::models
