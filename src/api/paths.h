// The marketplace REST paths: the list query and the path builders used by
// the endpoint operations of ApiClient (client.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace api {

namespace models {

// Parameters of the service-request list (no JSON form).
struct ListQuery {
  std::optional<std::string> status;  // none means "PENDING"
  std::optional<std::string> type;    // none means no filter
  double lat = 0.0;
  double lng = 0.0;
  double max_distance = 0.0;  // km
};

}  // namespace models

// A query number in plain decimal: the fewest digits that read back as the
// same double, never an exponent, no decimal point when whole (50, 12.5).
std::string query_number(double v);

namespace paths {

inline constexpr std::string_view kMe = "/api/v1/me";
inline constexpr std::string_view kProviderHistory = "/api/v1/service-requests/provider-history";
inline constexpr std::string_view kOffersFiltered = "/api/v1/offers?status=pending,accepted";
inline constexpr std::string_view kOffers = "/api/v1/offers";
inline constexpr std::string_view kRouteSlots = "/api/v1/route-slots";
inline constexpr std::string_view kProviderAddresses = "/api/v1/provider/addresses";
inline constexpr std::string_view kOnlineStatus = "/api/v1/provider/online-status";
inline constexpr std::string_view kPaymentPreferences = "/api/v1/provider/payment-preferences";
inline constexpr std::string_view kDriverContacts = "/api/v1/provider/driver-contacts";
inline constexpr std::string_view kEmployees = "/api/v1/provider/employees";
inline constexpr std::string_view kSpecializations = "/api/v1/provider/specializations";
inline constexpr std::string_view kForgotPassword = "/api/v1/auth/forgot-password";
inline constexpr std::string_view kFirebaseConfig = "/firebase-config";

// "/api/v1/service-requests?lat=..&lng=..&max_distance=..&status=..[&type=..]"
std::string service_requests(const models::ListQuery& q);
std::string service_request(std::uint64_t id);
std::string assign(std::uint64_t request_id);
std::string fulfillment_link(std::uint64_t request_id);
std::string fulfillment_link_revoke(std::uint64_t request_id);
// "/api/v1/route-slots/mine", with "?status=" only for a non-empty status.
std::string route_slots_mine(const std::optional<std::string>& status);
std::string route_slot(std::uint64_t id);
std::string delivery_cluster(std::uint64_t id);
std::string delivery_cluster_offers(std::uint64_t id);
std::string driver_contact(std::uint64_t id);

}  // namespace paths

}  // namespace api
