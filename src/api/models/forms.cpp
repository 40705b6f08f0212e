/*
 * Gives the four command-argument forms their reading. Each form has a constant table that lists
 * its keys, its member pointers and its required entries, matching its schema() entry for entry.
 * read_value hands a reader to the matching table. Each from_arg reads the whole text with
 * positions turned off and, on failure, returns the bare json::Error without turning it into an
 * AppError.
 */
#include "api/models/forms.h"

namespace api::models {

namespace {

using json::field;
using json::required;

// assistance_request_id and approx_fulfillment_at are required; the two costs and the description
// may be absent or null.
constexpr auto kOfferForm = json::record<OfferForm>(
    "OfferForm", 5,
    required("assistance_request_id", &OfferForm::assistance_request_id),
    required("approx_fulfillment_at", &OfferForm::approx_fulfillment_at),
    field("travel_cost_gross", &OfferForm::travel_cost_gross),
    field("assistance_cost_gross", &OfferForm::assistance_cost_gross),
    field("description", &OfferForm::description));

// Every entry but description is required, the prices included, so a missing price rejects the
// form instead of reading as 0.
constexpr auto kClusterOfferForm = json::record<ClusterOfferForm>(
    "ClusterOfferForm", 5,
    required("cluster_id", &ClusterOfferForm::cluster_id),
    required("unit_price_gross", &ClusterOfferForm::unit_price_gross),
    required("drop_fee_gross", &ClusterOfferForm::drop_fee_gross),
    required("approx_fulfillment_at", &ClusterOfferForm::approx_fulfillment_at),
    field("description", &ClusterOfferForm::description));

using CRSF = CreateRouteSlotForm;
// Twelve entries are required; only time_hint and notes may be left out.
constexpr auto kCreateRouteSlotForm = json::record<CRSF>(
    "CreateRouteSlotForm", 14,
    required("origin_label", &CRSF::origin_label),
    required("origin_lat", &CRSF::origin_lat),
    required("origin_lng", &CRSF::origin_lng),
    required("dest_label", &CRSF::dest_label),
    required("dest_lat", &CRSF::dest_lat),
    required("dest_lng", &CRSF::dest_lng),
    required("travel_date", &CRSF::travel_date),
    required("commodity", &CRSF::commodity),
    required("packaging", &CRSF::packaging),
    required("free_qty", &CRSF::free_qty),
    required("qty_unit", &CRSF::qty_unit),
    required("free_stops", &CRSF::free_stops),
    field("time_hint", &CRSF::time_hint),
    field("notes", &CRSF::notes));

using EOCO = ExportOrdersCsvOptions;
// All five entries are required, including both include flags.
constexpr auto kExportOrdersCsvOptions = json::record<EOCO>(
    "ExportOrdersCsvOptions", 5,
    required("directory", &EOCO::directory),
    required("date_from", &EOCO::date_from),
    required("date_to", &EOCO::date_to),
    required("include_completed", &EOCO::include_completed),
    required("include_open", &EOCO::include_open));

// With positions turned off, the error's description leaves out the line and column.
template <class T>
json::Expected<T> read_arg(std::string_view text) {
  return json::read<T>(text, {.positions = false});
}

}  // namespace

bool read_value(json::Reader& r, OfferForm& v) { return kOfferForm.read(r, v); }
bool read_value(json::Reader& r, ClusterOfferForm& v) { return kClusterOfferForm.read(r, v); }
bool read_value(json::Reader& r, CreateRouteSlotForm& v) { return kCreateRouteSlotForm.read(r, v); }
bool read_value(json::Reader& r, ExportOrdersCsvOptions& v) { return kExportOrdersCsvOptions.read(r, v); }

// The result is handed back as is, and the caller decides how to report a failed read.
json::Expected<OfferForm> OfferForm::from_arg(std::string_view text) { return read_arg<OfferForm>(text); }
json::Expected<ClusterOfferForm> ClusterOfferForm::from_arg(std::string_view text) {
  return read_arg<ClusterOfferForm>(text);
}
json::Expected<CreateRouteSlotForm> CreateRouteSlotForm::from_arg(std::string_view text) {
  return read_arg<CreateRouteSlotForm>(text);
}
json::Expected<ExportOrdersCsvOptions> ExportOrdersCsvOptions::from_arg(std::string_view text) {
  return read_arg<ExportOrdersCsvOptions>(text);
}

}  // namespace api::models
