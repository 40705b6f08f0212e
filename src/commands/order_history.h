// The provider's order history as the marketplace sends it: read element by
// element from the reply text, picking the few keys the history screen and
// the CSV export use, so that neither a change in the server's record nor one
// odd element breaks them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/result.h"
#include "json/reader.h"

namespace commands {

// One key of a history element: absent, present with a value that is not a
// JSON string (null included), or a text.
struct TextKey {
  bool present = false;
  bool is_text = false;
  std::string value;  // the text when is_text; otherwise a buffer kept for the next element

  const std::string* text() const { return is_text ? &value : nullptr; }
  std::optional<std::string> opt() const { return is_text ? std::optional<std::string>(value) : std::nullopt; }
};

// "A, else B": B counts only when A is absent.
inline const TextKey& either(const TextKey& a, const TextKey& b) { return a.present ? a : b; }

// The keys read from one history element that is a JSON object. Raw values
// (id, coordinates, link flag) are kept as the untyped reader gives them.
struct HistoryElement {
  std::optional<nlohmann::json> id;
  std::optional<nlohmann::json> latitude;
  std::optional<nlohmann::json> longitude;
  TextKey emergency_type, type;
  TextKey emergency_status, status;
  TextKey description;
  TextKey created_at, updated_at;
  TextKey customer_pesel;
  // From "user" when it is an object.
  TextKey first_name, last_name, city;
  // From "assigned_driver" when it is an object.
  TextKey driver_label, driver_kind;
  std::optional<nlohmann::json> driver_link_active;

  const TextKey& type_key() const { return either(emergency_type, type); }
  const TextKey& status_key() const { return either(emergency_status, status); }
};

// Reads a history reply element by element and hands each object element to
// `visit`, in order (other elements are skipped). A repeated key counts with
// its last value. Fails with AppError::from_json_error when the text is not
// JSON, and with the history-format message when it is JSON but not an array;
// `visit` may then have seen some elements.
Status scan_history(std::string_view text, const std::function<void(const HistoryElement&)>& visit);

// "Unexpected order history format." in the process language.
AppError history_format_error();

// One history element as the page's history screen receives it.
struct HistoryOrder {
  std::uint64_t id = 0;
  std::optional<std::string> emergency_type;
  std::optional<std::string> emergency_status;
  std::optional<std::string> description;
  double latitude = 0.0;
  double longitude = 0.0;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> customer_city;
  std::optional<std::string> customer_name;
  std::optional<std::string> assigned_driver_label;
  bool assigned_driver_inactive = false;

  static constexpr auto schema() {
    return json::record<HistoryOrder>("HistoryOrder",
                                      0,
                                      json::required("id", &HistoryOrder::id),
                                      json::field("emergency_type", &HistoryOrder::emergency_type),
                                      json::field("emergency_status", &HistoryOrder::emergency_status),
                                      json::field("description", &HistoryOrder::description),
                                      json::field("latitude", &HistoryOrder::latitude),
                                      json::field("longitude", &HistoryOrder::longitude),
                                      json::field("created_at", &HistoryOrder::created_at),
                                      json::field("updated_at", &HistoryOrder::updated_at),
                                      json::field("customer_city", &HistoryOrder::customer_city),
                                      json::field("customer_name", &HistoryOrder::customer_name),
                                      json::field("assigned_driver_label", &HistoryOrder::assigned_driver_label),
                                      json::field("assigned_driver_inactive", &HistoryOrder::assigned_driver_inactive));
  }
  friend bool operator==(const HistoryOrder&, const HistoryOrder&) = default;
};
void write_value(json::Writer& w, const HistoryOrder& v);

// The element's id by the history's rule: a non-negative integer as it is, a
// negative one as its two's-complement value; none for anything else (an
// absent id, a text, 5.0).
std::optional<std::uint64_t> history_id(const HistoryElement& e);
// The element as a HistoryOrder, or none when it has no usable id.
std::optional<HistoryOrder> to_history_order(const HistoryElement& e);

// The creation date of an element: the first ten bytes of "created_at" read
// as a year-month-day date (an RFC 3339 timestamp gives its date in its own
// offset that way); none when they do not read or split a character.
std::optional<std::chrono::year_month_day> item_created_date(const HistoryElement& e);

// "completed" in any ASCII letter case, nothing trimmed.
bool is_completed_status(std::string_view status);

// A date written "%Y-%m-%d": four-digit year, one- or two-digit month and day,
// the whole text used, a real calendar date.
std::optional<std::chrono::year_month_day> read_iso_date(std::string_view text);
// "YYYY-MM-DD".
std::string format_iso_date(std::chrono::year_month_day d);

}  // namespace commands
