// Structured command arguments sent by the page, read without positions:
//   auto form = json::read<api::models::OfferForm>(arg_text, {.positions = false});
//   if (!form.ok()) reject(form.error().describe());
// Object form: keys exact, unknown keys ignored, optional fields absent or
// null -> none, required fields present and not null. The array form (fields
// in order) must give every field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace api::models {

// Argument "form" of "offer_create".
struct OfferForm {
  // Required: an object without it, or with null for it, is rejected, so the 0 here is only the
  // unread default.
  std::uint64_t assistance_request_id = 0;
  // Kept as the text sent; this type checks no date or time format.
  std::string approx_fulfillment_at;
  // None when absent or null, which is different from a cost of 0.
  std::optional<double> travel_cost_gross;
  std::optional<double> assistance_cost_gross;
  std::optional<std::string> description;

  // The order of the entries is the order of the array form, which must give all five values, the
  // three optional ones included.
  static constexpr auto schema() {
    using F = OfferForm;
    return json::record<F>("OfferForm",
                           5,
                           json::required("assistance_request_id", &F::assistance_request_id),
                           json::required("approx_fulfillment_at", &F::approx_fulfillment_at),
                           json::field("travel_cost_gross", &F::travel_cost_gross),
                           json::field("assistance_cost_gross", &F::assistance_cost_gross),
                           json::field("description", &F::description));
  }
  // Compares all members, so a cost of none and a cost of 0 make two forms unequal.
  friend bool operator==(const OfferForm&, const OfferForm&) = default;
};

// Argument "form" of "cluster_offer_create".
struct ClusterOfferForm {
  std::uint64_t cluster_id = 0;
  // Required, unlike the optional costs of OfferForm, so a value of 0 can only come from a 0 that
  // was sent.
  double unit_price_gross = 0.0;
  double drop_fee_gross = 0.0;
  std::string approx_fulfillment_at;
  std::optional<std::string> description;

  // In array form, five values in this order, description included.
  static constexpr auto schema() {
    using F = ClusterOfferForm;
    return json::record<F>("ClusterOfferForm",
                           5,
                           json::required("cluster_id", &F::cluster_id),
                           json::required("unit_price_gross", &F::unit_price_gross),
                           json::required("drop_fee_gross", &F::drop_fee_gross),
                           json::required("approx_fulfillment_at", &F::approx_fulfillment_at),
                           json::field("description", &F::description));
  }
  friend bool operator==(const ClusterOfferForm&, const ClusterOfferForm&) = default;
};

// Argument "form" of "route_slot_create".
struct CreateRouteSlotForm {
  std::string origin_label;
  // The four coordinates are plain doubles, and this type checks no range on them.
  double origin_lat = 0.0;
  double origin_lng = 0.0;
  std::string dest_label;
  double dest_lat = 0.0;
  double dest_lng = 0.0;
  std::string travel_date;
  std::string commodity;
  std::string packaging;
  // A double, unlike free_stops below, which is a 32-bit integer.
  double free_qty = 0.0;
  std::string qty_unit;
  std::int32_t free_stops = 0;
  std::optional<std::string> time_hint;
  std::optional<std::string> notes;

  // The array form needs fourteen values in this order, time_hint and notes included; moving an
  // entry moves its position.
  static constexpr auto schema() {
    using F = CreateRouteSlotForm;
    return json::record<F>("CreateRouteSlotForm",
                           14,
                           json::required("origin_label", &F::origin_label),
                           json::required("origin_lat", &F::origin_lat),
                           json::required("origin_lng", &F::origin_lng),
                           json::required("dest_label", &F::dest_label),
                           json::required("dest_lat", &F::dest_lat),
                           json::required("dest_lng", &F::dest_lng),
                           json::required("travel_date", &F::travel_date),
                           json::required("commodity", &F::commodity),
                           json::required("packaging", &F::packaging),
                           json::required("free_qty", &F::free_qty),
                           json::required("qty_unit", &F::qty_unit),
                           json::required("free_stops", &F::free_stops),
                           json::field("time_hint", &F::time_hint),
                           json::field("notes", &F::notes));
  }
  // Compares all fourteen members, with the doubles compared by value.
  friend bool operator==(const CreateRouteSlotForm&, const CreateRouteSlotForm&) = default;
};

}  // namespace api::models
