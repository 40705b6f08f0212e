// The frame of every marketplace call: URL, headers, the single renewal on
// 401, and the reply rule.
#include <atomic>

#include <gtest/gtest.h>

#include "api/client.h"
#include "fake_http.h"

namespace {

using apitest::FakeHttp;
using apitest::header;
using apitest::make_state;
using apitest::run;
using Kind = AppError::Kind;

// The exact header list, in this order, that an authenticated marketplace call carries; tests
// compare whole lists, so the order and the "Bearer " prefix both count.
const net::Headers kProviderHeaders(std::string lang, std::string token) {
  return {{"X-User-Type", "provider"},
          {"X-User-Language", std::move(lang)},
          {"Content-Type", "application/json"},
          {"Authorization", "Bearer " + std::move(token)}};
}

class ApiClientTest : public ::testing::Test {
 protected:
  // The renewal hook is installed through a free function rather than per client, so it is cleared
  // after each test; otherwise one test's hook and counter would serve calls in the next.
  void TearDown() override { api::set_token_refresher({}); }

  // Installs a renewal that replaces the ID token with `next` (or fails with
  // `failure`) and counts its calls.
  void install_refresher(std::string next, std::optional<AppError> failure = std::nullopt) {
    // The hook captures `this` to count its calls, then writes `next` into the stored token, so a
    // resent request must pick up the new ID token from state rather than from the first attempt's
    // headers.
    api::set_token_refresher([this, next, failure](config::SharedState s) -> api::Task<Status> {
      ++renewals;
      if (failure) co_return *failure;
      s->token.write([&](config::TokenSlot& slot) { slot.token->id_token = next; });
      co_return error::ok_status();
    });
  }

  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  // Counts how often the installed hook ran; the renewal tests expect exactly 0 or 1.
  std::atomic<int> renewals{0};
};

TEST_F(ApiClientTest, BaseDropsEveryTrailingSlashAndPathIsAppended) {
  for (const char* base : {"http://h", "http://h/", "http://h//", "http://h///"}) {
    auto state = make_state(http, base);
    EXPECT_EQ(api::ApiClient(state).base(), "http://h") << base;
    ASSERT_TRUE(run(api::ApiClient(state).request("GET", "/api/v1/me")));
    EXPECT_EQ(http->sent().back().url, "http://h/api/v1/me") << base;
  }
}

// A path that is already an absolute URL is sent as given, not joined to the base.
TEST_F(ApiClientTest, FullUrlPathIsUsedUnchanged) {
  auto state = make_state(http, "https://api.example.pl/");
  ASSERT_TRUE(run(api::ApiClient(state).request("GET", "https://api.example.pl/x?y=1")));
  EXPECT_EQ(http->sent().back().url, "https://api.example.pl/x?y=1");
}

TEST_F(ApiClientTest, HeadersInOrderWithLanguageFromSettings) {
  struct Case {
    const char* language;
    const char* header;
  };
  // Only "en" in any letter case gives "en"; everything else, including "", "eng", "e" and " en"
  // with its leading space, falls back to "pl".
  for (const Case c : {Case{"en", "en"},
                       Case{"EN", "en"},
                       Case{"En", "en"},
                       Case{"pl", "pl"},
                       Case{"de", "pl"},
                       Case{"", "pl"},
                       Case{"eng", "pl"},
                       Case{"e", "pl"},
                       Case{" en", "pl"}}) {
    auto state = make_state(http, "http://h", "tok-1", c.language);
    auto headers = api::ApiClient(state).auth_headers();
    ASSERT_TRUE(headers) << c.language;
    EXPECT_EQ(*headers, kProviderHeaders(c.header, "tok-1")) << c.language;

    // The same four headers must reach the wire, and a call without a body sends no body at all.
    ASSERT_TRUE(run(api::ApiClient(state).request("DELETE", "/api/v1/x")));
    const auto sent = http->sent().back();
    EXPECT_EQ(sent.method, "DELETE");
    EXPECT_EQ(sent.headers, kProviderHeaders(c.header, "tok-1")) << c.language;
    EXPECT_FALSE(sent.body.has_value());
  }
}

// Keys are sorted ("email", "name", "radius"), no spaces are added, and 50.0 stays "50.0" rather
// than becoming "50".
TEST_F(ApiClientTest, BodyIsCompactJsonWithSortedKeys) {
  auto state = make_state(http, "http://h");
  nlohmann::json body;
  body["name"] = "Jan";
  body["email"] = "jan@example.pl";
  body["radius"] = 50.0;
  ASSERT_TRUE(run(api::ApiClient(state).request("POST", "/api/v1/x", body)));
  EXPECT_EQ(http->sent().back().body, R"({"email":"jan@example.pl","name":"Jan","radius":50.0})");
}

// Without a token, auth_headers, request and json all fail Unauthorized, and the fake records no
// request.
TEST_F(ApiClientTest, SignedOutFailsUnauthorizedWithoutSending) {
  auto state = make_state(http, "http://h", std::nullopt);
  EXPECT_EQ(api::ApiClient(state).auth_headers().error().kind(), Kind::Unauthorized);
  auto reply = run(api::ApiClient(state).request("GET", "/api/v1/me"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind(), Kind::Unauthorized);
  auto value = run(api::ApiClient(state).json("PUT", "/api/v1/me", nlohmann::json{{"service_radius_km", 10}}));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind(), Kind::Unauthorized);
  EXPECT_TRUE(http->sent().empty());
}

TEST_F(ApiClientTest, TokenThatCannotTravelInAHeaderIsRefusedBeforeSending) {
  // Newline, carriage return and other control bytes are refused before anything is sent, with the
  // header parser's message.
  for (const char* token : {"a\nb", "a\rb", "a\x01", "a\x7f"}) {
    auto state = make_state(http, "http://h", std::string(token));
    auto reply = run(api::ApiClient(state).request("GET", "/api/v1/me"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AppError::msg("failed to parse header value"));
  }
  EXPECT_TRUE(http->sent().empty());
  // A tab and bytes above 0x7F are allowed.
  auto state = make_state(http, "http://h", std::string("a\tb\xc3\xb3"));
  EXPECT_TRUE(run(api::ApiClient(state).request("GET", "/api/v1/me")));
}

// A first 401 triggers one renewal, then the same method, URL and body are resent with "tok-2";
// the language defaults to "pl".
TEST_F(ApiClientTest, RenewsOnceOn401AndResendsTheSameRequest) {
  install_refresher("tok-2");
  http->push(401, R"({"error":"expired"})");
  http->push(200, R"({"ok":true})");
  auto state = make_state(http, "http://h");
  auto value = run(api::ApiClient(state).json("POST", "/api/v1/x", nlohmann::json{{"a", 1}}));
  ASSERT_TRUE(value) << value.error().display();
  EXPECT_EQ(*value, nlohmann::json({{"ok", true}}));
  EXPECT_EQ(renewals, 1);
  const auto sent = http->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[1].headers, kProviderHeaders("pl", "tok-2"));
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].url, sent[0].url);
  EXPECT_EQ(sent[1].body, sent[0].body);
}

