// Proves that the fake marketplace does what tests rely on: scripting,
// recording, the fixture-backed services, TLS with the run-time CA, and the
// live feed; and the program as a user starts it. Uses a plain Beast client
// so that it depends on nothing else.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "backend.h"
#include "fake_marketplace.h"
#include "support/cases.h"
#include "support/temp_dir.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using fake::Header;
using fake::Marketplace;
using fake::Reply;
using nlohmann::json;

// A client-side copy of one HTTP response, with header names as the server sent them, so tests can
// inspect status, headers and body after the stream is gone.
struct Response {
  int status = 0;
  std::vector<Header> headers;
  std::string body;
  // Parses without exceptions: a body that is not JSON yields a discarded value instead of
  // throwing, which the catalogue test checks with is_discarded().
  json as_json() const { return json::parse(body, nullptr, false); }
  // Returns the first header whose name matches case-insensitively, or an empty string when none
  // does, so a missing header never equals an expected non-empty value.
  std::string header(std::string_view name) const {
    for (const auto& h : headers)
      if (fake::detail::iequals(h.name, name)) return h.value;
    return {};
  }
};

// Builds an HTTP/1.1 request (version 11) with Host set first and the given headers after it in
// order; for a POST with a body, prepare_payload then adds Content-Length after them, the order
// the recording test expects.
http::request<http::string_body> make_request(const std::string& method, const std::string& target,
                                              const std::vector<Header>& headers, const std::string& body) {
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  for (const auto& h : headers) req.insert(h.name, h.value);
  req.body() = body;
  req.prepare_payload();
  return req;
}

// Writes one request and reads one response on any synchronous stream, plain TCP or TLS. The read
// stops at the framing the response declares, so a raw reply must carry a correct Content-Length
// for its body to come back whole.
template <class Stream>
Response round_trip(Stream& stream, const http::request<http::string_body>& req) {
  http::write(stream, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(stream, buf, res);
  Response out{static_cast<int>(res.result_int()), {}, res.body()};
  for (const auto& f : res) out.headers.push_back({std::string(f.name_string()), std::string(f.value())});
  return out;
}

// Opens a new TCP connection per call on a private io_context and closes it on return, so every
// call counts as one more accepted connection on the server.
Response call(std::uint16_t port, const std::string& method, const std::string& target,
              const std::vector<Header>& headers = {}, const std::string& body = "") {
  asio::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect({asio::ip::address_v4::loopback(), port});
  return round_trip(sock, make_request(method, target, headers, body));
}

Response call(const Marketplace& m, const std::string& method, const std::string& target,
              const std::vector<Header>& headers = {}, const std::string& body = "") {
  return call(m.port(), method, target, headers, body);
}

// (GCC 12 warns on partly designated initializers, so options are built here.)
fake::Options tls_options(bool wrong_host = false) {
  fake::Options o;
  o.tls = true;
  o.tls_wrong_host = wrong_host;
  return o;
}

// A header list holding only the bearer authorization that marketplace paths check.
std::vector<Header> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// ---------------------------------------------------------------------------

TEST(FakeMarketplaceScripting, QueuedRepliesComeFirstThenTheFixtureResumes) {
  Marketplace m;
  const std::string token = m.issue_id_token("provider@example.com");
  ASSERT_FALSE(token.empty());
  // Two queued replies: the first call takes the 401, the second the {"id":1} body; only then does
  // normal handling answer.
  m.script("GET", "/api/v1/me", {Reply::json(401, R"({"error":"expired"})"), Reply::json(200, R"({"id":1})")});

  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer(token)).status, 401);
  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer(token)).body, R"({"id":1})");
  // With the queue used up, the fixture's /me for the provider answers with id 101, and the server
  // adds application/json because the reply sets no Content-Type.
  const Response third = call(m, "GET", "/api/v1/me", bearer(token));
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.as_json()["id"], 101);
  EXPECT_EQ(third.header("Content-Type"), "application/json");
}

TEST(FakeMarketplaceScripting, ExactTargetBeatsPathAndStickyRepliesRepeat) {
  Marketplace m;
  m.set_accept_any_token(true);
  // This key holds '?', so it matches only this exact target; the sticky reply's key has none, so
  // it matches any target whose part before '?' is /api/v1/offers.
  m.script("GET", "/api/v1/offers?status=pending,accepted", {Reply::json(500, R"({"error":"boom"})")});
  m.set_reply("GET", "/api/v1/offers", Reply::text(503, "busy"));

  EXPECT_EQ(call(m, "GET", "/api/v1/offers?status=pending,accepted").status, 500);
  // The queue is used up; the sticky path reply now serves both targets.
  EXPECT_EQ(call(m, "GET", "/api/v1/offers?status=pending,accepted").status, 503);
  const Response plain = call(m, "GET", "/api/v1/offers");
  EXPECT_EQ(plain.status, 503);
  EXPECT_EQ(plain.body, "busy");
  EXPECT_EQ(plain.header("Content-Type"), "text/plain; charset=utf-8");

  // clear_scripts removes the sticky reply too, so the fixture's three offers come back.
  m.clear_scripts();
  EXPECT_EQ(call(m, "GET", "/api/v1/offers").as_json().size(), 3u);
}

