// Structured command arguments sent by the page.
//
// The dispatcher writes the argument's JSON value back to text and reads it
// without positions, e.g.
//   auto form = json::read<api::models::OfferForm>(arg_text, {.positions = false});
//   if (!form.ok()) reject(form.error().describe());
// or calls `T::from_arg(arg_text)`, which does exactly that. Object form:
// keys exact, unknown keys ignored, optional fields absent or null -> none,
// required fields present and not null. The array form (fields in order) must
// give every field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace api::models {

// Argument "form" of "offer_create".
struct OfferForm {
  std::uint64_t assistance_request_id = 0;
  std::string approx_fulfillment_at;
  std::optional<double> travel_cost_gross;
  std::optional<double> assistance_cost_gross;
  std::optional<std::string> description;

  static json::Expected<OfferForm> from_arg(std::string_view text);
  friend bool operator==(const OfferForm&, const OfferForm&) = default;
};

// Argument "form" of "cluster_offer_create".
struct ClusterOfferForm {
  std::uint64_t cluster_id = 0;
  double unit_price_gross = 0.0;
  double drop_fee_gross = 0.0;
  std::string approx_fulfillment_at;
  std::optional<std::string> description;

  static json::Expected<ClusterOfferForm> from_arg(std::string_view text);
  friend bool operator==(const ClusterOfferForm&, const ClusterOfferForm&) = default;
};

// Argument "form" of "route_slot_create".
struct CreateRouteSlotForm {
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

  static json::Expected<CreateRouteSlotForm> from_arg(std::string_view text);
  friend bool operator==(const CreateRouteSlotForm&, const CreateRouteSlotForm&) = default;
};

// Argument "options" of "export_orders_csv".
struct ExportOrdersCsvOptions {
  std::string directory;
  std::string date_from;
  std::string date_to;
  bool include_completed = false;
  bool include_open = false;

  static json::Expected<ExportOrdersCsvOptions> from_arg(std::string_view text);
  friend bool operator==(const ExportOrdersCsvOptions&, const ExportOrdersCsvOptions&) = default;
};

bool read_value(json::Reader& r, OfferForm& v);
bool read_value(json::Reader& r, ClusterOfferForm& v);
bool read_value(json::Reader& r, CreateRouteSlotForm& v);
bool read_value(json::Reader& r, ExportOrdersCsvOptions& v);

}  // namespace api::models
