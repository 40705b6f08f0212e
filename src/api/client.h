// ApiClient: the one frame of every marketplace REST call.
//
// A cheap handle over the shared AppState (one reference count); it keeps
// nothing between calls. Each call reads the base URL, the language and the
// ID token at the moment it builds its request, sends it on AppState::client,
// renews the ID token once on HTTP 401 (through the renewal hook below) and
// turns the reply into a value or an AppError.
//
//   api::ApiClient api(state);
//   auto me = co_await api.me();                                  // Result<MeUser>
//   auto v  = co_await api.json("PUT", "/api/v1/me", body);        // Result<nlohmann::json>
//   auto r  = co_await api.json<models::RouteSlot>("POST", "/api/v1/route-slots", b);
//
// The returned awaitables hold their own copy of the handle, so the ApiClient
// object may be a temporary. Nothing here logs URLs, headers or bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/paths.h"
#include "api/models/models.h"
#include "config/state.h"
#include "error/result.h"
#include "json/reader.h"
#include "runtime/task.h"
#include "net/http.h"

namespace api {

using app::Task;

// Renews the session's ID token: on success the token slot holds the renewed
// token set; on failure its AppError is handed to the caller unchanged.
using TokenRefresher = std::function<Task<Status>(config::SharedState)>;

// Installs the process-wide renewal hook (the session module plugs its token
// renewal in here). An empty function removes it; with no hook installed a
// 401 answer is final. The hook must not send through ApiClient::request
// (firebase_config() and base() are fine), so a renewal never renews.
void set_token_refresher(TokenRefresher refresher);

// The reply rule of every marketplace call: status 200..299 reads the body
// into T with the strict reader (models::read_text: an untyped value, a record
// or a std::vector of records), any other status is AppError::from_api(status, body).
template <class T = nlohmann::json>
Result<T> read_reply(const net::HttpResponse& reply) {
  if (reply.status < 200 || reply.status > 299) return AppError::from_api(reply.status, reply.body);
  return models::read_text<T>(reply.body);
}

class ApiClient {
 public:
  explicit ApiClient(config::SharedState state) : state_(std::move(state)) {}

  const config::SharedState& state() const { return state_; }

  // The settings' api_base_url with every trailing "/" removed.
  std::string base() const;

  // "en" when the settings' language is "en" in any ASCII case, else "pl".
  std::string language_header() const;

  // "X-User-Type", "X-User-Language", "Content-Type", "Authorization", in this
  // order. Unauthorized when the token slot is empty; Other "failed to parse
  // header value" when the token cannot travel in a header.
  Result<net::Headers> auth_headers() const;

  // Sends one marketplace call. `path` beginning with "http" is the whole URL,
  // otherwise base() + path. The reply is returned whatever its status; a 401
  // to the first send renews the token once and sends again, and that answer
  // is final. The bearer token only goes to the origin of the base URL.
  // `max_reply_bytes` raises or lowers the HTTP client's body limit for this
  // call; a longer reply is AppError::reply_too_large().
  Task<Result<net::HttpResponse>> request(std::string method, std::string path,
                                          std::optional<nlohmann::json> body = std::nullopt,
                                          std::optional<std::size_t> max_reply_bytes = std::nullopt) const;

  // request() followed by read_reply<T>().
  template <class T = nlohmann::json>
  Task<Result<T>> json(std::string method, std::string path, std::optional<nlohmann::json> body = std::nullopt) const {
    return json_call<T>(*this, std::move(method), std::move(path), std::move(body));
  }

  // GET base() + "/firebase-config" with no headers of its own and no 401
  // handling; an empty apiKey fails.
  Task<Result<models::FirebaseConfig>> firebase_config() const;

  // POST base() + "/api/v1/auth/forgot-password" {"email"} with only
  // "Content-Type" and "X-User-Language"; any 2xx is success.
  Task<Status> forgot_password(std::string email) const;

  // ---- Marketplace endpoints (paths under "/api/v1") ----
  Task<Result<models::MeUser>> me() const;
  Task<Result<nlohmann::json>> update_me(double radius_km) const;
  Task<Result<std::vector<models::ServiceRequestShort>>> service_requests(models::ListQuery query) const;
  Task<Result<models::ServiceRequestDetails>> service_request(std::uint64_t id) const;
  // `employee_id` none removes the assignment ("assigned_user_id": null).
  Task<Result<nlohmann::json>> assign_driver(std::uint64_t request_id, std::optional<std::uint64_t> employee_id) const;
  // "name" is sent trimmed, and only when given and not blank.
  Task<Result<models::FulfillmentLinkResult>> send_fulfillment_link(std::uint64_t request_id, std::string email,
                                                                    std::optional<std::string> name) const;
  Task<Result<models::RevokeFulfillmentLinkResult>> revoke_fulfillment_link(std::uint64_t request_id) const;
  Task<Result<nlohmann::json>> provider_history_raw() const;
  // The filtered list, strictly; on any failure the unfiltered list, read
  // leniently; a failure of that one gives an empty list. Never fails.
  Task<std::vector<models::OfferItem>> offers_mine() const;
  Task<Result<models::OfferItem>> offer_create(models::CreateOfferBody body) const;
  // A status given and not empty becomes the "status" query value.
  Task<Result<std::vector<models::RouteSlot>>> route_slots_mine(std::optional<std::string> status) const;
  Task<Result<models::RouteSlot>> route_slot_create(models::CreateRouteSlotBody body) const;
  Task<Result<models::RouteSlot>> route_slot_patch(std::uint64_t slot_id, std::string action) const;
  Task<Result<models::DeliveryClusterSummary>> cluster_get(std::uint64_t cluster_id) const;
  Task<Result<nlohmann::json>> cluster_offers_create(std::uint64_t cluster_id,
                                                     models::CreateClusterOffersBody body) const;
  Task<Result<std::vector<models::ProviderAddress>>> provider_addresses() const;
  Task<Result<models::ProviderOnlineStatus>> online_status_get() const;
  Task<Result<models::ProviderOnlineStatus>> online_status_set(bool online) const;
  Task<Result<models::PaymentPreferences>> payment_preferences_get() const;
  Task<Result<models::PaymentPreferences>> payment_preferences_set(models::PaymentPreferencesUpdate update) const;
  Task<Result<std::vector<models::DriverContact>>> driver_contacts() const;
  Task<Result<models::DriverContact>> create_driver_contact(std::string name, std::string email) const;
  Task<Result<models::DriverContact>> update_driver_contact(std::uint64_t contact_id, std::string name,
                                                            std::string email) const;
  Task<Result<nlohmann::json>> delete_driver_contact(std::uint64_t contact_id) const;
  Task<Result<std::vector<models::UserShort>>> employees() const;
  Task<Result<models::ProviderSpecialization>> specializations() const;

 private:
  template <class T>
  static Task<Result<T>> json_call(ApiClient self, std::string method, std::string path,
                                   std::optional<nlohmann::json> body) {
    auto reply = co_await self.request(std::move(method), std::move(path), std::move(body));
    if (!reply) co_return reply.take_error();
    co_return read_reply<T>(*reply);
  }

  config::SharedState state_;
};

}  // namespace api
