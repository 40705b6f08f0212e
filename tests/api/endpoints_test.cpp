// Every marketplace endpoint: method, path with its query, body, and the
// reply record it reads.
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "api/client.h"
#include "fake_http.h"

namespace {

using apitest::FakeHttp;
using apitest::header;
using apitest::make_state;
using apitest::run;
using Kind = AppError::Kind;
namespace models = api::models;

// One row of the endpoint table. Its name is the trace label and also the key into the record map
// of EveryEndpointReadsItsOwnReplyRecord, so a row that is added or renamed needs an entry there
// too, or that test's size check and lookup fail.
struct EndpointCase {
  const char* name;
  // Makes the call; none when the reply was read, else the error.
  std::function<std::optional<AppError>(const api::ApiClient&)> call;
  // Compared verbatim with the method of the request the fake recorded.
  const char* method;
  // Everything after the base address, query included; the tests append it to the base with the
  // base's trailing slash removed.
  std::string path;
  // The exact JSON text expected, so key order and the spelling of numbers both count. nullopt
  // means the request must carry no body at all, which is not the same as an empty string.
  std::optional<std::string> body;
  std::string reply;  // a 200 body that the expected record accepts
};

// Runs the task to completion and keeps only its error, dropping the value. This lets calls that
// return different record types all fit the single std::function signature of EndpointCase::call.
template <class T>
std::optional<AppError> ok(api::Task<Result<T>> task) {
  auto r = run(std::move(task));
  if (r) return std::nullopt;
  return r.error();
}

// Builds a fresh table on every call; the tests call it more than once, for example to compare the
// number of requests with the number of rows.
std::vector<EndpointCase> endpoint_cases() {
  // Only lat, lng and max_distance are set, yet the expected path ends in status=PENDING, so the
  // path builder supplies that status when none is given. The value 50 is written as "50", not
  // "50.0".
  models::ListQuery query;
  query.lat = 52.2297;
  query.lng = 21.0122;
  query.max_distance = 50;

  // Only these two fields are set, and the expected body holds exactly these two keys, in
  // alphabetical order.
  models::CreateOfferBody offer;
  offer.form.assistance_request_id = 42;
  offer.form.approx_fulfillment_at = "2025-03-01T10:00:00Z";

  // In the body free_qty 5000 goes out as 5000.0 while free_stops 3 stays 3, so the first is sent
  // as a floating value and the second as an integer.
  models::CreateRouteSlotBody slot;
  slot.form.origin_label = "Radom";
  slot.form.origin_lat = 51.4;
  slot.form.origin_lng = 21.15;
  slot.form.dest_label = "Warszawa";
  slot.form.dest_lat = 52.23;
  slot.form.dest_lng = 21.01;
  slot.form.travel_date = "2025-03-02";
  slot.form.commodity = "heating_oil";
  slot.form.packaging = "bulk";
  slot.form.free_qty = 5000;
  slot.form.qty_unit = "l";
  slot.form.free_stops = 3;

  // drop_fee_gross 50 is sent as 50.0, like the other floating fields in these bodies.
  models::CreateClusterOffersBody cluster_offer;
  cluster_offer.form.unit_price_gross = 4.5;
  cluster_offer.form.drop_fee_gross = 50;
  cluster_offer.form.approx_fulfillment_at = "2025-03-03";

  // Only accept_cash is set; the expected body {"accept_cash":false} shows that unset fields are
  // left out, not sent as null.
  models::PaymentPreferencesUpdate prefs;
  prefs.accept_cash = false;

  // Several rows pin edge cases. assign_driver with no driver sends an explicit null.
  // send_fulfillment_link trims the name (a leading no-break space and a trailing newline go) but
  // sends the email untouched, and a name of only whitespace, or no name, drops the name key.
  // update_driver_contact sends its name untrimmed. route_slots_mine treats an empty status like
  // none and percent-encodes a given one, so "open & full" becomes open%20%26%20full.
  return {
      {"me", [](auto& c) { return ok(c.me()); }, "GET", "/api/v1/me", std::nullopt, R"({"id":7,"type":"provider"})"},
      {"update_me",
       [](auto& c) { return ok(c.update_me(120)); },
       "PUT",
       "/api/v1/me",
       R"({"service_radius_km":120.0})",
       "{}"},
      {"service_requests",
       [query](auto& c) { return ok(c.service_requests(query)); },
       "GET",
       "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=50&status=PENDING",
       std::nullopt,
       "[]"},
      {"service_request",
       [](auto& c) { return ok(c.service_request(42)); },
       "GET",
       "/api/v1/service-requests/42",
       std::nullopt,
       R"({"id":42,"latitude":52.1,"longitude":21.0})"},
      {"assign_driver",
       [](auto& c) { return ok(c.assign_driver(42, 9)); },
       "POST",
       "/api/v1/service-requests/42/assign",
       R"({"assigned_user_id":9})",
       "{}"},
      {"assign_driver none",
       [](auto& c) { return ok(c.assign_driver(42, std::nullopt)); },
       "POST",
       "/api/v1/service-requests/42/assign",
       R"({"assigned_user_id":null})",
       "{}"},
      {"send_fulfillment_link",
       [](auto& c) { return ok(c.send_fulfillment_link(42, " d@x.pl ", std::string("\u00a0 Jan Kowalski \n"))); },
       "POST",
       "/api/v1/service-requests/42/fulfillment-link",
       R"({"email":" d@x.pl ","name":"Jan Kowalski"})",
       R"({"email":"d@x.pl","url":"https://x/f/1"})"},
      {"send_fulfillment_link blank name",
       [](auto& c) { return ok(c.send_fulfillment_link(42, "d@x.pl", std::string(" \t"))); },
       "POST",
       "/api/v1/service-requests/42/fulfillment-link",
       R"({"email":"d@x.pl"})",
       R"({"email":"d@x.pl","url":"https://x/f/1"})"},
      {"send_fulfillment_link no name",
       [](auto& c) { return ok(c.send_fulfillment_link(42, "d@x.pl", std::nullopt)); },
       "POST",
       "/api/v1/service-requests/42/fulfillment-link",
       R"({"email":"d@x.pl"})",
       R"({"email":"d@x.pl","url":"https://x/f/1"})"},
      {"revoke_fulfillment_link",
       [](auto& c) { return ok(c.revoke_fulfillment_link(42)); },
       "POST",
       "/api/v1/service-requests/42/fulfillment-link/revoke",
       std::nullopt,
       "{}"},
      {"provider_history_raw",
       [](auto& c) { return ok(c.provider_history_raw()); },
       "GET",
       "/api/v1/service-requests/provider-history",
       std::nullopt,
       R"({"orders":[]})"},
      {"offer_create",
       [offer](auto& c) { return ok(c.offer_create(offer)); },
       "POST",
       "/api/v1/offers",
       R"({"approx_fulfillment_at":"2025-03-01T10:00:00Z","assistance_request_id":42})",
       R"({"id":1,"assistance_request_id":42})"},
      {"route_slots_mine",
       [](auto& c) { return ok(c.route_slots_mine(std::nullopt)); },
       "GET",
       "/api/v1/route-slots/mine",
       std::nullopt,
       "[]"},
      {"route_slots_mine empty",
       [](auto& c) { return ok(c.route_slots_mine(std::string())); },
       "GET",
       "/api/v1/route-slots/mine",
       std::nullopt,
       "[]"},
      {"route_slots_mine status",
       [](auto& c) { return ok(c.route_slots_mine(std::string("open & full"))); },
       "GET",
       "/api/v1/route-slots/mine?status=open%20%26%20full",
       std::nullopt,
       R"([{"id":1}])"},
      {"route_slot_create",
       [slot](auto& c) { return ok(c.route_slot_create(slot)); },
       "POST",
       "/api/v1/route-slots",
       R"({"commodity":"heating_oil","dest_label":"Warszawa","dest_lat":52.23,"dest_lng":21.01,)"
       R"("free_qty":5000.0,"free_stops":3,"origin_label":"Radom","origin_lat":51.4,"origin_lng":21.15,)"
       R"("packaging":"bulk","qty_unit":"l","travel_date":"2025-03-02"})",
       R"({"id":5})"},
      {"route_slot_patch",
       [](auto& c) { return ok(c.route_slot_patch(5, "full")); },
       "PATCH",
       "/api/v1/route-slots/5",
       R"({"action":"full"})",
       R"({"id":5,"status":"full"})"},
      {"cluster_get",
       [](auto& c) { return ok(c.cluster_get(8)); },
       "GET",
       "/api/v1/delivery-clusters/8",
       std::nullopt,
       R"({"id":8})"},
      {"cluster_offers_create",
       [cluster_offer](auto& c) { return ok(c.cluster_offers_create(8, cluster_offer)); },
       "POST",
       "/api/v1/delivery-clusters/8/offers",
       R"({"approx_fulfillment_at":"2025-03-03","drop_fee_gross":50.0,"unit_price_gross":4.5})",
       R"({"created":3})"},
      {"provider_addresses",
       [](auto& c) { return ok(c.provider_addresses()); },
       "GET",
       "/api/v1/provider/addresses",
       std::nullopt,
       "[]"},
      {"online_status_get",
       [](auto& c) { return ok(c.online_status_get()); },
       "GET",
       "/api/v1/provider/online-status",
       std::nullopt,
       R"({"is_online":true})"},
      {"online_status_set",
       [](auto& c) { return ok(c.online_status_set(true)); },
       "PUT",
       "/api/v1/provider/online-status",
       R"({"is_online":true})",
       R"({"is_online":true})"},
      {"online_status_set off",
       [](auto& c) { return ok(c.online_status_set(false)); },
       "PUT",
       "/api/v1/provider/online-status",
       R"({"is_online":false})",
       R"({"is_online":false})"},
      {"payment_preferences_get",
       [](auto& c) { return ok(c.payment_preferences_get()); },
       "GET",
       "/api/v1/provider/payment-preferences",
       std::nullopt,
       "{}"},
      {"payment_preferences_set",
       [prefs](auto& c) { return ok(c.payment_preferences_set(prefs)); },
       "PATCH",
       "/api/v1/provider/payment-preferences",
       R"({"accept_cash":false})",
       "{}"},
      {"driver_contacts",
       [](auto& c) { return ok(c.driver_contacts()); },
       "GET",
       "/api/v1/provider/driver-contacts",
       std::nullopt,
       "[]"},
      {"create_driver_contact",
       [](auto& c) { return ok(c.create_driver_contact("Jan", "j@x.pl")); },
       "POST",
       "/api/v1/provider/driver-contacts",
       R"({"email":"j@x.pl","name":"Jan"})",
       R"({"id":3,"email":"j@x.pl"})"},
      {"update_driver_contact",
       [](auto& c) { return ok(c.update_driver_contact(3, " Jan ", "j@x.pl")); },
       "PUT",
       "/api/v1/provider/driver-contacts/3",
       R"({"email":"j@x.pl","name":" Jan "})",
       R"({"id":3,"email":"j@x.pl"})"},
      {"delete_driver_contact",
       [](auto& c) { return ok(c.delete_driver_contact(3)); },
       "DELETE",
       "/api/v1/provider/driver-contacts/3",
       std::nullopt,
       "{}"},
      {"employees", [](auto& c) { return ok(c.employees()); }, "GET", "/api/v1/provider/employees", std::nullopt, "[]"},
      {"specializations",
       [](auto& c) { return ok(c.specializations()); },
       "GET",
       "/api/v1/provider/specializations",
       std::nullopt,
       "{}"},
  };
}

// Each test gets its own fake, shared with the state that make_state builds; its log of sent
// requests keeps growing over every call in one test.
class EndpointTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
};

TEST_F(EndpointTest, EveryEndpointSendsItsMethodPathAndBody) {
  // The exact header list, in order: the user type, the language "pl" that make_state sets by
  // default, the JSON content type, and a bearer token built from the id token "tok-1".
  const net::Headers provider_headers = {{"X-User-Type", "provider"},
                                         {"X-User-Language", "pl"},
                                         {"Content-Type", "application/json"},
                                         {"Authorization", "Bearer tok-1"}};
  // The base ends in "/", while the expected URL joins base and path with a single slash, so the
  // client must drop the trailing one.
  auto state = make_state(http, "https://api.example.pl/");
  const api::ApiClient client(state);
  for (const auto& c : endpoint_cases()) {
    SCOPED_TRACE(c.name);
    // One scripted 200 per row, so each call reads the row's own reply rather than the fake's "{}"
    // fallback.
    http->push(200, c.reply);
    const auto failure = c.call(client);
    // The streamed message is built only when the expectation fails, which is when failure holds
    // an error, so display() is never reached on an empty optional.
    EXPECT_FALSE(failure) << failure->display();
    // back() takes the latest request; that each call sends exactly one request is checked after
    // the loop, against the row count.
    const auto sent = http->sent().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, "https://api.example.pl" + c.path);
    // Compares optionals, so a row with no body fails if the request carries even an empty body.
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.headers, provider_headers);
  }
  // The counts match only if every call sent exactly one request, with no retries.
  EXPECT_EQ(http->sent().size(), endpoint_cases().size());
}

// The expected record names are matched against the reader's own error text, so this fixes both
// which record each call reads and the wording and position of the reader's type error.
TEST_F(EndpointTest, EveryEndpointReadsItsOwnReplyRecord) {
  // The record each call reads its 2xx reply into: "[X]" a list of X, "X" one
  // X, "" an untyped value. A reply of 5 (or [5] for a list) names it.
  const std::map<std::string, std::string> records = {
      {"me", "MeUser"},
      {"update_me", ""},
      {"service_requests", "[ServiceRequestShort]"},
      {"service_request", "ServiceRequestDetails"},
      {"assign_driver", ""},
      {"assign_driver none", ""},
      {"send_fulfillment_link", "FulfillmentLinkResult"},
      {"send_fulfillment_link blank name", "FulfillmentLinkResult"},
      {"send_fulfillment_link no name", "FulfillmentLinkResult"},
      {"revoke_fulfillment_link", "RevokeFulfillmentLinkResult"},
      {"provider_history_raw", ""},
      {"offer_create", "OfferItem"},
      {"route_slots_mine", "[RouteSlot]"},
      {"route_slots_mine empty", "[RouteSlot]"},
      {"route_slots_mine status", "[RouteSlot]"},
      {"route_slot_create", "RouteSlot"},
      {"route_slot_patch", "RouteSlot"},
      {"cluster_get", "DeliveryClusterSummary"},
      {"cluster_offers_create", ""},
      {"provider_addresses", "[ProviderAddress]"},
      {"online_status_get", "ProviderOnlineStatus"},
      {"online_status_set", "ProviderOnlineStatus"},
      {"online_status_set off", "ProviderOnlineStatus"},
      {"payment_preferences_get", "PaymentPreferences"},
      {"payment_preferences_set", "PaymentPreferences"},
      {"driver_contacts", "[DriverContact]"},
      {"create_driver_contact", "DriverContact"},
      {"update_driver_contact", "DriverContact"},
      {"delete_driver_contact", ""},
      {"employees", "[UserShort]"},
      {"specializations", "ProviderSpecialization"},
  };
  auto state = make_state(http, "https://api.example.pl");
  const api::ApiClient client(state);
  const auto cases = endpoint_cases();
  // Catches rows added to endpoint_cases without an entry in this map.
  EXPECT_EQ(records.size(), cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto it = records.find(c.name);
    ASSERT_NE(it, records.end());
    const std::string& record = it->second;
    // A record is a list when it starts with '['; an empty record means an untyped reply.
    const bool list = !record.empty() && record.front() == '[';
    http->push(200, list ? "[5]" : "5");
    const auto failure = c.call(client);
    // An untyped call takes 5 as a valid JSON value, so it must succeed.
    if (record.empty()) {
      EXPECT_FALSE(failure) << failure->display();
      continue;
    }
    ASSERT_TRUE(failure);
    // Strips the brackets: "[RouteSlot]" has 11 characters, and substr(1, 9) gives "RouteSlot".
    const std::string name = list ? record.substr(1, record.size() - 2) : record;
    // In "5" the bad value sits at column 1; in "[5]" the element sits at column 2, so a list
    // fails on its first element rather than on the outer array.
    EXPECT_EQ(*failure,
              AppError::msg("invalid type: integer `5`, expected struct " + name + " at line 1 column " +
                            (list ? "2" : "1")));
  }
}

// Without an id token, make_state stores no session.
TEST_F(EndpointTest, EveryEndpointNeedsASession) {
  auto state = make_state(http, "https://api.example.pl", std::nullopt);
  const api::ApiClient client(state);
  for (const auto& c : endpoint_cases()) {
    SCOPED_TRACE(c.name);
    // Every call must fail as unauthorized. Nothing was pushed, so any request that did go out
    // would have been answered by the fallback and logged.
    EXPECT_EQ(c.call(client), AppError::unauthorized());
  }
  // No request at all, so the session check comes before sending.
  EXPECT_TRUE(http->sent().empty());
}

TEST_F(EndpointTest, RepliesAreReadIntoTheirRecords) {
  auto state = make_state(http, "http://h");
  const api::ApiClient client(state);

  // Extra fields, here a nested unknown object, are ignored by the reader.
  http->push(200, R"({"id":7,"type":"provider","service_radius_km":37.5,"unknown":{"x":[1]}})");
  auto me = run(client.me());
  ASSERT_TRUE(me);
  EXPECT_EQ(me->id, 7u);
  EXPECT_EQ(me->service_radius_km, 37.5);

  // A reply that does not fit fails with the reader's message and position.
  http->push(200, R"({"type":"provider"})");
  auto missing = run(client.me());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::msg("missing field `id` at line 1 column 19"));

