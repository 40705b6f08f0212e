// ApiClient through the real HTTP client against the loopback fake
// marketplace.
#include <algorithm>

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "api/client.h"
#include "build_config.h"
#include "fake_http.h"
#include "fake_marketplace.h"
#include "net/client.h"

namespace {

using apitest::run;
using Kind = AppError::Kind;

// Names in received order, so the test can check that our four headers come in sequence.
std::vector<std::string> header_names(const fake::RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(h.name);
  return names;
}

bool has_header(const fake::RecordedRequest& r, std::string_view name) { return r.header(name).has_value(); }

// The real HTTP client runs on a one-thread pool against a loopback fake; the base gets a trailing
// slash, and the token is one the fake issued, so it passes the fake's check.
class ApiEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = net::make_http_client(pool.get_executor());
    ASSERT_TRUE(client) << client.error().display();
    http = *client;
    token = market.issue_id_token("provider@example.com");
    ASSERT_FALSE(token.empty());
    state = apitest::make_state(http, market.base_url() + "/", token);
  }
  // The hook is cleared before the pool is joined, so no renewal installed by a test outlives it.
  void TearDown() override {
    api::set_token_refresher({});
    pool.join();
  }

  // The pool is declared before the client that uses its executor, so it is destroyed after it.
  boost::asio::thread_pool pool{1};
  fake::Marketplace market;
  std::shared_ptr<net::HttpClient> http;
  std::string token;
  config::SharedState state;
};

TEST_F(ApiEndToEnd, ProfileCallCarriesTheProviderHeadersInOrder) {
  auto me = run(api::ApiClient(state).me());
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->id, 101u);
  EXPECT_EQ(me->type, "provider");

  const auto recorded = market.requests_to("GET", "/api/v1/me");
  ASSERT_EQ(recorded.size(), 1u);
  auto names = header_names(recorded[0]);
  const std::vector<std::string> ours = {"X-User-Type", "X-User-Language", "Content-Type", "Authorization"};
  // Other headers such as User-Agent may come before ours; from X-User-Type on, the next four
  // names must be exactly ours, in order.
  auto first = std::find(names.begin(), names.end(), "X-User-Type");
  ASSERT_NE(first, names.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 4), ours);
  EXPECT_EQ(recorded[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(recorded[0].header("X-User-Language"), "pl");
  EXPECT_EQ(recorded[0].header("User-Agent"), BRV_USER_AGENT);
}

// Revoking makes the fake refuse the current token; the hook fetches a fresh one, and the PUT is
// sent twice with the same body but a different Authorization.
TEST_F(ApiEndToEnd, ExpiredTokenIsRenewedOnceAndTheCallResent) {
  int renewals = 0;
  api::set_token_refresher([&](config::SharedState s) -> api::Task<Status> {
    ++renewals;
    const std::string fresh = market.issue_id_token("provider@example.com");
    s->token.write([&](config::TokenSlot& slot) { slot.token->id_token = fresh; });
    co_return error::ok_status();
  });
  market.revoke_id_tokens();
  auto status = run(api::ApiClient(state).online_status_set(true));
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_TRUE(status->is_online);
  EXPECT_EQ(renewals, 1);
  const auto puts = market.requests_to("PUT", "/api/v1/provider/online-status");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].body, R"({"is_online":true})");
  EXPECT_EQ(puts[1].body, puts[0].body);
  EXPECT_NE(puts[1].header("Authorization"), puts[0].header("Authorization"));
}

// With no hook, the revoked token gives Unauthorized after one request.
TEST_F(ApiEndToEnd, UnrenewedRevokedTokenEndsUnauthorized) {
  market.revoke_id_tokens();
  auto me = run(api::ApiClient(state).me());
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind(), Kind::Unauthorized);
  EXPECT_EQ(market.count("GET", "/api/v1/me"), 1u);
}

TEST_F(ApiEndToEnd, FixtureRepliesReadIntoTheirRecords) {
  const api::ApiClient client(state);
  api::models::ListQuery q;
  q.lat = 52.2297;
  q.lng = 21.0122;
  q.max_distance = 50;
  auto list = run(client.service_requests(q));
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_FALSE(list->empty());
  // The query puts lat, lng and max_distance in that order and appends status=PENDING.
  EXPECT_EQ(market.requests_to("GET", "/api/v1/service-requests").back().target,
            "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=50&status=PENDING");

  // The detail call uses the first listed id, so the list and detail fixtures must agree.
  auto detail = run(client.service_request(list->front().id));
  ASSERT_TRUE(detail) << detail.error().display();
  EXPECT_EQ(detail->id, list->front().id);

  auto addresses = run(client.provider_addresses());
  ASSERT_TRUE(addresses) << addresses.error().display();
  EXPECT_FALSE(addresses->empty());

  auto contacts = run(client.driver_contacts());
  ASSERT_TRUE(contacts) << contacts.error().display();
  EXPECT_FALSE(contacts->empty());

  auto slots = run(client.route_slots_mine(std::nullopt));
  ASSERT_TRUE(slots) << slots.error().display();
  EXPECT_FALSE(slots->empty());

  auto cluster = run(client.cluster_get(71));
  ASSERT_TRUE(cluster) << cluster.error().display();
  EXPECT_EQ(cluster->id, 71u);

  EXPECT_TRUE(run(client.employees()));
  EXPECT_TRUE(run(client.specializations()));
  EXPECT_TRUE(run(client.payment_preferences_get()));
  EXPECT_TRUE(run(client.online_status_get()));
  EXPECT_TRUE(run(client.provider_history_raw()));
  // offers_mine yields a plain collection rather than a result, so it is checked for emptiness
  // directly.
  EXPECT_FALSE(run(client.offers_mine()).empty());
}