TEST(FakeMarketplaceScripting, ReplyHeadersAndRawBytesGoOutAsGiven) {
  Marketplace m;
  // The Beast client does not follow redirects, so Location is read back exactly as sent and port
  // 1 is never contacted.
  m.script("GET", "/moved", {Reply::make(302, {{"Location", "http://127.0.0.1:1/elsewhere"}, {"X-Trace", "a"}}, "")});
  // Raw bytes skip formatting; their Content-Length of 3 covers exactly the three body bytes, so
  // round_trip returns them unchanged.
  m.script("GET", "/raw", {Reply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\xff\xfe!")});

  const Response moved = call(m, "GET", "/moved");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.header("Location"), "http://127.0.0.1:1/elsewhere");
  EXPECT_EQ(moved.header("X-Trace"), "a");
  EXPECT_EQ(call(m, "GET", "/raw").body, "\xff\xfe!");
}

TEST(FakeMarketplaceScripting, HungAndDroppedRequestsAreRecordedAndDoNotBlockOthers) {
  Marketplace m;
  m.script("GET", "/slow", {Reply::hang()});
  m.script("GET", "/gone", {Reply::drop()});

  // One io_context serves both raw sockets; they are used only synchronously, so it never needs to
  // run.
  asio::io_context ioc;
  tcp::socket hung(ioc);
  hung.connect({asio::ip::address_v4::loopback(), m.port()});
  http::write(hung, make_request("GET", "/slow", {}, ""));
  // Waiting here makes /slow seq 1 before anything else is sent, so the recorded order below is
  // fixed: /slow, /firebase-config, /gone.
  ASSERT_TRUE(m.wait_for_requests(1));

  // Another connection is served while the first waits forever.
  EXPECT_EQ(call(m, "GET", "/firebase-config").status, 200);

  tcp::socket dropped(ioc);
  dropped.connect({asio::ip::address_v4::loopback(), m.port()});
  http::write(dropped, make_request("GET", "/gone", {}, ""));
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  beast::error_code ec;
  // The error-code overload is needed: the server closes without answering, so the read ends in an
  // error instead of a response.
  http::read(dropped, buf, res, ec);
  EXPECT_TRUE(ec) << "a dropped request gets no answer";

  // Three requests on three connections: the hung one, the call() in between and the dropped one;
  // the hung socket is still open and is closed only when the server stops.
  const auto paths = m.requests();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].path, "/slow");
  EXPECT_EQ(paths[2].path, "/gone");
  EXPECT_EQ(m.connection_count(), 3u);
}

TEST(FakeMarketplaceRecording, KeepsMethodTargetHeadersInOrderAndBody) {
  Marketplace m;
  m.set_accept_any_token(true);
  // The query repeats x: a%26b decodes to a&b and c%20d to c d, and since the last occurrence
  // wins, query_param yields c d.
  call(m,
       "POST",
       "/api/v1/provider/driver-contacts?x=a%26b&x=c%20d",
       {{"X-User-Type", "provider"},
        {"X-User-Language", "pl"},
        {"Content-Type", "application/json"},
        {"Authorization", "Bearer t"}},
       R"({"name":"Jan","email":"jan@example.com"})");

  // requests_to compares the path with the query stripped, so the long target still matches.
  const auto all = m.requests_to("POST", "/api/v1/provider/driver-contacts");
  ASSERT_EQ(all.size(), 1u);
  const auto& r = all[0];
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.target, "/api/v1/provider/driver-contacts?x=a%26b&x=c%20d");
  EXPECT_EQ(r.query, "x=a%26b&x=c%20d");
  EXPECT_EQ(r.query_param("x"), "c d");
  EXPECT_EQ(r.body, R"({"name":"Jan","email":"jan@example.com"})");
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(h.name);
  // Host comes first because make_request sets it before the given headers, and Content-Length
  // last because prepare_payload adds it after them.
  const std::vector<std::string> expected = {
      "Host", "X-User-Type", "X-User-Language", "Content-Type", "Authorization", "Content-Length"};
  EXPECT_EQ(names, expected);
  // Lookup ignores case: lower-case authorization finds the Authorization header.
  EXPECT_EQ(r.header("authorization"), "Bearer t");
  EXPECT_FALSE(r.tls);

  m.clear_requests();
  EXPECT_EQ(m.request_count(), 0u);
}

// ---- identity service ------------------------------------------------------

TEST(FakeMarketplaceIdentity, PasswordSignInIssuesTokensTheMarketplaceAccepts) {
  Marketplace m;
  // The key is fetched as a client does, from /firebase-config, which needs no token.
  const std::string key = call(m, "GET", "/firebase-config").as_json()["apiKey"];
  EXPECT_EQ(key, m.api_key());
  const Response r = call(m,
                          "POST",
                          "/v1/accounts:signInWithPassword?key=" + key,
                          {{"Content-Type", "application/json"}},
                          R"({"email":"provider@example.com","password":"secret123","returnSecureToken":true})");
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.as_json();
  EXPECT_EQ(j["email"], "provider@example.com");
  // expiresIn is a string ("3600" by default), not a number.
  EXPECT_EQ(j["expiresIn"], "3600");
  EXPECT_FALSE(j["localId"].get<std::string>().empty());
  EXPECT_EQ(m.refresh_token_for(j["idToken"]), j["refreshToken"]);

  const Response me = call(m, "GET", "/api/v1/me", bearer(j["idToken"]));
  EXPECT_EQ(me.as_json()["type"], "provider");
  // A token this server never issued is refused just like a missing header.
  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer("forged")).status, 401);
  EXPECT_EQ(call(m, "GET", "/api/v1/me").status, 401);
}