  // The second element has a string id, and that one bad element fails the whole list, unlike the
  // lenient fallback read by offers_mine.
  http->push(200, R"([{"id":1,"email":"a"},{"id":"2","email":"b"}])");
  auto contacts = run(client.driver_contacts());
  ASSERT_FALSE(contacts);
  EXPECT_EQ(contacts.error().kind(), Kind::Other);

  // An empty body is not JSON, so even an untyped reply such as the one delete_driver_contact
  // reads fails.
  http->push(200, "");
  auto empty = run(client.delete_driver_contact(3));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), Kind::Other);

  // A 404 maps to not_found whatever the body says.
  http->push(404, R"({"error":"gone"})");
  auto gone = run(client.service_request(1));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), AppError::not_found());
}

// offers_mine returns a plain list, not a Result. When the filtered call fails or its reply does
// not read, it asks the unfiltered path once; when that also fails, it yields an empty list.
TEST_F(EndpointTest, OffersFallBackToTheUnfilteredListOnce) {
  auto state = make_state(http, "http://h");
  const api::ApiClient client(state);

  // The filtered list reads: one call, its list (also when empty).
  http->push(200, "[]");
  EXPECT_TRUE(run(client.offers_mine()).empty());
  // A readable filtered reply is not followed by a fallback request.
  ASSERT_EQ(http->sent().size(), 1u);
  EXPECT_EQ(http->sent()[0].url, "http://h/api/v1/offers?status=pending,accepted");

  struct Case {
    const char* name;
    std::uint16_t first_status;
    std::string first_body;
    std::uint16_t second_status;
    std::string second_body;
    std::vector<std::uint64_t> request_ids;
  };
  // In the first case the unreadable entries of the second reply are dropped (the object with a
  // string id, the bare 7 and the null), while the six-element array is accepted and yields 8. In
  // the second case a 200 whose entries lack assistance_request_id counts as a failure and
  // triggers the fallback. The last two cases give empty lists because the second call fails or
  // returns an object.
  const std::vector<Case> cases = {
      {"500 then lenient list",
       500,
       "{}",
       200,
       R"([{"id":1,"assistance_request_id":5},{"id":"x","assistance_request_id":6},7,null,[2,8,null,null,null,null]])",
       {5, 8}},
      {"unreadable then strict", 200, R"([{"id":1}])", 200, R"([{"id":1,"assistance_request_id":9}])", {9}},
      {"second fails", 500, "", 503, R"([{"id":1,"assistance_request_id":9}])", {}},
      {"second not a list", 401, "", 200, R"({"offers":[]})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake's log spans all the cases, so each case counts its requests from here.
    const auto before = http->sent().size();
    http->push(c.first_status, c.first_body);
    http->push(c.second_status, c.second_body);
    const auto offers = run(client.offers_mine());
    std::vector<std::uint64_t> ids;
    for (const auto& o : offers) ids.push_back(o.assistance_request_id);
    EXPECT_EQ(ids, c.request_ids);
    const auto sent = http->sent();
    // Exactly two requests per case: the fallback runs once and is not repeated.
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before].url, "http://h/api/v1/offers?status=pending,accepted");
    EXPECT_EQ(sent[before + 1].url, "http://h/api/v1/offers");
  }

  // A transport failure of the second call gives an empty list too.
  http->push_error(AppError::network("reset"));
  http->push_error(AppError::network("reset"));
  EXPECT_TRUE(run(client.offers_mine()).empty());
}

