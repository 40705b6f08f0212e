// Delivery clusters, route slots and the bodies sent about them.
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

// One stop of a delivery cluster; every field defaulted.
struct ClusterStop {
  std::uint64_t request_id = 0;
  double latitude = 0.0;
  double longitude = 0.0;
  double quantity = 0.0;
  std::optional<std::string> status;
  bool needs_hds_unloading = false;
  bool needs_pallet_jack = false;
  std::optional<double> required_hose_length_meters;

  friend bool operator==(const ClusterStop&, const ClusterStop&) = default;
};

// A delivery cluster with its stops.
struct DeliveryClusterSummary {
  std::uint64_t id = 0;
  std::optional<std::string> status;
  std::optional<std::string> commodity;
  std::optional<std::string> packaging;
  std::optional<std::int32_t> stop_count;
  std::optional<double> total_quantity;
  std::optional<std::string> quantity_unit;
  std::optional<std::string> locality;
  std::optional<std::string> share_url;
  std::vector<ClusterStop> stops;

  static Result<DeliveryClusterSummary> from_json(std::string_view text);
  std::string to_json() const;
  friend bool operator==(const DeliveryClusterSummary&, const DeliveryClusterSummary&) = default;
};

// A route slot in short, as a request record carries it.
struct RouteSlotSummary {
  std::uint64_t id = 0;
  std::optional<std::string> origin_label;
  std::optional<std::string> dest_label;
  std::optional<std::string> travel_date;
  std::optional<std::string> commodity;
  std::optional<std::string> packaging;
  std::optional<std::string> status;

  friend bool operator==(const RouteSlotSummary&, const RouteSlotSummary&) = default;
};

// One of the provider's route slots in full.
struct RouteSlot {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> provider_id;
  std::string origin_label;
  double origin_lat = 0.0;
  double origin_lng = 0.0;
  std::string dest_label;
  double dest_lat = 0.0;
  double dest_lng = 0.0;
  std::string travel_date;
  std::optional<std::string> time_hint;
  std::string commodity;
  std::string packaging;
  double free_qty = 0.0;
  std::string qty_unit;
  std::int32_t free_stops = 0;
  std::optional<std::string> notes;
  std::string status;

  static Result<RouteSlot> from_json(std::string_view text);
  static Result<std::vector<RouteSlot>> list_from_json(std::string_view text);
  std::string to_json() const;
  static std::string list_to_json(const std::vector<RouteSlot>& list);
  friend bool operator==(const RouteSlot&, const RouteSlot&) = default;
};

// Body that publishes a route slot (keys go out in ascending byte order;
// unset optional keys are left out).
struct CreateRouteSlotBody {
  std::string origin_label;
  double origin_lat = 0.0;
  double origin_lng = 0.0;
  std::string dest_label;
  double dest_lat = 0.0;
  double dest_lng = 0.0;
  std::string travel_date;
  std::string commodity;
  std::string packaging;
  double free_qty = 0.0;
  std::string qty_unit;
  std::int32_t free_stops = 0;
  std::optional<std::string> time_hint;
  std::optional<std::string> notes;
  std::optional<double> base_lat;
  std::optional<double> base_lng;

  nlohmann::json to_value() const;
};

// Body that changes a slot's state: action "full" or "cancel".
struct PatchRouteSlotBody {
  std::string action;

  nlohmann::json to_value() const;
};

// Body that quotes a delivery cluster.
struct CreateClusterOffersBody {
  double unit_price_gross = 0.0;
  double drop_fee_gross = 0.0;
  std::string approx_fulfillment_at;
  std::optional<std::string> description;
  std::optional<double> provider_latitude;
  std::optional<double> provider_longitude;
  std::optional<double> approx_distance;

  nlohmann::json to_value() const;
};

bool read_value(json::Reader& r, ClusterStop& v);
bool read_value(json::Reader& r, DeliveryClusterSummary& v);
bool read_value(json::Reader& r, RouteSlotSummary& v);
bool read_value(json::Reader& r, RouteSlot& v);
void write_value(json::Writer& w, const ClusterStop& v);
void write_value(json::Writer& w, const DeliveryClusterSummary& v);
void write_value(json::Writer& w, const RouteSlotSummary& v);
void write_value(json::Writer& w, const RouteSlot& v);

}  // namespace api::models
