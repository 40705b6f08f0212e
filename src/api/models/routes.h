// Delivery clusters, route slots and the bodies sent about slots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/models/forms.h"
#include "json/reader.h"

namespace api::models {

// One stop of a delivery cluster; every field defaulted.
struct ClusterStop {
  // request_id, the coordinates and quantity are plain values declared with field, not required,
  // so a stop cannot tell an absent key from a sent 0.
  std::uint64_t request_id = 0;
  double latitude = 0.0;
  double longitude = 0.0;
  double quantity = 0.0;
  std::optional<std::string> status;
  bool needs_hds_unloading = false;
  bool needs_pallet_jack = false;
  // The only optional number in a stop, so here an absent length and 0 stay distinct.
  std::optional<double> required_hose_length_meters;

  static constexpr auto schema() {
    using S = ClusterStop;
    return json::record<S>("ClusterStop",
                           0,
                           json::field("request_id", &S::request_id),
                           json::field("latitude", &S::latitude),
                           json::field("longitude", &S::longitude),
                           json::field("quantity", &S::quantity),
                           json::field("status", &S::status),
                           json::field("needs_hds_unloading", &S::needs_hds_unloading),
                           json::field("needs_pallet_jack", &S::needs_pallet_jack),
                           json::field("required_hose_length_meters", &S::required_hose_length_meters));
  }
  // Defaulted ==; DeliveryClusterSummary's own == compares its stops with it, so this operator has
  // to stay defined.
  friend bool operator==(const ClusterStop&, const ClusterStop&) = default;
};

// A delivery cluster with its stops.
struct DeliveryClusterSummary {
  // id is the single required key; everything else is optional or a list.
  std::uint64_t id = 0;
  std::optional<std::string> status;
  std::optional<std::string> commodity;
  std::optional<std::string> packaging;
  // Kept as sent; nothing here compares stop_count with stops.size(), so the two can disagree.
  std::optional<std::int32_t> stop_count;
  std::optional<double> total_quantity;
  std::optional<std::string> quantity_unit;
  std::optional<std::string> locality;
  std::optional<std::string> share_url;
  // A plain vector, so an absent stops key and an empty list cannot be told apart.
  std::vector<ClusterStop> stops;

  static constexpr auto schema() {
    using C = DeliveryClusterSummary;
    return json::record<C>("DeliveryClusterSummary",
                           1,
                           json::required("id", &C::id),
                           json::field("status", &C::status),
                           json::field("commodity", &C::commodity),
                           json::field("packaging", &C::packaging),
                           json::field("stop_count", &C::stop_count),
                           json::field("total_quantity", &C::total_quantity),
                           json::field("quantity_unit", &C::quantity_unit),
                           json::field("locality", &C::locality),
                           json::field("share_url", &C::share_url),
                           json::field("stops", &C::stops));
  }
  friend bool operator==(const DeliveryClusterSummary&, const DeliveryClusterSummary&) = default;
};

// A route slot in short, as a request record carries it.
struct RouteSlotSummary {
  // Same rule as the cluster: id is required, and every other member is optional text.
  std::uint64_t id = 0;
  std::optional<std::string> origin_label;
  std::optional<std::string> dest_label;
  std::optional<std::string> travel_date;
  std::optional<std::string> commodity;
  std::optional<std::string> packaging;
  std::optional<std::string> status;

  static constexpr auto schema() {
    using S = RouteSlotSummary;
    return json::record<S>("RouteSlotSummary",
                           1,
                           json::required("id", &S::id),
                           json::field("origin_label", &S::origin_label),
                           json::field("dest_label", &S::dest_label),
                           json::field("travel_date", &S::travel_date),
                           json::field("commodity", &S::commodity),
                           json::field("packaging", &S::packaging),
                           json::field("status", &S::status));
  }
  // Compares all seven members; ServiceRequestShort and ServiceRequestDetails hold this type in an
  // optional.
  friend bool operator==(const RouteSlotSummary&, const RouteSlotSummary&) = default;
};

// One of the provider's route slots in full.
struct RouteSlot {
  // Only id is required, yet most members are plain strings and numbers, not optionals. An absent
  // label, date or status looks the same in the struct as an empty one, and absent coordinates
  // look like 0.0.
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
  // free_qty is a double, while free_stops is a signed 32-bit integer, the same width as
  // stop_count in the cluster.
  double free_qty = 0.0;
  std::string qty_unit;
  std::int32_t free_stops = 0;
  // notes and time_hint are the only optional text members of a slot.
  std::optional<std::string> notes;
  std::string status;

  static constexpr auto schema() {
    using S = RouteSlot;
    return json::record<S>("RouteSlot",
                           1,
                           json::required("id", &S::id),
                           json::field("provider_id", &S::provider_id),
                           json::field("origin_label", &S::origin_label),
                           json::field("origin_lat", &S::origin_lat),
                           json::field("origin_lng", &S::origin_lng),
                           json::field("dest_label", &S::dest_label),
                           json::field("dest_lat", &S::dest_lat),
                           json::field("dest_lng", &S::dest_lng),
                           json::field("travel_date", &S::travel_date),
                           json::field("time_hint", &S::time_hint),
                           json::field("commodity", &S::commodity),
                           json::field("packaging", &S::packaging),
                           json::field("free_qty", &S::free_qty),
                           json::field("qty_unit", &S::qty_unit),
                           json::field("free_stops", &S::free_stops),
                           json::field("notes", &S::notes),
                           json::field("status", &S::status));
  }
  // Compares all seventeen members in declaration order.
  friend bool operator==(const RouteSlot&, const RouteSlot&) = default;
};

// Body that publishes a route slot: the page's form and the provider's base
// when known (keys in ascending byte order, unset ones left out).
struct CreateRouteSlotBody {
  // Its keys are written by put_fields in routes.cpp, then the base coordinates are added to the
  // same object.
  CreateRouteSlotForm form;
  // The two base coordinates are independent optionals; one can be set without the other, and
  // routes.cpp hands each to put on its own.
  std::optional<double> base_lat;
  std::optional<double> base_lng;

  // Builds a fresh object on each call; nothing is cached.
  nlohmann::json to_value() const;
};

// Body that changes a slot's state: action "full" or "cancel".
struct PatchRouteSlotBody {
  // Sent exactly as given; nothing in this struct or its to_value limits it to the two actions
  // named above.
  std::string action;

  // Yields a one-key object; for "cancel" that is {"action":"cancel"}.
  nlohmann::json to_value() const;
};

}  // namespace api::models