// A POST without a body still sends Content-Type, with Content-Length 0.
TEST_F(ApiEndToEnd, RevokeSendsNoBodyButTheContentType) {
  auto result = run(api::ApiClient(state).revoke_fulfillment_link(1201));
  ASSERT_TRUE(result) << result.error().display();
  const auto recorded = market.requests_to("POST", "/api/v1/service-requests/1201/fulfillment-link/revoke");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].body, "");
  EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
  EXPECT_EQ(recorded[0].header("Content-Length"), "0");
}

// Only the filtered target is scripted to fail; the client then asks for all offers, and the list
// comes from that second call.
TEST_F(ApiEndToEnd, OffersFallBackAfterAFailedFilteredCall) {
  market.script("GET", "/api/v1/offers?status=pending,accepted", {fake::Reply::json(500, R"({"error":"x"})")});
  const auto offers = run(api::ApiClient(state).offers_mine());
  EXPECT_FALSE(offers.empty());
  const auto recorded = market.requests_to("GET", "/api/v1/offers");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].target, "/api/v1/offers?status=pending,accepted");
  EXPECT_EQ(recorded[1].target, "/api/v1/offers");
}

// The identity config and password reset carry none of the session headers; the reset body holds
// only the email.
TEST_F(ApiEndToEnd, IdentityConfigAndPasswordResetGoWithoutTheSession) {
  auto config = run(api::ApiClient(state).firebase_config());
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->apiKey, market.api_key());
  const auto fetched = market.requests_to("GET", "/firebase-config");
  ASSERT_EQ(fetched.size(), 1u);
  for (const char* name : {"Authorization", "X-User-Type", "X-User-Language", "Content-Type"})
    EXPECT_FALSE(has_header(fetched[0], name)) << name;

  market.script("POST", "/api/v1/auth/forgot-password", {fake::Reply::json(204, std::string())});
  EXPECT_TRUE(run(api::ApiClient(state).forgot_password("provider@example.com")));
  const auto reset = market.requests_to("POST", "/api/v1/auth/forgot-password");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_FALSE(has_header(reset[0], "Authorization"));
  EXPECT_FALSE(has_header(reset[0], "X-User-Type"));
  EXPECT_EQ(reset[0].body, R"({"email":"provider@example.com"})");
}

// The scripted replies are used in order: the first call meets the drop, the second the HTML 502,
// which is kept whole because it is under 200 characters.
TEST_F(ApiEndToEnd, ServerFailuresMapToErrors) {
  // The first call of a fresh client opens a fresh connection, which the
  // server drops without a reply: a network error, not retried.
  market.script("GET",
                "/api/v1/provider/employees",
                {fake::Reply::drop(), fake::Reply::text(502, "<html><body>Bad gateway</body></html>", "text/html")});
  auto dropped = run(api::ApiClient(state).employees());
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind(), Kind::Network);
  EXPECT_EQ(market.count("GET", "/api/v1/provider/employees"), 1u);

  auto bad_gateway = run(api::ApiClient(state).employees());
  ASSERT_FALSE(bad_gateway);
  EXPECT_EQ(bad_gateway.error(), AppError::server("<html><body>Bad gateway</body></html>"));
  EXPECT_EQ(market.count("GET", "/api/v1/provider/employees"), 2u);
}

}  // namespace

namespace {

TEST(ApiEndToEndTls, CallsGoOverVerifiedTls) {
  fake::Options options;
  options.tls = true;
  fake::Marketplace market(options);
  boost::asio::thread_pool pool{1};
  net::ClientOptions client_options;
  // The fake's CA is trusted in addition to the system store, so certificate checks stay on.
  client_options.extra_ca_pem.push_back(market.ca_pem());
  auto http = net::make_http_client(pool.get_executor(), client_options);
  ASSERT_TRUE(http) << http.error().display();

  auto state = apitest::make_state(*http, market.base_url(), market.issue_id_token("provider@example.com"));
  auto me = apitest::run(api::ApiClient(state).me());
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->id, 101u);
  ASSERT_EQ(market.requests_to("GET", "/api/v1/me").size(), 1u);
  EXPECT_TRUE(market.requests_to("GET", "/api/v1/me")[0].tls);

  // Without the test CA the server is not trusted: nothing is read.
  auto untrusted = net::make_http_client(pool.get_executor());
  ASSERT_TRUE(untrusted);
  auto state2 = apitest::make_state(*untrusted, market.base_url(), "tok");
  auto refused = apitest::run(api::ApiClient(state2).me());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Network);
  pool.join();
}

// An empty base, text that is not a URL and an ftp URL all fail as Network errors before any
// exchange.
TEST(ApiEndToEndUrl, UnusableBaseUrlFailsAsNetwork) {
  boost::asio::thread_pool pool{1};
  auto http = net::make_http_client(pool.get_executor());
  ASSERT_TRUE(http);
  for (const char* base : {"", "not a url", "ftp://127.0.0.1:1"}) {
    auto state = apitest::make_state(*http, base, "tok");
    auto me = apitest::run(api::ApiClient(state).me());
    ASSERT_FALSE(me) << base;
    EXPECT_EQ(me.error().kind(), AppError::Kind::Network) << base;
  }
  pool.join();
}

}  // namespace