TEST(FakeMarketplaceIdentity, IdentityPathsAnswerUnderTheEmulatorHostPrefix) {
  Marketplace m;
  const std::string key = "?key=" + m.api_key();
  const std::string body = R"({"email":"provider@example.com","password":"secret123","returnSecureToken":true})";
  const Response r = call(m, "POST", "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword" + key, {}, body);
  ASSERT_EQ(r.status, 200) << r.body;
  // The renewal body is a form; its reply names the new token id_token in snake case, unlike the
  // sign-in reply's idToken.
  const Response renewed =
      call(m,
           "POST",
           "/securetoken.googleapis.com/v1/token" + key,
           {{"Content-Type", "application/x-www-form-urlencoded"}},
           "grant_type=refresh_token&refresh_token=" + r.as_json()["refreshToken"].get<std::string>());
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer(renewed.as_json()["id_token"])).status, 200);
  // Each prefix belongs to its own host's paths only.
  EXPECT_EQ(call(m, "POST", "/securetoken.googleapis.com/v1/accounts:signInWithPassword" + key, {}, body).status, 404);
  EXPECT_EQ(call(m, "POST", "/identitytoolkit.googleapis.com/v1/token" + key, {}, "").status, 404);
}

TEST(FakeMarketplaceIdentity, PasswordSignInFailuresUseTheServiceErrorBody) {
  Marketplace m;
  const std::string good = "?key=" + m.api_key();
  // Each case is a query, a JSON body and the error.message expected in the 400 reply; the last
  // case sends correct credentials with another key, so only the key check can fail it.
  struct Case {
    std::string query, body, message;
  } cases[] = {
      {good, R"({"email":"provider@example.com","password":"wrong"})", "INVALID_PASSWORD"},
      {good, R"({"email":"nobody@example.com","password":"secret123"})", "EMAIL_NOT_FOUND"},
      {good, R"({"email":"zablokowany@example.com","password":"secret123"})", "USER_DISABLED"},
      {good, R"({"email":"","password":"x"})", "INVALID_EMAIL"},
      {good, R"({"email":"provider@example.com"})", "MISSING_PASSWORD"},
      {"?key=other",
       R"({"email":"provider@example.com","password":"secret123"})",
       "API key not valid. Please pass a valid API key."},
  };
  for (const auto& c : cases) {
    const Response r = call(m, "POST", "/v1/accounts:signInWithPassword" + c.query, {}, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.as_json()["error"]["message"], c.message) << c.body;
  }
}

TEST(FakeMarketplaceIdentity, RenewalTakesTheFormBodyAndHonoursRevocation) {
  Marketplace m;
  // The refresh token is read before revocation, which drops only ID tokens.
  const std::string id = m.issue_id_token("provider@example.com");
  const std::string refresh = m.refresh_token_for(id);
  m.revoke_id_tokens();
  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer(id)).status, 401);

  // Percent-encodes the refresh token for the form body: letters, digits and -._~ pass through,
  // every other byte becomes %XX in upper-case hex (e.g. '/' 0x2F becomes %2F), so a '+' or '=' in
  // the token is not misread.
  std::string encoded;
  for (unsigned char c : refresh) {
    static const char* hex = "0123456789ABCDEF";
    encoded += std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'
                   ? std::string(1, static_cast<char>(c))
                   : std::string{'%', hex[c >> 4], hex[c & 15]};
  }
  // A lambda, so the same renewal is sent before and after refresh tokens are revoked.
  const auto renew = [&] {
    return call(m,
                "POST",
                "/v1/token?key=" + m.api_key(),
                {{"Content-Type", "application/x-www-form-urlencoded"}},
                "grant_type=refresh_token&refresh_token=" + encoded);
  };
  const Response r = renew();
  ASSERT_EQ(r.status, 200) << r.body;
  // Renewal hands back the refresh token it was given, and the new ID token works although the old
  // one was revoked.
  EXPECT_EQ(r.as_json()["refresh_token"], refresh);
  EXPECT_EQ(r.as_json()["expires_in"], "3600");
  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer(r.as_json()["id_token"])).status, 200);

  m.revoke_refresh_tokens();
  const Response refused = renew();
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.as_json()["error"]["message"], "INVALID_REFRESH_TOKEN");
}

TEST(FakeMarketplaceIdentity, GoogleCodeExchangeChecksPkceAndLeadsToIdpSignIn) {
  Marketplace m;
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // The S256 PKCE challenge: base64url of the SHA-256 digest of the verifier, which the exchange
  // must match from the verifier alone.
  const std::string challenge = fake::detail::base64url(fake::detail::sha256(verifier));
  const Response consent = call(m,
                                "GET",
                                "/o/oauth2/v2/auth?client_id=cid&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555"
                                "&response_type=code&scope=openid%20email&state=st4te&code_challenge=" +
                                    challenge + "&code_challenge_method=S256&prompt=select_account");
  // The consent path answers at once with a 302 to redirect_uri; nothing needs to be clicked.
  ASSERT_EQ(consent.status, 302);
  const std::string location = consent.header("Location");
  // rfind at position 0 is a prefix test: the percent-encoded redirect_uri comes back decoded,
  // followed by state and then code.
  ASSERT_EQ(location.rfind("http://127.0.0.1:5555?state=st4te&code=", 0), 0u) << location;
  // Dereferencing assumes the prefix check above passed, so a code parameter is present.
  const std::string code = *fake::detail::form_value(location.substr(location.find('?') + 1), "code");

  const auto exchange_with = [&](const std::string& v) {
    return call(m,
                "POST",
                "/token",
                {{"Content-Type", "application/x-www-form-urlencoded"}},
                "code=" + code +
                    "&client_id=cid&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555"
                    "&grant_type=authorization_code&code_verifier=" +
                    v);
  };
  const Response ok = exchange_with(verifier);
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string google_id = ok.as_json()["id_token"];
  // The first exchange spent the code, so a second one with the right verifier still gets
  // invalid_grant.
  EXPECT_EQ(exchange_with(verifier).as_json()["error"], "invalid_grant") << "a code works once";

  const json idp_body = {{"postBody", "id_token=" + google_id + "&providerId=google.com"},
                         {"requestUri", "http://localhost"},
                         {"returnIdpCredential", true},
                         {"returnSecureToken", true}};
  const Response idp = call(m, "POST", "/v1/accounts:signInWithIdp?key=" + m.api_key(), {}, idp_body.dump());
  ASSERT_EQ(idp.status, 200) << idp.body;
  EXPECT_EQ(idp.as_json()["email"], "provider@example.com");
  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer(idp.as_json()["idToken"])).status, 200);
}

