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
#include "error/result.h"
#include "json/reader.h"

namespace api::models {

// A customer, an assigned employee or an element of the employee list.
struct UserShort {
  std::optional<std::uint64_t> id;
  std::optional<std::string> email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> phone_number;
  std::optional<std::string> type;

  static Result<std::vector<UserShort>> list_from_json(std::string_view text);
  static std::string list_to_json(const std::vector<UserShort>& list);
  friend bool operator==(const UserShort&, const UserShort&) = default;
};

// Who carries out a job.
struct AssignedDriver {
  std::optional<std::string> kind;
  std::optional<std::string> label;
  std::optional<std::string> email;
  std::optional<std::uint64_t> user_id;
  std::optional<std::uint64_t> contact_id;
  bool link_active = false;

  friend bool operator==(const AssignedDriver&, const AssignedDriver&) = default;
};

// One element of the request list. `details` and each element of `images`
// are untyped values passed on unchanged.
struct ServiceRequestShort {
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
  std::vector<nlohmann::json> images;
  bool is_referred_client = false;
  bool already_offered = false;
  std::optional<DeliveryClusterSummary> cluster;
  std::optional<std::uint64_t> route_slot_id;
  std::optional<RouteSlotSummary> route_slot;

  static Result<std::vector<ServiceRequestShort>> list_from_json(std::string_view text);
  static std::string list_to_json(const std::vector<ServiceRequestShort>& list);
};

// One request in full. `details`, `images`, `user` and
// `heating_installation` are untyped values passed on unchanged.
struct ServiceRequestDetails {
  std::uint64_t id = 0;
  std::optional<std::string> emergency_type;
  std::optional<std::string> emergency_status;
  std::optional<std::string> description;
  double latitude = 0.0;
  double longitude = 0.0;
  std::optional<std::string> created_at;
  std::optional<nlohmann::json> details;
  std::vector<nlohmann::json> images;
  std::optional<nlohmann::json> user;
  std::optional<nlohmann::json> heating_installation;
  std::optional<std::uint64_t> assigned_user_id;
  std::optional<UserShort> assigned_user;
  std::optional<AssignedDriver> assigned_driver;
  std::optional<std::uint64_t> provider_id;
  std::optional<std::string> fulfillment_driver_email;
  std::optional<std::string> fulfillment_driver_name;
  std::optional<std::string> fulfillment_token_sent_at;
  bool fulfillment_link_active = false;
  std::optional<DeliveryClusterSummary> cluster;
  std::optional<std::uint64_t> route_slot_id;
  std::optional<RouteSlotSummary> route_slot;

  static Result<ServiceRequestDetails> from_json(std::string_view text);
  std::string to_json() const;
};

bool read_value(json::Reader& r, UserShort& v);
bool read_value(json::Reader& r, AssignedDriver& v);
bool read_value(json::Reader& r, ServiceRequestShort& v);
bool read_value(json::Reader& r, ServiceRequestDetails& v);
void write_value(json::Writer& w, const UserShort& v);
void write_value(json::Writer& w, const AssignedDriver& v);
void write_value(json::Writer& w, const ServiceRequestShort& v);
void write_value(json::Writer& w, const ServiceRequestDetails& v);

}  // namespace api::models
