/*
 * Builds the marketplace request paths as strings from fixed prefixes, ids appended by
 * json::append_u64, query numbers in plain decimal and percent-encoded text values.
 */
#include <charconv>
#include <system_error>

#include "api/paths.h"
#include "api/percent.h"
#include "json/number.h"

namespace api {

std::string query_number(double v) {
  char buf[400];  // the longest fixed form of a double is below 330 characters
  // With chars_format::fixed and no precision, to_chars gives the shortest round-tripping digits:
  // 12.5 gives "12.5", 50.0 gives "50", 1e-7 gives "0.0000001".
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // Falls back to "0" only if the buffer were too small.
  if (res.ec != std::errc{}) return "0";
  return std::string(buf, res.ptr);
}

namespace paths {

namespace {

// Prefix, then the id, then the optional suffix; assign gives the prefix, the id and "/assign".
std::string with_id(std::string_view prefix, std::uint64_t id, std::string_view suffix = {}) {
  std::string out(prefix);
  json::append_u64(out, id);
  out.append(suffix);
  return out;
}

}  // namespace

std::string service_requests(const models::ListQuery& q) {
  std::string out = "/api/v1/service-requests?lat=";
  out += query_number(q.lat);
  out += "&lng=";
  out += query_number(q.lng);
  out += "&max_distance=";
  out += query_number(q.max_distance);
  out += "&status=";
  // An absent status becomes PENDING, but a present empty one is sent as "status=" with nothing
  // after it.
  append_percent_encoded(out, q.status ? std::string_view(*q.status) : std::string_view("PENDING"));
  if (q.type) {
    out += "&type=";
    append_percent_encoded(out, *q.type);
  }
  return out;
}

std::string service_request(std::uint64_t id) { return with_id("/api/v1/service-requests/", id); }
std::string assign(std::uint64_t id) { return with_id("/api/v1/service-requests/", id, "/assign"); }
std::string fulfillment_link(std::uint64_t id) { return with_id("/api/v1/service-requests/", id, "/fulfillment-link"); }
std::string fulfillment_link_revoke(std::uint64_t id) {
  return with_id("/api/v1/service-requests/", id, "/fulfillment-link/revoke");
}

std::string route_slots_mine(const std::optional<std::string>& status) {
  std::string out = "/api/v1/route-slots/mine";
  // Both an absent and an empty status give the bare path, unlike service_requests.
  if (status && !status->empty()) {
    out += "?status=";
    append_percent_encoded(out, *status);
  }
  return out;
}

std::string route_slot(std::uint64_t id) { return with_id("/api/v1/route-slots/", id); }
std::string delivery_cluster(std::uint64_t id) { return with_id("/api/v1/delivery-clusters/", id); }
std::string delivery_cluster_offers(std::uint64_t id) { return with_id("/api/v1/delivery-clusters/", id, "/offers"); }
std::string driver_contact(std::uint64_t id) { return with_id("/api/v1/provider/driver-contacts/", id); }

}  // namespace paths

}  // namespace api