// The fallback answers 401 every time: one renewal, two sends, and the second 401 is returned as
// Unauthorized without another renewal.
TEST_F(ApiClientTest, SecondUnauthorizedAnswerIsFinal) {
  install_refresher("tok-2");
  http->set_fallback(401, R"({"error":"nope"})");
  auto state = make_state(http, "http://h");
  auto value = run(api::ApiClient(state).json("GET", "/api/v1/me"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind(), Kind::Unauthorized);
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(http->sent().size(), 2u);
}

// The hook's own error is returned as is, and the request is not resent.
TEST_F(ApiClientTest, FailedRenewalIsReturnedUnchanged) {
  const AppError failure = AppError::msg("renewal refused");
  install_refresher("unused", failure);
  http->push(401, "");
  auto state = make_state(http, "http://h");
  auto reply = run(api::ApiClient(state).request("GET", "/api/v1/me"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), failure);
  EXPECT_EQ(http->sent().size(), 1u);
}

// With no hook installed, the 401 ends the call after a single send.
TEST_F(ApiClientTest, WithoutRenewalHookA401IsFinal) {
  http->push(401, R"({"error":"expired"})");
  auto state = make_state(http, "http://h");
  auto value = run(api::ApiClient(state).json("GET", "/api/v1/me"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind(), Kind::Unauthorized);
  EXPECT_EQ(http->sent().size(), 1u);
}

// A 500 and a transport error skip renewal; each is sent once, so two sends for the two calls.
TEST_F(ApiClientTest, OtherFailuresAreNotRetried) {
  install_refresher("tok-2");
  auto state = make_state(http, "http://h");

  http->push(500, R"({"error":"boom"})");
  auto server = run(api::ApiClient(state).json("GET", "/api/v1/me"));
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), AppError::server("boom"));

  http->push_error(AppError::network("connect: Connection refused"));
  auto transport = run(api::ApiClient(state).json("GET", "/api/v1/me"));
  ASSERT_FALSE(transport);
  EXPECT_EQ(transport.error(), AppError::network("connect: Connection refused"));

  EXPECT_EQ(http->sent().size(), 2u);
  EXPECT_EQ(renewals, 0);
}