TEST(FakeMarketplaceIdentity, GoogleExchangeRefusesAWrongVerifier) {
  Marketplace m;
  // The challenge comes from one verifier and the exchange sends another, so the digests differ
  // and the server answers 400 invalid_grant.
  const std::string challenge = fake::detail::base64url(fake::detail::sha256("right-verifier"));
  const Response consent = call(m,
                                "GET",
                                "/o/oauth2/v2/auth?client_id=c&redirect_uri=http%3A%2F%2F127.0.0.1%3A1"
                                "&response_type=code&state=s&code_challenge=" +
                                    challenge + "&code_challenge_method=S256");
  const std::string location = consent.header("Location");
  const std::string code = *fake::detail::form_value(location.substr(location.find('?') + 1), "code");
  const Response r = call(m,
                          "POST",
                          "/token",
                          {},
                          "code=" + code +
                              "&client_id=c&redirect_uri=http%3A%2F%2F127.0.0.1%3A1"
                              "&grant_type=authorization_code&code_verifier=wrong-verifier");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.as_json()["error"], "invalid_grant");
}

// ---- marketplace data --------------------------------------------------------

TEST(FakeMarketplaceData, RequestListFiltersByStatusTypeAndDistance) {
  Marketplace m;
  m.set_accept_any_token(true);
  // A 50 km radius with PENDING only; the fixture must yield at least five such requests.
  const json near =
      call(m, "GET", "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=50&status=PENDING").as_json();
  ASSERT_TRUE(near.is_array());
  std::vector<std::uint64_t> ids;
  for (const auto& r : near) ids.push_back(r["id"]);
  // Two exclusions checked by id: 1208 lies outside the radius and 1207 is not pending.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1208u), 0) << "Kraków is outside 50 km";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1207u), 0) << "in progress, not pending";
  EXPECT_GE(ids.size(), 5u);
  // already_offered must be true for 1203 and false for every other result.
  for (const auto& r : near) EXPECT_EQ(r["already_offered"], r["id"] == 1203) << r["id"];

  // Every result must carry the requested type; an empty array also passes this loop.
  const json fuel = call(m,
                         "GET",
                         "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=500"
                         "&status=PENDING&type=heatingFuelDelivery")
                        .as_json();
  for (const auto& r : fuel) EXPECT_EQ(r["type"], "heatingFuelDelivery");
  // With no query at all the list answers 422.
  EXPECT_EQ(call(m, "GET", "/api/v1/service-requests").status, 422);
}

TEST(FakeMarketplaceData, ChangesStickAndClientAccountsAreRefusedProviderPaths) {
  Marketplace m;
  const std::string provider = m.issue_id_token("provider@example.com");
  // Creating answers 201 with the new id and appends the contact, so it is the last entry of the
  // list.
  const Response created = call(
      m, "POST", "/api/v1/provider/driver-contacts", bearer(provider), R"({"name":"Ola","email":"ola@example.com"})");
  ASSERT_EQ(created.status, 201);
  const json contacts = call(m, "GET", "/api/v1/provider/driver-contacts", bearer(provider)).as_json();
  EXPECT_EQ(contacts.back()["email"], "ola@example.com");
  const auto id = created.as_json()["id"].get<std::uint64_t>();
  EXPECT_EQ(call(m, "DELETE", "/api/v1/provider/driver-contacts/" + std::to_string(id), bearer(provider)).body,
            R"({"ok":true})");
  // The first delete removed the contact, so the same delete now answers 404.
  EXPECT_EQ(call(m, "DELETE", "/api/v1/provider/driver-contacts/" + std::to_string(id), bearer(provider)).status, 404);

  EXPECT_EQ(call(m, "PUT", "/api/v1/provider/online-status", bearer(provider), R"({"is_online":true})").status, 200);
  EXPECT_EQ(call(m, "GET", "/api/v1/provider/online-status", bearer(provider)).as_json()["is_online"], true);

  // A valid client-type token reaches provider paths but is refused with 403, not 401.
  const std::string client = m.issue_id_token("klient@example.com");
  EXPECT_EQ(call(m, "GET", "/api/v1/me", bearer(client)).as_json()["type"], "client");
  EXPECT_EQ(call(m, "GET", "/api/v1/provider/addresses", bearer(client)).status, 403);
}

