// The marketplace endpoints: each one a thin use of the ApiClient frame.
#include <utility>

#include "api/client.h"
#include "api/paths.h"
#include "api/models/models.h"
#include "json/writer.h"

namespace api {

namespace {

using Json = nlohmann::json;

// Copies a path constant into the std::string that json() and request() take by value.
std::string str(std::string_view v) { return std::string(v); }

Task<std::vector<models::OfferItem>> offers_mine_call(ApiClient self) {
  // First tries the filtered list with the strict reader. Any failure there, whether transport,
  // status or parse, falls through to the unfiltered list.
  auto strict = co_await self.json<std::vector<models::OfferItem>>("GET", str(paths::kOffersFiltered));
  if (strict) co_return std::move(*strict);
  auto reply = co_await self.request("GET", str(paths::kOffers));
  // On the fallback, a transport failure or a non-2xx status gives an empty list instead of an
  // error. This keeps offers_mine free of failures.
  if (!reply || reply->status < 200 || reply->status > 299) co_return std::vector<models::OfferItem>{};
  // The lenient reader returns a plain vector, so there is no error here to pass on.
  co_return models::read_offer_list_lenient(reply->body);
}

Task<Result<models::FirebaseConfig>> firebase_config_call(ApiClient self) {
  const auto& state = self.state();
  // Sends straight on the HTTP client instead of through request(). It adds no auth headers and
  // does no 401 renewal, which is why the renewal hook may call it.
  if (!state->client) co_return AppError::network("no HTTP client");
  net::HttpRequest req;
  req.method = "GET";
  req.url = self.base() + str(paths::kFirebaseConfig);
  auto reply = co_await state->client->send(std::move(req));
  if (!reply) co_return reply.take_error();
  auto config = read_reply<models::FirebaseConfig>(*reply);
  if (!config) co_return config;
  // A 2xx reply that parses but has an empty apiKey still fails. The message asks for
  // FIREBASE_API_KEY to be set on the server.
  if (config->apiKey.empty())
    co_return AppError::msg("Pusty apiKey z /firebase-config — ustaw FIREBASE_API_KEY na serwerze.");
  co_return config;
}

Task<Status> forgot_password_call(ApiClient self, std::string email) {
  const auto& state = self.state();
  if (!state->client) co_return AppError::network("no HTTP client");
  net::HttpRequest req;
  req.method = "POST";
  req.url = self.base() + str(paths::kForgotPassword);
  // build_headers would refuse an empty token slot, so this call builds its two headers itself; a
  // 401 here is never renewed.
  req.headers = {{"Content-Type", "application/json"}, {"X-User-Language", self.language_header()}};
  req.body = ::json::dump(Json{{"email", std::move(email)}});
  auto reply = co_await state->client->send(std::move(req));
  if (!reply) co_return reply.take_error();
  // A 2xx body is ignored. Any other status becomes the API error built from its status and body.
  if (reply->status < 200 || reply->status > 299) co_return AppError::from_api(reply->status, reply->body);
  co_return error::ok_status();
}

}  // namespace

// Like request(), these only hand a copy of the handle to their coroutines, which keeps the state
// alive for the whole await.
Task<Result<models::FirebaseConfig>> ApiClient::firebase_config() const { return firebase_config_call(*this); }

Task<Status> ApiClient::forgot_password(std::string email) const {
  return forgot_password_call(*this, std::move(email));
}

Task<Result<models::MeUser>> ApiClient::me() const { return json<models::MeUser>("GET", str(paths::kMe)); }

// Shares the kMe path with me(), sends only service_radius_km, and returns the reply untyped.
Task<Result<Json>> ApiClient::update_me(double radius_km) const {
  return json<>("PUT", str(paths::kMe), Json{{"service_radius_km", radius_km}});
}

Task<Result<std::vector<models::ServiceRequestShort>>> ApiClient::service_requests(models::ListQuery query) const {
  return json<std::vector<models::ServiceRequestShort>>("GET", paths::service_requests(query));
}

Task<Result<models::ServiceRequestDetails>> ApiClient::service_request(std::uint64_t id) const {
  return json<models::ServiceRequestDetails>("GET", paths::service_request(id));
}

Task<Result<Json>> ApiClient::assign_driver(std::uint64_t request_id, std::optional<std::uint64_t> employee_id) const {
  Json body = Json::object();
  // The key is always sent: the id as a number, or JSON null to unassign, giving
  // {"assigned_user_id": null}.
  body["assigned_user_id"] = employee_id ? Json(*employee_id) : Json(nullptr);
  return json<>("POST", paths::assign(request_id), std::move(body));
}

Task<Result<models::FulfillmentLinkResult>> ApiClient::send_fulfillment_link(std::uint64_t request_id,
                                                                             std::string email,
                                                                             std::optional<std::string> name) const {
  Json body = Json::object();
  body["email"] = std::move(email);
  if (name) {
    // A blank name is dropped, so " x " is sent as "x" and "  " is not sent at all.
    std::string trimmed(models::trim_white_space(*name));
    if (!trimmed.empty()) body["name"] = std::move(trimmed);
  }
  return json<models::FulfillmentLinkResult>("POST", paths::fulfillment_link(request_id), std::move(body));
}

Task<Result<models::RevokeFulfillmentLinkResult>> ApiClient::revoke_fulfillment_link(std::uint64_t request_id) const {
  // A POST with no body; request() sets a request body only when one is given.
  return json<models::RevokeFulfillmentLinkResult>("POST", paths::fulfillment_link_revoke(request_id));
}

Task<Result<Json>> ApiClient::provider_history_raw() const { return json<>("GET", str(paths::kProviderHistory)); }

Task<std::vector<models::OfferItem>> ApiClient::offers_mine() const { return offers_mine_call(*this); }

Task<Result<models::OfferItem>> ApiClient::offer_create(models::CreateOfferBody body) const {
  // to_value supplies the JSON body, and the created offer is read back strictly as one OfferItem.
  return json<models::OfferItem>("POST", str(paths::kOffers), body.to_value());
}

Task<Result<std::vector<models::RouteSlot>>> ApiClient::route_slots_mine(std::optional<std::string> status) const {
  // The status filter goes to paths::route_slots_mine, which builds the path and query.
  return json<std::vector<models::RouteSlot>>("GET", paths::route_slots_mine(status));
}

Task<Result<models::RouteSlot>> ApiClient::route_slot_create(models::CreateRouteSlotBody body) const {
  return json<models::RouteSlot>("POST", str(paths::kRouteSlots), body.to_value());
}

Task<Result<models::RouteSlot>> ApiClient::route_slot_patch(std::uint64_t slot_id, std::string action) const {
  models::PatchRouteSlotBody body;
  body.action = std::move(action);
  // Only the action is set on the body; the updated slot comes back in the reply.
  return json<models::RouteSlot>("PATCH", paths::route_slot(slot_id), body.to_value());
}

Task<Result<models::DeliveryClusterSummary>> ApiClient::cluster_get(std::uint64_t cluster_id) const {
  return json<models::DeliveryClusterSummary>("GET", paths::delivery_cluster(cluster_id));
}

Task<Result<Json>> ApiClient::cluster_offers_create(std::uint64_t cluster_id,
                                                    models::CreateClusterOffersBody body) const {
  // The reply to creating cluster offers is kept as untyped JSON.
  return json<>("POST", paths::delivery_cluster_offers(cluster_id), body.to_value());
}

Task<Result<std::vector<models::ProviderAddress>>> ApiClient::provider_addresses() const {
  return json<std::vector<models::ProviderAddress>>("GET", str(paths::kProviderAddresses));
}

Task<Result<models::ProviderOnlineStatus>> ApiClient::online_status_get() const {
  return json<models::ProviderOnlineStatus>("GET", str(paths::kOnlineStatus));
}

Task<Result<models::ProviderOnlineStatus>> ApiClient::online_status_set(bool online) const {
  // Switching online is a PUT of {"is_online": true} or false to the same path that
  // online_status_get reads.
  return json<models::ProviderOnlineStatus>("PUT", str(paths::kOnlineStatus), Json{{"is_online", online}});
}

Task<Result<models::PaymentPreferences>> ApiClient::payment_preferences_get() const {
  return json<models::PaymentPreferences>("GET", str(paths::kPaymentPreferences));
}

Task<Result<models::PaymentPreferences>> ApiClient::payment_preferences_set(
    models::PaymentPreferencesUpdate update) const {
  // The PATCH carries only what the update's to_value emits, and the reply is read as the full
  // preferences.
  return json<models::PaymentPreferences>("PATCH", str(paths::kPaymentPreferences), update.to_value());
}

Task<Result<std::vector<models::DriverContact>>> ApiClient::driver_contacts() const {
  return json<std::vector<models::DriverContact>>("GET", str(paths::kDriverContacts));
}

Task<Result<models::DriverContact>> ApiClient::create_driver_contact(std::string name, std::string email) const {
  // Create and update send the same {"email", "name"} body. Update addresses the contact by id and
  // uses PUT.
  return json<models::DriverContact>(
      "POST", str(paths::kDriverContacts), Json{{"email", std::move(email)}, {"name", std::move(name)}});
}

Task<Result<models::DriverContact>> ApiClient::update_driver_contact(std::uint64_t contact_id, std::string name,
                                                                     std::string email) const {
  return json<models::DriverContact>(
      "PUT", paths::driver_contact(contact_id), Json{{"email", std::move(email)}, {"name", std::move(name)}});
}

Task<Result<Json>> ApiClient::delete_driver_contact(std::uint64_t contact_id) const {
  // A DELETE with no body; a 2xx reply body is read as untyped JSON.
  return json<>("DELETE", paths::driver_contact(contact_id));
}

Task<Result<std::vector<models::UserShort>>> ApiClient::employees() const {
  return json<std::vector<models::UserShort>>("GET", str(paths::kEmployees));
}

Task<Result<models::ProviderSpecialization>> ApiClient::specializations() const {
  return json<models::ProviderSpecialization>("GET", str(paths::kSpecializations));
}

}  // namespace api