// firebase_config is sent outside the /api/v1 tree and carries no headers.
TEST_F(EndpointTest, FirebaseConfigGoesWithoutHeadersOfItsOwn) {
  // Both trailing slashes of the base are dropped; the expected URL has a single slash before
  // firebase-config.
  auto state = make_state(http, "https://api.example.pl//");
  const api::ApiClient client(state);

  http->push(200, R"({"apiKey":"k-1","authDomain":"x.firebaseapp.com"})");
  auto config = run(client.firebase_config());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->apiKey, "k-1");
  const auto sent = http->sent().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.url, "https://api.example.pl/firebase-config");
  // No session, language or content-type header, even though a session exists.
  EXPECT_TRUE(sent.headers.empty());
  EXPECT_FALSE(sent.body.has_value());

  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<AppError> error;  // none: success
  };
  // An empty apiKey is rejected with a message of its own, while a single space passes untrimmed.
  // A missing key gives the reader's error at column 18, the closing brace of the 18-character
  // body. Statuses 401 and 500 map to unauthorized and to a server error that carries the body
  // text.
  const std::vector<Case> cases = {
      {200, R"({"apiKey":""})", AppError::msg("Pusty apiKey z /firebase-config — ustaw FIREBASE_API_KEY na serwerze.")},
      {200, R"({"apiKey":" "})", std::nullopt},
      {200, R"({"authDomain":"x"})", AppError::msg("missing field `apiKey` at line 1 column 18")},
      {401, R"({"error":"no"})", AppError::unauthorized()},
      {500, "down", AppError::server("down")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    http->push(c.status, c.body);
    auto r = run(client.firebase_config());
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r);
    }
  }
  // A transport error is passed back unchanged.
  http->push_error(AppError::network("connect: Connection refused"));
  EXPECT_EQ(run(client.firebase_config()).error(), AppError::network("connect: Connection refused"));

  // Works signed out, and a 401 is never renewed here.
  auto signed_out = make_state(http, "https://api.example.pl", std::nullopt);
  const auto before = http->sent().size();
  http->push(401, "");
  EXPECT_FALSE(run(api::ApiClient(signed_out).firebase_config()));
  EXPECT_EQ(http->sent().size(), before + 1);
}