TEST(FakeMarketplaceData, EveryCatalogueEndpointAnswersFromTheFixture) {
  Marketplace m;
  // With any token accepted and no Authorization header sent, each call acts as the fixture's
  // first provider account.
  m.set_accept_any_token(true);
  // Each case is a method, target, body (empty for none) and expected status; no Content-Type is
  // sent, so the server reads JSON bodies without it.
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
  } cases[] = {
      {"GET", "/api/v1/me", "", 200},
      {"PUT", "/api/v1/me", R"({"service_radius_km":80})", 200},
      {"GET", "/api/v1/service-requests/1202", "", 200},
      {"GET", "/api/v1/service-requests/999999", "", 404},
      {"POST", "/api/v1/service-requests/1207/assign", R"({"assigned_user_id":105})", 200},
      {"POST", "/api/v1/service-requests/1207/fulfillment-link", R"({"email":"marek.zielinski@example.com"})", 200},
      {"POST", "/api/v1/service-requests/1207/fulfillment-link/revoke", "", 200},
      {"GET", "/api/v1/service-requests/provider-history", "", 200},
      {"GET", "/api/v1/offers?status=pending,accepted", "", 200},
      {"POST",
       "/api/v1/offers",
       R"({"approx_fulfillment_at":"2025-03-20T10:00:00Z","assistance_request_id":1202})",
       201},
      {"GET", "/api/v1/route-slots/mine?status=OPEN", "", 200},
      {"POST",
       "/api/v1/route-slots",
       R"({"commodity":"PROPANE","dest_label":"Radom","dest_lat":51.4,"dest_lng":21.15,"free_qty":2000,"free_stops":2,)"
       R"("origin_label":"Warszawa","origin_lat":52.23,"origin_lng":21.01,"packaging":"BULK","qty_unit":"l","travel_date":"2025-04-01"})",
       201},
      {"PATCH", "/api/v1/route-slots/301", R"({"action":"cancel"})", 200},
      {"GET", "/api/v1/delivery-clusters/71", "", 200},
      {"POST",
       "/api/v1/delivery-clusters/71/offers",
       R"({"approx_fulfillment_at":"2025-03-21T08:00:00Z","drop_fee_gross":100.0,"unit_price_gross":1.9})",
       201},
      {"GET", "/api/v1/provider/addresses", "", 200},
      {"GET", "/api/v1/provider/online-status", "", 200},
      {"PUT", "/api/v1/provider/online-status", R"({"is_online":false})", 200},
      {"GET", "/api/v1/provider/payment-preferences", "", 200},
      {"PATCH", "/api/v1/provider/payment-preferences", R"({"accept_klarna":true})", 200},
      {"GET", "/api/v1/provider/driver-contacts", "", 200},
      {"PUT", "/api/v1/provider/driver-contacts/501", R"({"name":"Marek Z.","email":"marek@example.com"})", 200},
      {"GET", "/api/v1/provider/employees", "", 200},
      {"GET", "/api/v1/provider/specializations", "", 200},
      {"POST", "/api/v1/auth/forgot-password", R"({"email":"provider@example.com"})", 200},
      {"GET", "/firebase-config", "", 200},
  };
  // Every reply, errors included, must be JSON; as_json yields a discarded value otherwise.
  for (const auto& c : cases) {
    const Response r = call(m, c.method, c.target, {}, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
    EXPECT_FALSE(r.as_json().is_discarded()) << c.target;
  }
  // data() returns the fixture with the cases' changes: the radius from PUT /me, the revoked
  // fulfillment link, route slot 301 (first in route_slots) cancelled, and the Klarna preference.
  const json d = m.data();
  EXPECT_EQ(d["accounts"][0]["me"]["service_radius_km"], 80);
  EXPECT_EQ(d["service_requests"][6]["assigned_driver"]["link_active"], false);
  EXPECT_EQ(d["route_slots"][0]["status"], "CANCELLED");
  EXPECT_EQ(d["payment_preferences"]["effective_klarna"], true);
}

TEST(FakeMarketplaceData, PlaceSearchFindsAddressesAndHonoursTheLimit) {
  Marketplace m;
  // The query is percent-encoded UTF-8; limit=1 caps the hits at one.
  const json hit = call(m,
                        "GET",
                        "/search?format=json&addressdetails=1&limit=1&countrycodes=pl"
                        "&q=ul.%20Pu%C5%82awska%20145%2C%2002-715%2C%20Warszawa%2C%20Polska")
                       .as_json();
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_TRUE(hit[0]["lat"].is_string());
  EXPECT_EQ(hit[0]["address"]["road"], "Puławska");
  // A query matching many places is cut to limit=8; one matching none gives an empty array, not
  // 404.
  EXPECT_EQ(call(m, "GET", "/search?format=json&limit=8&q=Polska").as_json().size(), 8u);
  EXPECT_TRUE(call(m, "GET", "/search?format=json&limit=8&q=Atlantyda").as_json().empty());
}

TEST(FakeMarketplaceData, AnotherFixtureReplacesTheData) {
  fake::Options none;
  none.fixture_file = "-";
  Marketplace m(none);
  // Even with no fixture, /firebase-config answers with apiKey fake-api-key.
  EXPECT_EQ(call(m, "GET", "/firebase-config").as_json()["apiKey"], "fake-api-key");
  m.load_fixture({{"firebase_config", {{"apiKey", "k&=1"}}},
                  {"accounts", {{{"email", "a@b.pl"}, {"password", "p"}, {"me", {{"id", 5}, {"type", "provider"}}}}}}});
  EXPECT_EQ(m.api_key(), "k&=1");
  // The key holds & and =, which would split the query, so it is sent as k%26%3D1 and the server
  // decodes it before comparing.
  EXPECT_EQ(call(m, "POST", "/v1/accounts:signInWithPassword?key=k%26%3D1", {}, R"({"email":"a@b.pl","password":"p"})")
                .status,
            200);
}

// ---- TLS ---------------------------------------------------------------------