TEST_F(ApiClientTest, ReplyStatusesMapThroughFromApi) {
  const std::string html = "<html>" + std::string(300, 'x') + "</html>";
  struct Case {
    std::uint16_t status;
    std::string body;
    AppError expected;
  };
  // 404 ignores its body; 400 takes "error" before "message"; a non-JSON 409 body becomes the
  // message; an empty 302 gets a fixed message; the 313-character HTML body of the 502 is cut to
  // its first 200.
  const std::vector<Case> cases = {
      {404, R"({"error":"no such request"})", AppError::not_found()},
      {400, R"({"message":"bad radius"})", AppError::validation("bad radius")},
      {400, R"({"error":"first","message":"second"})", AppError::validation("first")},
      {403, R"({"error":"not yours"})", AppError::forbidden("not yours")},
      {409, "conflict", AppError::msg("conflict")},
      {302, "", AppError::msg("Nieznany błąd")},
      {502, html, AppError::server(html.substr(0, 200))},
  };
  auto state = make_state(http, "http://h");
  for (const auto& c : cases) {
    http->push(c.status, c.body);
    auto value = run(api::ApiClient(state).json("GET", "/api/v1/me"));
    ASSERT_FALSE(value) << c.status;
    EXPECT_EQ(value.error(), c.expected) << c.status;
  }
}

TEST_F(ApiClientTest, SuccessBodyMustBeJson) {
  auto state = make_state(http, "http://h");
  // A success status with an empty body, plain text, trailing text after JSON or truncated JSON
  // fails as Other with a non-empty message.
  for (const char* body : {"", "not json", "{} x", "{"}) {
    http->push(200, body);
    auto value = run(api::ApiClient(state).json("DELETE", "/api/v1/provider/driver-contacts/1"));
    ASSERT_FALSE(value) << body;
    EXPECT_EQ(value.error().kind(), Kind::Other) << body;
    EXPECT_FALSE(value.error().message().empty());
  }
  // Any complete JSON value passes, including surrounding spaces, null and a bare number.
  for (const char* body : {"{}", " [1, 2] ", "null", "204"}) {
    http->push(204, body);
    auto value = run(api::ApiClient(state).json("DELETE", "/api/v1/provider/driver-contacts/1"));
    EXPECT_TRUE(value) << body;
  }
}

TEST_F(ApiClientTest, BearerTokenStaysWithTheMarketplaceOrigin) {
  install_refresher("tok-2");
  auto state = make_state(http, "https://api.example.pl/");
  struct Case {
    const char* url;
    bool bearer;
  };
  for (const Case c : {Case{"https://api.example.pl/api/v1/me", true},
                       Case{"https://API.example.pl:443/x", true},
                       Case{"https://evil.example.com/api/v1/me", false},
                       Case{"http://api.example.pl/x", false},
                       Case{"https://api.example.pl:8443/x", false},
                       Case{"https://api.example.pl.evil.com/x", false},
                       Case{"https://api.example.pl@evil.com/x", false},
                       Case{"httpx", false}}) {
    ASSERT_TRUE(run(api::ApiClient(state).request("GET", c.url))) << c.url;
    const auto sent = http->sent().back();
    EXPECT_EQ(header(sent, "Authorization").has_value(), c.bearer) << c.url;
    EXPECT_EQ(header(sent, "X-User-Type"), "provider") << c.url;
  }
  // A 401 from another origin is not ours to renew.
  const auto before = http->sent().size();
  // The foreign 401 comes back as a successful reply with status 401: one send, no renewal.
  http->push(401, "");
  auto reply = run(api::ApiClient(state).request("GET", "https://evil.example.com/x"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
  EXPECT_EQ(http->sent().size(), before + 1);
  EXPECT_EQ(renewals, 0);
}

// One client object reads the base URL and language at each call, so a settings change between
// calls reaches the second request.
TEST_F(ApiClientTest, EachCallReadsTheSettingsAnew) {
  auto state = make_state(http, "http://one");
  api::ApiClient client(state);
  ASSERT_TRUE(run(client.request("GET", "/a")));
  state->settings.write([](config::AppSettings& s) {
    s.api_base_url = "http://two/";
    s.language = "en";
  });
  ASSERT_TRUE(run(client.request("GET", "/a")));
  const auto sent = http->sent();
  EXPECT_EQ(sent[0].url, "http://one/a");
  EXPECT_EQ(sent[1].url, "http://two/a");
  EXPECT_EQ(header(sent[1], "X-User-Language"), "en");
}

}  // namespace