// forgot_password sends only two headers, with no token even when signed in, and succeeds on 200
// or 204 without reading the body.
TEST_F(EndpointTest, ForgotPasswordUsesTwoHeadersAndIgnoresTheBody) {
  // The language here is "EN", while the header expected below is "en", so the client lower-cases
  // it.
  auto state = make_state(http, "https://api.example.pl/", "tok-1", "EN");
  const api::ApiClient client(state);

  for (const std::uint16_t status : {200, 204}) {
    http->push(status, "");
    EXPECT_TRUE(run(client.forgot_password("a@b.pl")));
  }
  // back() is the request from the 204 round.
  const auto sent = http->sent().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://api.example.pl/api/v1/auth/forgot-password");
  EXPECT_EQ(sent.headers, (net::Headers{{"Content-Type", "application/json"}, {"X-User-Language", "en"}}));
  EXPECT_EQ(sent.body, R"({"email":"a@b.pl"})");

  http->push(404, R"({"error":"unknown e-mail"})");
  EXPECT_EQ(run(client.forgot_password("a@b.pl")).error(), AppError::not_found());
  http->push(401, "");
  EXPECT_EQ(run(client.forgot_password("a@b.pl")).error(), AppError::unauthorized());

  // Signed out, the call still goes out, and a body that is not JSON still counts as success.
  auto signed_out = make_state(http, "https://api.example.pl", std::nullopt);
  http->push(200, "not json");
  EXPECT_TRUE(run(api::ApiClient(signed_out).forgot_password("a@b.pl")));
  // The language comes from make_state's default, "pl".
  EXPECT_EQ(header(http->sent().back(), "X-User-Language"), "pl");
}

}  // namespace
