// Service request records: the list item, the full record and the two small
// records riding inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/models/routes.h"
#include "json/reader.h"

namespace api::models {

// A customer, an assigned employee or an element of the employee list.
struct UserShort {
  // All six members are optional, so a default UserShort has every value unset and equals any
  // other all-unset one under the defaulted ==.
  std::optional<std::uint64_t> id;
  std::optional<std::string> email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> phone_number;
  std::optional<std::string> type;

  // Lists the same keys, order and flags as kUserShort in requests.cpp; read_value and write_value
  // use that copy, so editing only this list does not change them.
  static constexpr auto schema() {
    using U = UserShort;
    return json::record<U>("UserShort",
                           0,
                           json::field("id", &U::id),
                           json::field("email", &U::email),
                           json::field("first_name", &U::first_name),
                           json::field("last_name", &U::last_name),
                           json::field("phone_number", &U::phone_number),
                           json::field("type", &U::type));
  }
  // Compares all six members in declaration order; two optionals are equal when both are unset or
  // both hold equal values.
  friend bool operator==(const UserShort&, const UserShort&) = default;
};

// Who carries out a job.
struct AssignedDriver {
  std::optional<std::string> kind;
  std::optional<std::string> label;
  std::optional<std::string> email;
  std::optional<std::uint64_t> user_id;
  std::optional<std::uint64_t> contact_id;
  // The only member that is not optional; it starts false.
  bool link_active = false;

  // Mirrors kAssignedDriver in requests.cpp, which is what read_value and write_value use; keep
  // the two lists alike.
  static constexpr auto schema() {
    using D = AssignedDriver;
    return json::record<D>("AssignedDriver",
                           0,
                           json::field("kind", &D::kind),
                           json::field("label", &D::label),
                           json::field("email", &D::email),
                           json::field("user_id", &D::user_id),
                           json::field("contact_id", &D::contact_id),
                           json::field("link_active", &D::link_active));
  }
  friend bool operator==(const AssignedDriver&, const AssignedDriver&) = default;
};

// One element of the request list. `details` and each element of `images`
// are untyped values passed on unchanged.
struct ServiceRequestShort {
  // id, latitude and longitude are plain values matching the three required schema entries; their
  // 0 and 0.0 defaults are only the state before a read.
  std::uint64_t id = 0;
  std::optional<std::string> created_at;
  std::optional<std::string> status;
  std::optional<std::string> type;
  std::optional<double> distance;
  double latitude = 0.0;
  double longitude = 0.0;
  std::optional<UserShort> user;
  std::optional<std::string> description;
  std::optional<nlohmann::json> details;
  // A vector cannot be unset, so this struct cannot tell an absent images key from an empty list.
  std::vector<nlohmann::json> images;
  // Both flags start false, and the struct cannot tell a false value from an absent key.
  bool is_referred_client = false;
  bool already_offered = false;
  std::optional<DeliveryClusterSummary> cluster;
  // route_slot_id and route_slot are separate optionals; nothing here checks that the id matches
  // the embedded slot.
  std::optional<std::uint64_t> route_slot_id;
  std::optional<RouteSlotSummary> route_slot;

  // Mirrors kServiceRequestShort in requests.cpp entry for entry; that copy, not this one, is what
  // read_value and write_value use. Unlike the smaller records above, this one has no defaulted
  // ==.
  static constexpr auto schema() {
    using S = ServiceRequestShort;
    return json::record<S>("ServiceRequestShort",
                           10,
                           json::required("id", &S::id),
                           json::field("created_at", &S::created_at),
                           json::field("status", &S::status),
                           json::field("type", &S::type),
                           json::field("distance", &S::distance),
                           json::required("latitude", &S::latitude),
                           json::required("longitude", &S::longitude),
                           json::field("user", &S::user),
                           json::field("description", &S::description),
                           json::field("details", &S::details),
                           json::field("images", &S::images),
                           json::field("is_referred_client", &S::is_referred_client),
                           json::field("already_offered", &S::already_offered),
                           json::field("cluster", &S::cluster),
                           json::field("route_slot_id", &S::route_slot_id),
                           json::field("route_slot", &S::route_slot));
  }
};

// One request in full. `details`, `images`, `user` and
// `heating_installation` are untyped values passed on unchanged.
struct ServiceRequestDetails {
  // The same three plain-valued members as the short record, each a required schema entry.
  std::uint64_t id = 0;
  std::optional<std::string> emergency_type;
  std::optional<std::string> emergency_status;
  std::optional<std::string> description;
  double latitude = 0.0;
  double longitude = 0.0;
  std::optional<std::string> created_at;
  std::optional<nlohmann::json> details;
  std::vector<nlohmann::json> images;
  // user is raw JSON here but a typed UserShort in ServiceRequestShort, so the same key is held
  // differently in the two records.
  std::optional<nlohmann::json> user;
  std::optional<nlohmann::json> heating_installation;
  // assigned_user_id, assigned_user and assigned_driver are independent optionals; nothing here
  // ties the id to the embedded user.
  std::optional<std::uint64_t> assigned_user_id;
  std::optional<UserShort> assigned_user;
  std::optional<AssignedDriver> assigned_driver;
  std::optional<std::uint64_t> provider_id;
  std::optional<std::string> fulfillment_driver_email;
  std::optional<std::string> fulfillment_driver_name;
  std::optional<std::string> fulfillment_token_sent_at;
  // A plain bool with a false default, unlike the optional fulfillment text members above it.
  bool fulfillment_link_active = false;
  // cluster and route_slot reuse the routes.h summaries, whose id is their one required key.
  std::optional<DeliveryClusterSummary> cluster;
  std::optional<std::uint64_t> route_slot_id;
  std::optional<RouteSlotSummary> route_slot;

  // Mirrors kServiceRequestDetails in requests.cpp, whose copy is what read_value and write_value
  // use; both lists name twenty-two keys in the same order.
  static constexpr auto schema() {
    using D = ServiceRequestDetails;
    return json::record<D>("ServiceRequestDetails",
                           10,
                           json::required("id", &D::id),
                           json::field("emergency_type", &D::emergency_type),
                           json::field("emergency_status", &D::emergency_status),
                           json::field("description", &D::description),
                           json::required("latitude", &D::latitude),
                           json::required("longitude", &D::longitude),
                           json::field("created_at", &D::created_at),
                           json::field("details", &D::details),
                           json::field("images", &D::images),
                           json::field("user", &D::user),
                           json::field("heating_installation", &D::heating_installation),
                           json::field("assigned_user_id", &D::assigned_user_id),
                           json::field("assigned_user", &D::assigned_user),
                           json::field("assigned_driver", &D::assigned_driver),
                           json::field("provider_id", &D::provider_id),
                           json::field("fulfillment_driver_email", &D::fulfillment_driver_email),
                           json::field("fulfillment_driver_name", &D::fulfillment_driver_name),
                           json::field("fulfillment_token_sent_at", &D::fulfillment_token_sent_at),
                           json::field("fulfillment_link_active", &D::fulfillment_link_active),
                           json::field("cluster", &D::cluster),
                           json::field("route_slot_id", &D::route_slot_id),
                           json::field("route_slot", &D::route_slot));
  }
};

}  // namespace api::models
