#include "api/models/routes.h"

#include "api/models/codec.h"

namespace api::models {

namespace {

using json::field;
using json::required;

constexpr auto kClusterStop = json::record<ClusterStop>(
    "ClusterStop", 0,
    field("request_id", &ClusterStop::request_id),
    field("latitude", &ClusterStop::latitude),
    field("longitude", &ClusterStop::longitude),
    field("quantity", &ClusterStop::quantity),
    field("status", &ClusterStop::status),
    field("needs_hds_unloading", &ClusterStop::needs_hds_unloading),
    field("needs_pallet_jack", &ClusterStop::needs_pallet_jack),
    field("required_hose_length_meters", &ClusterStop::required_hose_length_meters));

using DCS = DeliveryClusterSummary;
constexpr auto kDeliveryClusterSummary = json::record<DCS>(
    "DeliveryClusterSummary", 1,
    required("id", &DCS::id),
    field("status", &DCS::status),
    field("commodity", &DCS::commodity),
    field("packaging", &DCS::packaging),
    field("stop_count", &DCS::stop_count),
    field("total_quantity", &DCS::total_quantity),
    field("quantity_unit", &DCS::quantity_unit),
    field("locality", &DCS::locality),
    field("share_url", &DCS::share_url),
    field("stops", &DCS::stops));

constexpr auto kRouteSlotSummary = json::record<RouteSlotSummary>(
    "RouteSlotSummary", 1,
    required("id", &RouteSlotSummary::id),
    field("origin_label", &RouteSlotSummary::origin_label),
    field("dest_label", &RouteSlotSummary::dest_label),
    field("travel_date", &RouteSlotSummary::travel_date),
    field("commodity", &RouteSlotSummary::commodity),
    field("packaging", &RouteSlotSummary::packaging),
    field("status", &RouteSlotSummary::status));

constexpr auto kRouteSlot = json::record<RouteSlot>(
    "RouteSlot", 1,
    required("id", &RouteSlot::id),
    field("provider_id", &RouteSlot::provider_id),
    field("origin_label", &RouteSlot::origin_label),
    field("origin_lat", &RouteSlot::origin_lat),
    field("origin_lng", &RouteSlot::origin_lng),
    field("dest_label", &RouteSlot::dest_label),
    field("dest_lat", &RouteSlot::dest_lat),
    field("dest_lng", &RouteSlot::dest_lng),
    field("travel_date", &RouteSlot::travel_date),
    field("time_hint", &RouteSlot::time_hint),
    field("commodity", &RouteSlot::commodity),
    field("packaging", &RouteSlot::packaging),
    field("free_qty", &RouteSlot::free_qty),
    field("qty_unit", &RouteSlot::qty_unit),
    field("free_stops", &RouteSlot::free_stops),
    field("notes", &RouteSlot::notes),
    field("status", &RouteSlot::status));

}  // namespace

bool read_value(json::Reader& r, ClusterStop& v) { return kClusterStop.read(r, v); }
bool read_value(json::Reader& r, DeliveryClusterSummary& v) { return kDeliveryClusterSummary.read(r, v); }
bool read_value(json::Reader& r, RouteSlotSummary& v) { return kRouteSlotSummary.read(r, v); }
bool read_value(json::Reader& r, RouteSlot& v) { return kRouteSlot.read(r, v); }
void write_value(json::Writer& w, const ClusterStop& v) { kClusterStop.write(w, v); }
void write_value(json::Writer& w, const DeliveryClusterSummary& v) { kDeliveryClusterSummary.write(w, v); }
void write_value(json::Writer& w, const RouteSlotSummary& v) { kRouteSlotSummary.write(w, v); }
void write_value(json::Writer& w, const RouteSlot& v) { kRouteSlot.write(w, v); }

Result<DeliveryClusterSummary> DeliveryClusterSummary::from_json(std::string_view text) {
  return read_text<DeliveryClusterSummary>(text);
}
std::string DeliveryClusterSummary::to_json() const { return write_text(*this); }

Result<RouteSlot> RouteSlot::from_json(std::string_view text) { return read_text<RouteSlot>(text); }
Result<std::vector<RouteSlot>> RouteSlot::list_from_json(std::string_view text) {
  return read_text<std::vector<RouteSlot>>(text);
}
std::string RouteSlot::to_json() const { return write_text(*this); }
std::string RouteSlot::list_to_json(const std::vector<RouteSlot>& list) { return write_text(list); }

nlohmann::json CreateRouteSlotBody::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  body["origin_label"] = origin_label;
  body["origin_lat"] = origin_lat;
  body["origin_lng"] = origin_lng;
  body["dest_label"] = dest_label;
  body["dest_lat"] = dest_lat;
  body["dest_lng"] = dest_lng;
  body["travel_date"] = travel_date;
  body["commodity"] = commodity;
  body["packaging"] = packaging;
  body["free_qty"] = free_qty;
  body["qty_unit"] = qty_unit;
  body["free_stops"] = free_stops;
  put_if(body, "time_hint", time_hint);
  put_if(body, "notes", notes);
  put_if(body, "base_lat", base_lat);
  put_if(body, "base_lng", base_lng);
  return body;
}

nlohmann::json PatchRouteSlotBody::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  body["action"] = action;
  return body;
}

nlohmann::json CreateClusterOffersBody::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  body["unit_price_gross"] = unit_price_gross;
  body["drop_fee_gross"] = drop_fee_gross;
  body["approx_fulfillment_at"] = approx_fulfillment_at;
  put_if(body, "description", description);
  put_if(body, "provider_latitude", provider_latitude);
  put_if(body, "provider_longitude", provider_longitude);
  put_if(body, "approx_distance", approx_distance);
  return body;
}

}  // namespace api::models