beast::error_code tls_handshake(const Marketplace& m, const std::string& host, const std::string& ca_pem,
                                Response* out = nullptr) {
  // Opens a TLS connection verified against ca_pem (no extra CA when empty) and host; returns the
  // handshake error, empty on success, and with out set fetches /firebase-config over it.
  asio::io_context ioc;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  if (!ca_pem.empty()) ctx.add_certificate_authority(asio::buffer(ca_pem));
  ctx.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  // SNI is sent only for a name, since an IP literal is not a valid SNI host name.
  if (host != "127.0.0.1") SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  stream.set_verify_callback(asio::ssl::host_name_verification(host));
  beast::get_lowest_layer(stream).connect({asio::ip::address_v4::loopback(), m.port()});
  beast::error_code ec;
  stream.handshake(asio::ssl::stream_base::client, ec);
  if (!ec && out) *out = round_trip(stream, make_request("GET", "/firebase-config", {}, ""));
  return ec;
}

TEST(FakeMarketplaceTls, TrustedCaVerifiesByAddressAndByName) {
  Marketplace m(tls_options());
  ASSERT_NE(m.ca_pem().find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_EQ(m.base_url().rfind("https://127.0.0.1:", 0), 0u);
  Response r;
  EXPECT_FALSE(tls_handshake(m, "127.0.0.1", m.ca_pem(), &r));
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(tls_handshake(m, "localhost", m.ca_pem()));
  // The localhost handshake sends no request, so the last one recorded is the /firebase-config
  // fetched over TLS.
  EXPECT_TRUE(m.requests().back().tls);
}

TEST(FakeMarketplaceTls, UntrustedOrWrongHostCertificatesFailVerification) {
  Marketplace m(tls_options());
  EXPECT_TRUE(tls_handshake(m, "127.0.0.1", "")) << "without the test CA";
  Marketplace other(tls_options());
  // Each instance issues a fresh CA, so another server's CA cannot verify this one's certificate.
  EXPECT_TRUE(tls_handshake(m, "127.0.0.1", other.ca_pem())) << "another run's CA";
  Marketplace wrong(tls_options(true));
  EXPECT_TRUE(tls_handshake(wrong, "127.0.0.1", wrong.ca_pem()));
  EXPECT_TRUE(tls_handshake(wrong, "localhost", wrong.ca_pem()));
  // Verifying against the certificate's own name succeeds, showing the chain is good and only the
  // name check fails above.
  EXPECT_FALSE(tls_handshake(wrong, "wrong-host.invalid", wrong.ca_pem())) << "the certificate itself is valid";
}

TEST(FakeMarketplaceTls, FeedRunsOverTls) {
  Marketplace m(tls_options());
  m.set_accept_any_token(true);
  EXPECT_EQ(m.feed_url().rfind("wss://127.0.0.1:", 0), 0u);
  asio::io_context ioc;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.add_certificate_authority(asio::buffer(m.ca_pem()));
  ctx.set_verify_mode(asio::ssl::verify_peer);
  // TLS is set up by hand below the WebSocket: trust the test CA, check the IP name, complete the
  // TLS handshake, then upgrade.
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, ctx);
  ws.next_layer().set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  beast::get_lowest_layer(ws).connect({asio::ip::address_v4::loopback(), m.port()});
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(http::field::authorization, "Bearer t"); }));
  ws.handshake("127.0.0.1", "/api/v1/websocket/connect");
  // Waiting for the recorded upgrade ensures feed_push finds an open connection.
  ASSERT_TRUE(m.wait_for_feed_clients(1));
  m.feed_push(Marketplace::offer_accepted_message(55, 9));
  beast::flat_buffer buf;
  ws.read(buf);
  EXPECT_EQ(json::parse(beast::buffers_to_string(buf.data()))["type"], "offer.accepted");
  // Dropping closes TCP without a close frame, so the client's next read ends in an error.
  m.feed_drop();
  beast::error_code ec;
  ws.read(buf, ec);
  EXPECT_TRUE(ec);
  // The default id 0 waits until no feed connection is open.
  EXPECT_TRUE(m.wait_for_feed_closed());
}

// ---- live feed ---------------------------------------------------------------

struct FeedClientSocket {
  asio::io_context ioc;
  // A synchronous WebSocket client on its own io_context, so first_ping can run that context
  // without touching others.
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::error_code connect(std::uint16_t port, const std::string& token, websocket::response_type* res = nullptr) {
    beast::get_lowest_layer(ws).connect({asio::ip::address_v4::loopback(), port});
    // Authorization is sent only for a non-empty token, so an empty one tests an anonymous
    // upgrade; the token is captured by value because the decorator outlives this call.
    ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
      req.set("X-User-Type", "provider");
      if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    }));
    // res, when given, receives the server's answer, so a refused upgrade's status can be checked.
    websocket::response_type ignored;
    beast::error_code ec;
    ws.handshake(res ? *res : ignored, "127.0.0.1:" + std::to_string(port), "/api/v1/websocket/connect", ec);
    return ec;
  }
  std::string read(beast::error_code& ec) {
    beast::flat_buffer buf;
    ws.read(buf, ec);
    return beast::buffers_to_string(buf.data());
  }
  // Reads until the server pings, which the read answers with a pong, then
  // closes; the ping's payload, or nothing when none came within patience.
  std::optional<std::string> first_ping(std::chrono::seconds patience) {
    std::optional<std::string> ping;
    // Only the first ping is kept; later control frames are ignored.
    ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
      if (kind != websocket::frame_type::ping || ping) return;
      ping = std::string(payload);
      // Posted, so that the read sends its pong before the close frame.
      asio::post(ioc, [this] { ws.async_close(websocket::close_code::normal, [](beast::error_code) {}); });
    });
    // The TCP-layer timeout ends the read with an error if nothing comes within patience, so
    // ioc.run() cannot hang.
    beast::get_lowest_layer(ws).expires_after(patience);
    beast::flat_buffer buf;
    ws.async_read(buf, [](beast::error_code, std::size_t) {});
    // run() returns once the read and any posted close have finished, or the timeout fired; a data
    // frame also completes the read and leaves ping empty.
    ioc.run();
    // Resets the callback, which refers to the local ping about to go out of scope.
    ws.control_callback();
    return ping;
  }
};

TEST(FakeMarketplaceFeed, PushPingAndCloseReachTheClientAndItsFramesAreRecorded) {
  Marketplace m;
  const std::string token = m.issue_id_token("provider@example.com");
  FeedClientSocket client;
  ASSERT_FALSE(client.connect(m.port(), token));
  ASSERT_TRUE(m.wait_for_feed_clients(1));
  // A copy of the snapshot feed_clients() returns; the later checks read fresh snapshots.
  const auto accepted = m.feed_clients().at(0);
  EXPECT_EQ(accepted.target, "/api/v1/websocket/connect");
  EXPECT_EQ(accepted.header("X-User-Type"), "provider");
  EXPECT_EQ(accepted.header("Authorization"), "Bearer " + token);
  EXPECT_TRUE(accepted.header("Sec-WebSocket-Key").has_value());

  const json msg = Marketplace::new_request_message(17, 52.2, 21.0, "boilerService", "Kocioł");
  EXPECT_EQ(m.feed_push(msg), 1u);
  beast::error_code ec;
  EXPECT_EQ(json::parse(client.read(ec)), msg);
  ASSERT_FALSE(ec);

  // The client answers the ping while it reads the next message.
  EXPECT_EQ(m.feed_ping("p-1"), 1u);
  m.feed_push("after ping");
  EXPECT_EQ(client.read(ec), "after ping");
  ASSERT_TRUE(m.wait_for_pongs(accepted.id, 1));
  EXPECT_EQ(m.feed_clients()[0].pongs, std::vector<std::string>{"p-1"});

  // Marks outgoing frames as text before writing.
  client.ws.text(true);
  client.ws.write(asio::buffer(std::string("hello")));
  ASSERT_TRUE(m.wait_for_feed_messages(accepted.id, 1));
  EXPECT_EQ(m.feed_clients()[0].messages, std::vector<std::string>{"hello"});
  // 4001 lies in the application-defined close-code range; the client's read reports closed and
  // the reason keeps the code.
  EXPECT_EQ(m.feed_close(4001), 1u);
  client.read(ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(client.ws.reason().code, 4001);
  ASSERT_TRUE(m.wait_for_feed_closed());
  EXPECT_EQ(m.open_feed_count(), 0u);
}

TEST(FakeMarketplaceFeed, ClientCloseFrameIsRecorded) {
  Marketplace m;
  m.set_accept_any_token(true);
  FeedClientSocket client;
  ASSERT_FALSE(client.connect(m.port(), "t"));
  ASSERT_TRUE(m.wait_for_feed_clients(1));
  // close() sends code 1000 with reason bye and waits for the server's close frame.
  client.ws.close(websocket::close_reason(websocket::close_code::normal, "bye"));
  ASSERT_TRUE(m.wait_for_feed_closed());
  const auto c = m.feed_clients()[0];
  ASSERT_TRUE(c.client_close.has_value());
  EXPECT_EQ(c.client_close->code, 1000);
  EXPECT_EQ(c.client_close->reason, "bye");
}

TEST(FakeMarketplaceFeed, UpgradeIsRefusedWithoutAValidTokenOrWhenScripted) {
  Marketplace m;
  FeedClientSocket anonymous;
  websocket::response_type res;
  // No token and accept_any_token still off, so the upgrade is refused with 401 and the handshake
  // returns an error.
  EXPECT_TRUE(anonymous.connect(m.port(), "", &res));
  EXPECT_EQ(res.result_int(), 401u);

  m.set_accept_any_token(true);
  m.script("GET", "/api/v1/websocket/connect", {Reply::json(503, R"({"error":"maintenance"})")});
  FeedClientSocket scripted;
  EXPECT_TRUE(scripted.connect(m.port(), "t", &res));
  EXPECT_EQ(res.result_int(), 503u);
  // Refused upgrades add no feed client, yet both handshake requests are recorded.
  EXPECT_TRUE(m.feed_clients().empty());
  EXPECT_EQ(m.count("GET", "/api/v1/websocket/connect"), 2u);
}

TEST(FakeMarketplaceFeed, CloseAfterUpgradeBehaviour) {
  Marketplace m;
  m.set_accept_any_token(true);
  fake::FeedBehaviour b;
  b.close_after_upgrade = true;
  // The greeting goes out before the close frame, so the first read gets welcome and the second
  // ends closed.
  b.greeting = {"welcome"};
  m.set_feed_behaviour(b);
  FeedClientSocket client;
  ASSERT_FALSE(client.connect(m.port(), "t"));
  beast::error_code ec;
  EXPECT_EQ(client.read(ec), "welcome");
  client.read(ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_TRUE(m.wait_for_feed_closed());
}

// ---- the program -------------------------------------------------------------

// Waits on the program are for what it prints or how it ends; this bound
// only turns a hang into a failure.
constexpr auto kPatience = std::chrono::seconds(120);

// The fake_marketplace program, started with these arguments; its standard
// error goes to a file, and however the test ends it is stopped and reaped.
class Program {
 public:
  // Both pipe ends are close-on-exec, so only the dup2 copy reaches the child as its standard
  // output. A failed pipe2 leaves pid_ 0 and out_ -1: line() then returns nothing and stop() -1.
  explicit Program(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Standard error goes to a file in the temp dir, read back by error_output() to explain
    // failures.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv points into the strings of all, which outlive the spawn call.
    std::vector<std::string> all{FAKE_MARKETPLACE_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ 0, so stop() neither signals nor waits.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // The parent then closes its write end, so the read end reaches end of file once the child
    // exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  // Stops and reaps the child before the pipe closes and before dir_ is destroyed.
  ~Program() {
    stop();
    if (out_ >= 0) ::close(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line of standard output, without its newline; nothing once the
  // output has ended or when no line came within kPatience.
  std::optional<std::string> line() {
    for (;;) {
      // Whole lines already buffered are returned first; a partial line waits in pending_ for more
      // bytes.
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string one = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return one;
      }
      pollfd readable{out_, POLLIN, 0};
      // A poll timeout or error ends the output as nothing; a hang-up still counts as readable and
      // is caught by the read below.
      if (out_ < 0 || ::poll(&readable, 1, std::chrono::milliseconds(kPatience).count()) != 1) return std::nullopt;
      char chunk[256];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      // 0 is end of file after the child ended, a negative value a read error.
      if (n <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Sends SIGTERM (which changes nothing once it has ended by itself) and
  // reaps it; its exit code, -1 when it did not start or a signal ended it.
  int stop() {
    // code_ is set only on a normal exit, so a child ended by the signal leaves -1; the ping test
    // expects 0, so the program must exit normally on SIGTERM.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) code_ = WEXITSTATUS(status);
      // pid_ 0 makes later calls return the stored code without signalling.
      pid_ = 0;
    }
    return code_;
  }
  std::string error_output() const { return dir_.read("stderr"); }

 private:
  // Declared first, so it exists before the constructor names the stderr file and outlives the
  // destructor's stop().
  testsupport::TempDir dir_;
  pid_t pid_ = 0;
  int out_ = -1;
  int code_ = -1;
  std::string pending_;
};

// An ID token for the fixture's provider, through the identity-service
// emulation as the client signs in.
std::string sign_in(std::uint16_t port) {
  const std::string key = call(port, "GET", "/firebase-config").as_json().value("apiKey", "");
  const Response r = call(port,
                          "POST",
                          "/v1/accounts:signInWithPassword?key=" + key,
                          {{"Content-Type", "application/json"}},
                          R"({"email":"provider@example.com","password":"secret123","returnSecureToken":true})");
  // Empty when the reply carries no idToken; the caller asserts otherwise.
  return r.as_json().value("idToken", "");
}

struct PingCase {
  std::string name;
  std::vector<std::string> feed_flags;
  friend std::ostream& operator<<(std::ostream& o, const PingCase& c) { return o << c.name; }
};

class FakeMarketplaceProgramPing : public ::testing::TestWithParam<PingCase> {};

// The client ends a feed connection after 75 s without a frame, so the program
// must ping a connection that carries nothing else.
TEST_P(FakeMarketplaceProgramPing, PingsAnOpenFeedConnection) {
  // --port 0 lets the program pick a port, which it prints as its first line of standard output.
  std::vector<std::string> args{"--port", "0", "--fixture", fake::default_fixture_path()};
  args.insert(args.end(), GetParam().feed_flags.begin(), GetParam().feed_flags.end());
  Program program(args);
  // Nothing here means the program ended or printed no line within kPatience.
  const std::optional<std::string> port_line = program.line();
  ASSERT_TRUE(port_line.has_value()) << program.error_output();
  const auto port = static_cast<std::uint16_t>(std::stoul(*port_line));
  const std::string token = sign_in(port);
  ASSERT_FALSE(token.empty());

  FeedClientSocket client;
  ASSERT_FALSE(client.connect(port, token));
  // A data frame or no frame within kPatience leaves nothing and fails the check.
  EXPECT_EQ(client.first_ping(kPatience), "keepalive");
  EXPECT_EQ(program.stop(), 0) << program.error_output();
}

// One case relies on the program's default interval, the other sets one second.
INSTANTIATE_TEST_SUITE_P(Cases, FakeMarketplaceProgramPing,
                         ::testing::ValuesIn(std::vector<PingCase>{
                             {"AsTheReadmeStartsIt", {}},
                             {"EverySecond", {"--feed-ping", "1"}},
                         }),
                         testsupport::CaseName{});

TEST(FakeMarketplaceProgram, RefusesABadPingInterval) {
  // Each bad value must end the program with usage text and code 2 before any port is printed;
  // 86401 is one second over a day.
  const struct {
    std::string name;
    std::vector<std::string> args;
  } cases[] = {
      {"no value", {"--feed-ping"}},
      {"not a number", {"--feed-ping", "often"}},
      {"negative", {"--feed-ping", "-1"}},
      {"fraction", {"--feed-ping", "2.5"}},
      {"trailing text", {"--feed-ping", "25s"}},
      {"over a day", {"--feed-ping", "86401"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program program(c.args);
    // The pipe reaches end of file when the program exits, so line() returns at once without a
    // port.
    EXPECT_EQ(program.line(), std::nullopt) << "no port printed";
    // The program has already exited, so SIGTERM changes nothing and its own code 2 is reaped.
    EXPECT_EQ(program.stop(), 2);
    EXPECT_EQ(program.error_output().rfind("usage: fake_marketplace", 0), 0u) << program.error_output();
  }
}

}  // namespace
