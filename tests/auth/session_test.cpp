// The session against the loopback fake marketplace, through the real HTTP
// client: password sign-in, profile checks, restore at start-up, renewal on
// HTTP 401, the late-renewal race and the sign-in commands.
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "api/client.h"
#include "auth/session.h"
#include "commands/auth_commands.h"
#include "config/ws_controller.h"
#include "harness.h"
#include "runtime/log.h"
#include "runtime/runtime.h"

namespace {

using authtest::run;
using Kind = AppError::Kind;

// The fake clock always returns this value, so expiries can be checked exactly; a one-hour token
// expires at kNow + 3600.
constexpr std::int64_t kNow = 1'750'000'000;
// The JSON of a default AuthState, which is what signed-out commands and events carry.
const std::string kSignedOut =
    R"({"logged_in":false,"email":null,"user_type":null,"user_id":null,"display_name":null,"is_national":null,)"
    R"("parent_provider_id":null,"allow_employees":null})";

// Wraps the real client; lets a test hold the first token renewal until it
// says so, and look at the state when a given request goes out.
class ProbeHttp final : public net::HttpClient {
 public:
  explicit ProbeHttp(std::shared_ptr<net::HttpClient> inner) : inner_(std::move(inner)) {}

  // The first request whose URL contains "/v1/token?" while hold_renewal is set waits here until
  // the test opens the gate. exchange(false) clears the flag, so only one request is held and each
  // promise is fulfilled at most once.
  boost::asio::awaitable<Result<net::HttpResponse>> send(net::HttpRequest request) override {
    if (request.url.find("/v1/token?") != std::string::npos && hold_renewal.exchange(false)) {
      renewal_entered.set_value();
      renewal_gate.get_future().wait();  // blocks only the renewing test thread
    }
    // on_send sees each request before it goes out, while the session state is still as it was at
    // send time.
    if (on_send) on_send(request);
    co_return co_await inner_->send(std::move(request));
  }

  std::atomic<bool> hold_renewal{false};
  std::promise<void> renewal_entered;
  std::promise<void> renewal_gate;
  std::function<void(const net::HttpRequest&)> on_send;

 private:
  std::shared_ptr<net::HttpClient> inner_;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = net::make_http_client(pool.get_executor());
    ASSERT_TRUE(client) << client.error().display();
    http = std::make_shared<ProbeHttp>(*client);
    auth::set_endpoints(authtest::endpoints_at(market.base_url()));
    auth::set_secret_store(store);
    auth::testing::set_clock([] { return kNow; });
    auth::install_token_refresher();
    state = authtest::make_state(http, dir.path(), market.base_url());
  }
  void TearDown() override {
    api::set_token_refresher({});
    auth::set_secret_store(nullptr);
    auth::set_endpoints(std::nullopt);
    auth::testing::set_clock({});
    pool.join();
  }

  Result<config::AuthState> login(std::string email, std::string password) {
    return run(auth::login_password(desk.handle(), state, std::move(email), std::move(password)));
  }
  // A copy of the current token, empty when no session is installed.
  std::optional<config::TokenState> slot() const { return state->token.get().token; }
  // A counter of the token slot that installs and clears advance and renewals leave alone.
  std::uint64_t epoch() const { return state->token.get().epoch; }
  // A stored session of a fixture account, as a previous run left it.
  void store_session_of(const std::string& email) {
    const std::string id = market.issue_id_token(email);
    store->put("refresh_token", market.refresh_token_for(id));
    store->put("account_email", email);
    store->put("firebase_uid", "uid-from-store");
  }
  // The settings file's whole text. It is empty when the file does not exist, because the failed
  // stream yields no characters.
  std::string settings_file() const {
    std::ifstream in(dir.path() / "settings.json");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  boost::asio::thread_pool pool{2};
  fake::Marketplace market;
  authtest::TempDir dir;
  authtest::Desktop desk;
  std::shared_ptr<auth::MemorySecretStore> store = std::make_shared<auth::MemorySecretStore>();
  std::shared_ptr<ProbeHttp> http;
  config::SharedState state;
};

// ---- password sign-in ----------------------------------------------------------

TEST_F(SessionTest, PasswordSignInInstallsTheWholeSession) {
  auto r = login("provider@example.com", "secret123");
  ASSERT_TRUE(r) << r.error().display();

  EXPECT_EQ(
      r->to_json(),
      R"({"logged_in":true,"email":"provider@example.com","user_type":"provider","user_id":101,)"
      R"("display_name":"Tomasz Wiśniewski","is_national":false,"parent_provider_id":null,"allow_employees":true})");
  EXPECT_EQ(state->auth.get(), *r);

  auto t = slot();
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->id_token.empty());
  EXPECT_EQ(t->uid, "fk7Yq2VbXeP0rT9sLm3NcA1dW4h2");
  EXPECT_EQ(t->email, "provider@example.com");
  // expires_at is the fixed clock plus the identity reply's expiresIn of 3600 seconds.
  EXPECT_EQ(t->expires_at, kNow + 3600);
  EXPECT_EQ(store->get("refresh_token"), t->refresh_token);
  EXPECT_EQ(store->get("account_email"), "provider@example.com");
  EXPECT_EQ(store->get("firebase_uid"), t->uid);

  EXPECT_EQ(desk.events.payloads("auth:changed"), std::vector<std::string>{r->to_json()});
  // The sign-in wrote the settings file, and the radius appears in its pretty-printed form.
  EXPECT_NE(settings_file().find("\"radius_km\": 50.0"), std::string::npos) << settings_file();

  // The password call carries the API key in the query, this exact JSON body, and no bearer token.
  auto sign_in = market.requests_to("POST", "/v1/accounts:signInWithPassword");
  ASSERT_EQ(sign_in.size(), 1u);
  EXPECT_EQ(sign_in[0].query_param("key"), market.api_key());
  EXPECT_EQ(sign_in[0].body, R"({"email":"provider@example.com","password":"secret123","returnSecureToken":true})");
  EXPECT_EQ(sign_in[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sign_in[0].header("Authorization"));
  // The Firebase configuration is fetched once per sign-in.
  EXPECT_EQ(market.count("GET", "/firebase-config"), 1u);
}

TEST_F(SessionTest, SignInFailuresReachThePageAsTheirTextsAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(fake::Marketplace&)> script;
    std::string email, password, text;
  };
  // Makes a script that answers the password call with HTTP 400 and the given identity error code
  // as the message.
  auto identity_says = [](std::string message) {
    return [message](fake::Marketplace& m) {
      m.script("POST",
               "/v1/accounts:signInWithPassword",
               {fake::Reply::json(400, R"({"error":{"code":400,"message":")" + message + R"("}})")});
    };
  };
  const Case cases[] = {
      {"wrong password", {}, "provider@example.com", "nope", "Nieprawidłowy email lub hasło."},
      {"unknown e-mail", {}, "nobody@example.com", "x", "Nieprawidłowy email lub hasło."},
      {"disabled", {}, "zablokowany@example.com", "secret123", "Konto zostało wyłączone."},
      {"new-style code", identity_says("INVALID_LOGIN_CREDENTIALS"), "a@b.pl", "x", "Nieprawidłowy email lub hasło."},
      {"throttled", identity_says("TOO_MANY_ATTEMPTS_TRY_LATER"), "a@b.pl", "x", "Zbyt wiele prób. Spróbuj później."},
      {"expired", identity_says("TOKEN_EXPIRED"), "a@b.pl", "x", "Sesja wygasła. Zaloguj się ponownie."},
      {"other code", identity_says("OPERATION_NOT_ALLOWED"), "a@b.pl", "x", "OPERATION_NOT_ALLOWED"},
      {"reply without localId",
       [](fake::Marketplace& m) {
         m.script("POST",
                  "/v1/accounts:signInWithPassword",
                  {fake::Reply::json(200, R"({"idToken":"i","refreshToken":"r","expiresIn":"3600"})")});
       },
       "a@b.pl",
       "x",
       "missing field `localId` at line 1 column 53"},
      {"empty apiKey",
       [](fake::Marketplace& m) { m.script("GET", "/firebase-config", {fake::Reply::json(200, R"({"apiKey":""})")}); },
       "provider@example.com",
       "secret123",
       "Pusty apiKey z /firebase-config — ustaw FIREBASE_API_KEY na serwerze."},
  };
  // Requests are cleared per case, so the counts below belong to that case alone.
  for (const Case& c : cases) {
    market.clear_requests();
    if (c.script) c.script(market);
    auto r = login(c.email, c.password);
    ASSERT_FALSE(r) << c.name;
    // to_user gives the text the page would show for the error.
    EXPECT_EQ(r.error().to_user(), c.text) << c.name;
    // Every failure leaves the session untouched: no token, default auth state, empty store, no
    // events, and no profile request.
    EXPECT_FALSE(slot()) << c.name;
    EXPECT_EQ(state->auth.get(), config::AuthState{}) << c.name;
    EXPECT_TRUE(store->entries().empty()) << c.name;
    EXPECT_TRUE(desk.events.all().empty()) << c.name;
    EXPECT_EQ(market.count("GET", "/api/v1/me"), 0u) << c.name;
    // An empty API key stops the sign-in before the identity call is made.
    if (std::string(c.name) == "empty apiKey") {
      EXPECT_EQ(market.count("POST", "/v1/accounts:signInWithPassword"), 0u);
    }
  }
}

TEST_F(SessionTest, ClientAccountIsRefusedAndItsStoredSessionCleared) {
  // A leftover refresh token from an earlier run; refusing the client account clears it as well.
  store->put("refresh_token", "left-over");
  auto r = login("klient@example.com", "klient123");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::msg("To konto jest kontem klienta. Zaloguj się kontem dostawcy."));
  EXPECT_FALSE(slot());
  EXPECT_EQ(state->auth.get().to_json(), kSignedOut);
  EXPECT_TRUE(store->entries().empty());
  EXPECT_TRUE(desk.events.all().empty());
}

TEST_F(SessionTest, ProfileTypeMustBeExactlyProvider) {
  // The type is compared exactly: case, an empty string and trailing whitespace are all refused as
  // client accounts.
  for (const char* type : {"Provider", "client", "", "provider "}) {
    market.script("GET", "/api/v1/me", {fake::Reply::json(200, std::string(R"({"id":7,"type":")") + type + "\"}")});
    auto r = login("provider@example.com", "secret123");
    ASSERT_FALSE(r) << type;
    EXPECT_EQ(r.error().message(), auth::kClientAccountText) << type;
    EXPECT_TRUE(store->entries().empty()) << type;
    EXPECT_FALSE(state->auth.get().logged_in) << type;
  }
}

TEST_F(SessionTest, ProfileRadiusIsClampedAndPersisted) {
  // The profile radius is clamped to 10..200 km: 5 becomes 10, 250 becomes 200, and values inside
  // the range are kept.
  const std::pair<const char*, double> cases[] = {{"5", 10.0}, {"250", 200.0}, {"37.5", 37.5}, {"10", 10.0}};
  for (auto [sent, kept] : cases) {
    market.script(
        "GET",
        "/api/v1/me",
        {fake::Reply::json(200, std::string(R"({"id":7,"type":"provider","service_radius_km":)") + sent + "}")});
    ASSERT_TRUE(login("provider@example.com", "secret123")) << sent;
    EXPECT_EQ(state->settings.get().radius_km, kept) << sent;
    config::AppSettings expected = state->settings.get();
    // The file holds exactly the public settings in pretty JSON, so nothing private is written to
    // it.
    EXPECT_EQ(settings_file(), expected.to_public().to_pretty_json()) << sent;
  }
}

TEST_F(SessionTest, ProfileWithoutRadiusLeavesTheSettingsFileAlone) {
  market.script("GET", "/api/v1/me", {fake::Reply::json(200, R"({"id":7,"type":"provider","email":null})")});
  auto r = login("provider@example.com", "secret123");
  ASSERT_TRUE(r);
  // With no service_radius_km in the profile, the settings file is not created and the radius
  // stays at the make_state value.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));
  EXPECT_EQ(state->settings.get().radius_km, 50.0);
  // No e-mail in the profile: the token set's, and no display name.
  EXPECT_EQ(r->email, "provider@example.com");
  EXPECT_FALSE(r->display_name);
}

TEST_F(SessionTest, ProfileFailureKeepsTheNewTokensButNotTheSignInState) {
  market.script("GET", "/api/v1/me", {fake::Reply::json(500, R"({"error":"boom"})")});
  auto r = login("provider@example.com", "secret123");
  ASSERT_FALSE(r);
  // A 500 from the profile fetch is reported as a Server error. The tokens were already installed
  // and stored, but the user is not signed in and nothing was announced.
  EXPECT_EQ(r.error().kind(), Kind::Server);
  EXPECT_TRUE(slot());
  EXPECT_TRUE(store->get("refresh_token"));
  EXPECT_FALSE(state->auth.get().logged_in);
  EXPECT_TRUE(desk.events.all().empty());
}

TEST_F(SessionTest, CredentialStoreFailureStopsTheSignIn) {
  // Every store call fails at the open stage. The tokens are installed first, but the failed store
  // write ends the sign-in before the profile is fetched.
  store->fail_all(auth::StoreError::Stage::Open, "no session bus");
  auto r = login("provider@example.com", "secret123");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Keyring: no session bus");
  EXPECT_EQ(market.count("GET", "/api/v1/me"), 0u);
  EXPECT_TRUE(slot());
  EXPECT_FALSE(state->auth.get().logged_in);
}

// FIREBASE_AUTH_EMULATOR_HOST sends the identity calls to
// http://host:port/<public host name>/... (the emulator's convention).
//
// Local check against the real emulator (not run here: it needs the npm
// package firebase-tools, installed and started by hand):
//   firebase emulators:start --only auth --project demo-brivolta
//   create a user in the emulator UI, serve {"apiKey":"any"} as
//   /firebase-config from the fake marketplace, then
//   FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:9099 BRV_API_BASE_URL=<fake> ./brivolta
//   and sign in; a wrong password must show "Nieprawidłowy email lub hasło.".
TEST_F(SessionTest, EmulatorHostRoutesTheIdentityCalls) {
  // Clearing the test endpoints lets the environment variable choose where identity calls go. Here
  // it points at the fake, which accepts any token.
  auth::set_endpoints(std::nullopt);
  const std::string host = "127.0.0.1:" + std::to_string(market.port());
  setenv(auth::kEnvAuthEmulatorHost, host.c_str(), 1);
  market.set_accept_any_token(true);
  // The emulator prefixes each path with the public service host name, so the fake is scripted
  // under those prefixed paths.
  market.script(
      "POST",
      "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword",
      {fake::Reply::json(200, R"({"idToken":"emu-id","refreshToken":"emu-rt","expiresIn":"3600","localId":"u1"})")});
  market.script("POST",
                "/securetoken.googleapis.com/v1/token",
                {fake::Reply::json(200, R"({"id_token":"emu-id-2","expires_in":"3600"})")});

  auto r = login("jan@example.com", "pw");
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_TRUE(run(auth::refresh_id_token(state)));
  // Unset before the checks, so the variable does not reach later tests.
  unsetenv(auth::kEnvAuthEmulatorHost);

  EXPECT_EQ(slot()->id_token, "emu-id-2");
  auto sign_in = market.requests_to("POST", "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
  ASSERT_EQ(sign_in.size(), 1u);
  EXPECT_EQ(sign_in[0].query_param("key"), market.api_key());
  EXPECT_EQ(market.count("POST", "/securetoken.googleapis.com/v1/token"), 1u);
  // No identity call went to the unprefixed path.
  EXPECT_EQ(market.count("POST", "/v1/accounts:signInWithPassword"), 0u);
}

// ---- restore at start-up -------------------------------------------------------

TEST_F(SessionTest, RestoreWithNothingStoredDoesNothing) {
  // With nothing stored, the restore makes no request at all (not even the configuration fetch)
  // and emits nothing.
  auto r = run(auth::restore_session(desk.handle(), state));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, config::AuthState{});
  EXPECT_FALSE(slot());
  EXPECT_TRUE(desk.events.all().empty());
  EXPECT_EQ(market.request_count(), 0u);
}

TEST_F(SessionTest, RestoreRenewsAndAnnouncesOnce) {
  store_session_of("kierowca@example.com");
  // Captures log output, so the test can require that a successful restore warns about nothing.
  diag::Capture log;
  run(auth::session_restore_task(desk.handle(), state));

  const config::AuthState a = state->auth.get();
  EXPECT_TRUE(a.logged_in);
  // The restored account is a sub-account: its parent_provider_id comes from the profile.
  EXPECT_EQ(a.user_id, 103u);
  EXPECT_EQ(a.parent_provider_id, 101u);
  EXPECT_EQ(desk.events.payloads("auth:changed"), std::vector<std::string>{a.to_json()});
  EXPECT_TRUE(desk.events.payloads("app:error").empty());
  EXPECT_TRUE(log.warnings().empty());
  auto t = slot();
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->id_token.empty());
  EXPECT_EQ(t->expires_at, kNow + 3600);
  EXPECT_EQ(t->uid, "Qz4mN8pR2sT6vX0yB3cD5fG7hJ9k");  // the renewal's user id wins over the stored hint
  EXPECT_EQ(store->get("refresh_token"), t->refresh_token);
  // The profile's radius of 30 km replaces the make_state default.
  EXPECT_EQ(state->settings.get().radius_km, 30.0);

  auto renewal = market.requests_to("POST", "/v1/token");
  ASSERT_EQ(renewal.size(), 1u);
  EXPECT_EQ(renewal[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The renewal is a form post whose body starts with the refresh_token grant.
  EXPECT_EQ(renewal[0].body.rfind("grant_type=refresh_token&refresh_token=", 0), 0u);
}

TEST_F(SessionTest, RestoreWithARevokedTokenReportsOnceAndKeepsThePlaceholder) {
  store_session_of("provider@example.com");
  const std::string stored = *store->get("refresh_token");
  // The fake now refuses the stored refresh token, so the renewal fails.
  market.revoke_refresh_tokens();
  diag::Capture log;
  run(auth::session_restore_task(desk.handle(), state));

  // The user sees one app:error event, whose payload is the message as a JSON string. The log gets
  // one warning, and none of the log lines contains the refresh token.
  EXPECT_EQ(desk.events.payloads("app:error"), std::vector<std::string>{"\"Sesja wygasła. Zaloguj się ponownie.\""});
  EXPECT_TRUE(desk.events.payloads("auth:changed").empty());
  EXPECT_EQ(log.warnings(), std::vector<std::string>{"restore session: Sesja wygasła. Zaloguj się ponownie."});
  for (const auto& w : log.warnings()) EXPECT_EQ(w.find(stored), std::string::npos);
  auto t = slot();
  ASSERT_TRUE(t);
  // The slot keeps the stored entries as a placeholder with an empty ID token and expiry 0, and
  // the store is left as it was.
  EXPECT_EQ(t->id_token, "");
  EXPECT_EQ(t->refresh_token, stored);
  EXPECT_EQ(t->email, "provider@example.com");
  EXPECT_EQ(t->uid, "uid-from-store");
  EXPECT_EQ(t->expires_at, 0);
  EXPECT_FALSE(state->auth.get().logged_in);
  EXPECT_EQ(store->get("refresh_token"), stored) << "the next start tries again";
}

TEST_F(SessionTest, RestoreWithAnUnusableStoreReportsTheStoreText) {
  // The store opens but every use fails; its message is wrapped in the store-failure text shown to
  // the user.
  store->fail_all(auth::StoreError::Stage::Use, "collection is locked");
  run(auth::session_restore_task(desk.handle(), state));
  EXPECT_EQ(desk.events.payloads("app:error"),
            std::vector<std::string>{"\"Nie udało się użyć sejfu systemu (collection is locked). Na Linuxie "
                                     "zainstaluj gnome-keyring lub kwallet.\""});
  EXPECT_FALSE(slot());
}

// ---- renewal -------------------------------------------------------------------

TEST_F(SessionTest, MarketplaceCallRenewsOnceOn401AndResends) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  const config::TokenState before = *slot();
  // The fake now refuses the current ID token, so the first profile call gets a 401. The request
  // list and the store log are cleared, so only the renewal's effects are counted.
  market.revoke_id_tokens();
  market.clear_requests();
  store->clear_log();

  auto me = run(api::ApiClient(state).me());
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->id, 101u);

  auto calls = market.requests_to("GET", "/api/v1/me");
  // Two profile calls: the refused one with the old token, then the resent one with the renewed
  // token.
  ASSERT_EQ(calls.size(), 2u);
  const config::TokenState after = *slot();
  EXPECT_EQ(calls[0].header("Authorization"), "Bearer " + before.id_token);
  EXPECT_EQ(calls[1].header("Authorization"), "Bearer " + after.id_token);
  EXPECT_NE(after.id_token, before.id_token);
  EXPECT_EQ(market.count("POST", "/v1/token"), 1u);
  // The single event is the sign-in's own auth:changed.
  EXPECT_TRUE(store->log().empty()) << "a renewal writes nothing to the credential store";
  EXPECT_EQ(desk.events.all().size(), 1u) << "and emits nothing";
}

TEST_F(SessionTest, FailedRenewalOn401LeavesTheSlotAlone) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  const config::TokenState before = *slot();
  // Both tokens are refused, so the 401 triggers a renewal that also fails; the slot keeps the old
  // ID token.
  market.revoke_id_tokens();
  market.revoke_refresh_tokens();
  auto me = run(api::ApiClient(state).me());
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().to_user(), "Sesja wygasła. Zaloguj się ponownie.");
  EXPECT_EQ(slot()->id_token, before.id_token);
  EXPECT_EQ(market.count("GET", "/api/v1/me"), 2u);  // the sign-in's and the refused one
}

TEST_F(SessionTest, FreshnessMarginIsThreeHundredSeconds) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  // Sets the token to expire s seconds after the fixed clock.
  auto expire_in = [&](std::int64_t s) {
    state->token.write([&](config::TokenSlot& t) { t.token->expires_at = kNow + s; });
  };

  // With exactly 300 seconds left the token counts as fresh; with 299 it is renewed, and the new
  // expiry is kNow + 3600.
  expire_in(300);
  ASSERT_TRUE(run(auth::ensure_fresh_token(state)));
  EXPECT_EQ(market.count("POST", "/v1/token"), 0u);

  expire_in(299);
  ASSERT_TRUE(run(auth::ensure_fresh_token(state)));
  EXPECT_EQ(market.count("POST", "/v1/token"), 1u);
  EXPECT_EQ(slot()->expires_at, kNow + 3600);

  // The lowest possible expiry must also trigger a renewal.
  state->token.write([](config::TokenSlot& t) { t.token->expires_at = std::numeric_limits<std::int64_t>::min(); });
  ASSERT_TRUE(run(auth::ensure_fresh_token(state)));
  EXPECT_EQ(market.count("POST", "/v1/token"), 2u);

  // With no session at all, asking for a fresh token fails as Unauthorized.
  auth::clear_session(state);
  auto none = run(auth::ensure_fresh_token(state));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), Kind::Unauthorized);
}

TEST_F(SessionTest, RenewalReplyKeepsWhatItDoesNotCarry) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  const config::TokenState before = *slot();
  // The reply carries only an id_token and an expiry of "+60". The refresh token, uid and email
  // are kept, and the expiry becomes kNow + 60.
  market.script("POST", "/v1/token", {fake::Reply::json(200, R"({"id_token":"new-id","expires_in":"+60"})")});
  ASSERT_TRUE(run(auth::refresh_id_token(state)));
  const config::TokenState after = *slot();
  EXPECT_EQ(after.id_token, "new-id");
  EXPECT_EQ(after.refresh_token, before.refresh_token);
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.email, before.email);
  EXPECT_EQ(after.expires_at, kNow + 60);

  // A reply without expires_in fails to parse, and the slot keeps the previous ID token.
  market.script("POST", "/v1/token", {fake::Reply::json(200, R"({"id_token":"x"})")});
  auto bad = run(auth::refresh_id_token(state));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "missing field `expires_in` at line 1 column 16");
  EXPECT_EQ(slot()->id_token, "new-id");
}

// The decision on late renewals: a renewal that finishes after a sign-out,
// or after another account signed in, must not write its tokens.
TEST_F(SessionTest, LateRenewalDoesNotReviveASignedOutSession) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  // The next renewal will stop inside send until the gate opens. It runs on its own thread because
  // run blocks.
  http->hold_renewal = true;
  std::optional<Status> renewed;
  std::thread renewal([&] { renewed = run(auth::refresh_id_token(state)); });
  // Waits until the renewal is inside its request, then signs out while it is still waiting.
  http->renewal_entered.get_future().wait();

  auth::clear_session(state);
  http->renewal_gate.set_value();
  renewal.join();

  ASSERT_TRUE(renewed);
  // The renewal finished its request but found its session gone, so it reports Unauthorized and
  // writes nothing.
  ASSERT_FALSE(*renewed);
  EXPECT_EQ(renewed->error().kind(), Kind::Unauthorized);
  EXPECT_FALSE(slot());
  EXPECT_FALSE(state->auth.get().logged_in);
  EXPECT_EQ(market.count("POST", "/v1/token"), 1u) << "the renewal did run to its end";
}

TEST_F(SessionTest, LateRenewalDoesNotOverwriteAnotherAccount) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  http->hold_renewal = true;
  std::optional<Status> renewed;
  std::thread renewal([&] { renewed = run(auth::refresh_id_token(state)); });
  http->renewal_entered.get_future().wait();

  // The password sign-in makes no /v1/token? request, and the hold flag was already used up, so
  // this sign-in is not held.
  ASSERT_TRUE(login("kierowca@example.com", "kierowca123"));
  const config::TokenState second = *slot();
  http->renewal_gate.set_value();
  renewal.join();

  ASSERT_TRUE(renewed && !*renewed);
  // The held renewal belonged to the first session, so the second account's token stays in the
  // slot.
  EXPECT_EQ(slot()->id_token, second.id_token);
  EXPECT_EQ(slot()->uid, "Qz4mN8pR2sT6vX0yB3cD5fG7hJ9k");
}

TEST_F(SessionTest, EveryInstallAndClearStartsANewEpoch) {
  const std::uint64_t e0 = epoch();
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  const std::uint64_t e1 = epoch();
  // A renewal keeps the epoch, while each install and clear raises it.
  ASSERT_TRUE(run(auth::refresh_id_token(state)));
  EXPECT_EQ(epoch(), e1) << "a renewal stays in its session";
  auth::clear_session(state);
  EXPECT_GT(epoch(), e1);
  EXPECT_GT(e1, e0);
}

// ---- overlapping sign-ins -----------------------------------------------------------

// A sign-in whose profile reply is held back while a later sign-in (or a
// sign-out) runs to its end: once released, the earlier one must change
// nothing at all, so the program never shows one account while sending
// another's token.
struct Overtaking {
  const char* name;
  const char* first_email;  // nullptr: the start-up restore of provider@example.com goes first
  const char* first_password;
  bool then_sign_out;  // otherwise kierowca@example.com signs in meanwhile
};

class OvertakenSignIn : public SessionTest, public ::testing::WithParamInterface<Overtaking> {
 protected:
  // Everything the session may write, as the page, the marketplace calls and
  // the next start would see it.
  struct Snapshot {
    // Each field is filled by snapshot() from the slot, the store, the auth state, settings, file
    // and events.
    std::optional<config::TokenState> token;
    std::optional<std::string> stored_refresh, stored_email, stored_uid;
    config::AuthState auth;
    double radius_km = 0;
    std::string settings_file;
    std::vector<std::string> announced;
  };
  // Takes copies of all of it at one moment, so two snapshots can be compared field by field.
  Snapshot snapshot() const {
    return {slot(),
            store->get("refresh_token"),
            store->get("account_email"),
            store->get("firebase_uid"),
            state->auth.get(),
            state->settings.read([](const config::AppSettings& s) { return s.radius_km; }),
            settings_file(),
            desk.events.payloads("auth:changed")};
  }
};

TEST_P(OvertakenSignIn, EarlierSignInChangesNothingOnceOvertaken) {
  const Overtaking& c = GetParam();
  // The restore case needs stored entries to restore from.
  if (!c.first_email) store_session_of("provider@example.com");
  // The fake holds back its answer to the next profile request until release_held.
  market.hold_next("GET", "/api/v1/me");

  std::optional<Result<config::AuthState>> first;
  // The first sign-in runs on its own thread because it blocks on the held profile answer.
  std::thread first_task([&] {
    first.emplace(c.first_email ? login(c.first_email, c.first_password)
                                : run(auth::restore_session(desk.handle(), state)));
  });
  // Configuration, identity service, then the profile, whose answer waits.
  const bool reached_profile = market.wait_for_requests(3) && market.count("GET", "/api/v1/me") == 1;
  EXPECT_TRUE(reached_profile);

  // Starts as a success value, so the sign-out case passes the check on second below.
  Result<config::AuthState> second = config::AuthState{};
  if (c.then_sign_out) {
    auth::clear_session(state);
  } else {
    second = login("kierowca@example.com", "kierowca123");
  }
  // Taken after the second action and before the release, so anything the first sign-in writes
  // afterwards shows up as a difference.
  const Snapshot later = snapshot();
  market.release_held();
  first_task.join();

  ASSERT_TRUE(second) << second.error().display();
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first) << "the overtaken sign-in must not report success";
  // error() is read only on a failed result.
  if (!*first) {
    EXPECT_EQ(first->error().kind(), Kind::Unauthorized) << first->error().display();
  }

  const Snapshot now = snapshot();
  EXPECT_EQ(now.auth, later.auth);
  EXPECT_EQ(now.announced, later.announced);
  EXPECT_EQ(now.token.has_value(), later.token.has_value());
  if (now.token && later.token) {
    EXPECT_EQ(now.token->id_token, later.token->id_token);
    EXPECT_EQ(now.token->uid, later.token->uid);
  }
  EXPECT_EQ(now.stored_refresh, later.stored_refresh);
  EXPECT_EQ(now.stored_email, later.stored_email);
  EXPECT_EQ(now.stored_uid, later.stored_uid);
  EXPECT_EQ(now.radius_km, later.radius_km);
  EXPECT_EQ(now.settings_file, later.settings_file);

  // And what stays is the later outcome, whole.
  if (c.then_sign_out) {
    EXPECT_FALSE(now.token);
    EXPECT_FALSE(now.auth.logged_in);
    EXPECT_FALSE(now.stored_refresh);
    EXPECT_TRUE(now.announced.empty());
  } else {
    ASSERT_TRUE(now.token);
    EXPECT_EQ(now.token->uid, "Qz4mN8pR2sT6vX0yB3cD5fG7hJ9k");
    EXPECT_EQ(now.auth.user_id, 103u);
    EXPECT_EQ(now.stored_email, "kierowca@example.com");
    EXPECT_EQ(now.stored_refresh, now.token->refresh_token);
    EXPECT_EQ(now.announced, std::vector<std::string>{second->to_json()});
    EXPECT_EQ(now.radius_km, 30.0);
  }
}

// Each case is named after its name field, so each test name shows which first action and which
// overtaking step ran.
INSTANTIATE_TEST_SUITE_P(Session, OvertakenSignIn,
                         ::testing::Values(Overtaking{"ProviderBySignIn", "provider@example.com", "secret123", false},
                                           Overtaking{"ProviderBySignOut", "provider@example.com", "secret123", true},
                                           Overtaking{
                                               "ClientAccountBySignIn", "klient@example.com", "klient123", false},
                                           Overtaking{"RestoreBySignIn", nullptr, nullptr, false}),
                         [](const ::testing::TestParamInfo<Overtaking>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, RestoreOvertakenByASignInReportsNoError) {
  store_session_of("provider@example.com");
  market.hold_next("GET", "/api/v1/me");
  // The restore waits on the held profile answer while a password sign-in completes.
  std::thread restore_task([&] { run(auth::session_restore_task(desk.handle(), state)); });
  EXPECT_TRUE(market.wait_for_requests(3));
  auto second = login("kierowca@example.com", "kierowca123");
  market.release_held();
  restore_task.join();

  ASSERT_TRUE(second) << second.error().display();
  // A restore overtaken by a sign-in ends without an app:error event; only the second sign-in is
  // announced.
  EXPECT_TRUE(desk.events.payloads("app:error").empty()) << "the user's own sign-in is no failure to report";
  EXPECT_EQ(desk.events.payloads("auth:changed"), std::vector<std::string>{second->to_json()});
  EXPECT_EQ(state->auth.get().user_id, 103u);
}

// ---- commands --------------------------------------------------------------------

class AuthCommands : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The sender half is managed by the dispatcher for the commands, and the receiver is kept so
    // the test can read the switch.
    auto [ws, rx] = config::make_live_feed_switch();
    ws_ = ws;
    feed_.emplace(std::move(rx));
    dispatcher_.emplace(runtime_, desk.handle());
    ASSERT_TRUE(commands::register_auth_commands(*dispatcher_));
    // The commands get the session state and the live-feed switch through the dispatcher's managed
    // values.
    dispatcher_->manage(state);
    dispatcher_->manage(ws_);
  }
  void TearDown() override {
    // The runtime is joined before the base TearDown resets the global hooks, so no command is
    // still running when they go.
    runtime_.join();
    SessionTest::TearDown();
  }

  // Dispatches one command and blocks until its callback fills the promise. The answer is the
  // success flag and the JSON text, and an error comes back as a JSON string.
  std::pair<bool, std::string> call(std::string_view name, std::string args = "{}") {
    std::promise<std::pair<bool, std::string>> answer;
    EXPECT_TRUE(dispatcher_->dispatch(name, std::move(args), [&](bool ok, std::string json) {
      answer.set_value({ok, std::move(json)});
    }));
    return answer.get_future().get();
  }

  app::Runtime runtime_{2};
  config::SharedWs ws_;
  std::optional<app::WatchReceiver<bool>> feed_;
  std::optional<commands::Dispatcher> dispatcher_;
};

TEST_F(AuthCommands, StateBeforeSignInIsTheSignedOutRecord) {
  EXPECT_EQ(call("auth_state"), std::make_pair(true, kSignedOut));
}

TEST_F(AuthCommands, PasswordSignInAnswersWithTheStateOrTheText) {
  EXPECT_EQ(call("auth_login_password", R"({"email":"provider@example.com","password":"bad"})"),
            std::make_pair(false, std::string("\"Nieprawidłowy email lub hasło.\"")));
  auto ok = call("auth_login_password", R"({"email":"provider@example.com","password":"secret123"})");
  EXPECT_TRUE(ok.first);
  EXPECT_EQ(ok.second, state->auth.get().to_json());
  EXPECT_EQ(call("auth_state"), ok);
}

TEST_F(AuthCommands, ForgotPasswordSendsTheLanguageAndNoToken) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  for (const char* lang : {"en", "pl"}) {
    state->settings.write([&](config::AppSettings& s) { s.language = lang; });
    market.clear_requests();
    EXPECT_EQ(call("auth_forgot_password", R"({"email":"provider@example.com"})"),
              std::make_pair(true, std::string("null")));
    auto sent = market.requests_to("POST", "/api/v1/auth/forgot-password");
    ASSERT_EQ(sent.size(), 1u);
    // The language header follows the current settings, and no bearer token is sent even while
    // signed in.
    EXPECT_EQ(sent[0].header("X-User-Language"), lang);
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(sent[0].body, R"({"email":"provider@example.com"})");
  }
  // An empty 204 reply still gives success with null.
  market.script("POST", "/api/v1/auth/forgot-password", {fake::Reply::text(204, "")});
  EXPECT_EQ(call("auth_forgot_password", R"({"email":"x@y.pl"})"), std::make_pair(true, std::string("null")));
  // On an error reply, the server's error field becomes the command's error string.
  market.script("POST", "/api/v1/auth/forgot-password", {fake::Reply::json(400, R"({"error":"Zły adres."})")});
  EXPECT_EQ(call("auth_forgot_password", R"({"email":"x"})"), std::make_pair(false, std::string("\"Zły adres.\"")));
}

TEST_F(AuthCommands, LogoutSwitchesOffThenTellsTheServerThenClears) {
  ASSERT_TRUE(login("provider@example.com", "secret123"));
  ASSERT_TRUE(ws_.send(true));
  state->online.set(true);

  struct Seen {
    bool switch_on, online, has_token, stored, announced;
  };
  std::optional<Seen> at_put;
  // Records the state at the moment the offline PUT is sent, which shows the order of the logout
  // steps.
  http->on_send = [&](const net::HttpRequest& r) {
    if (r.method != "PUT") return;
    at_put = Seen{feed_->borrow(),
                  state->online.get(),
                  slot().has_value(),
                  store->get("refresh_token").has_value(),
                  desk.events.payloads("auth:changed").size() > 1};
  };

  EXPECT_EQ(call("auth_logout"), std::make_pair(true, std::string("null")));

  ASSERT_TRUE(at_put) << "the offline request was sent";
  // When the PUT goes out, the live feed is switched off and online is false, but the token is
  // still present and stored and the sign-out is not yet announced.
  EXPECT_FALSE(at_put->switch_on);
  EXPECT_FALSE(at_put->online);
  EXPECT_TRUE(at_put->has_token);
  EXPECT_TRUE(at_put->stored);
  EXPECT_FALSE(at_put->announced);

  auto put = market.requests_to("PUT", "/api/v1/provider/online-status");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].body, R"({"is_online":false})");
  EXPECT_TRUE(put[0].header("Authorization"));

  // After the call everything is cleared, and the last event announces the signed-out state.
  EXPECT_FALSE(slot());
  EXPECT_TRUE(store->entries().empty());
  EXPECT_EQ(state->auth.get().to_json(), kSignedOut);
  const auto events = desk.events.all();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "auth:changed");
  EXPECT_EQ(events.back().payload, kSignedOut);
}

TEST_F(AuthCommands, LogoutWhileSignedOutStillAnnouncesAndSendsNothing) {
  // The 500 reply would surface if the PUT were sent. Signed out, logout sends nothing and still
  // announces the signed-out state once.
  market.set_reply("PUT", "/api/v1/provider/online-status", fake::Reply::json(500, "{}"));
  EXPECT_EQ(call("auth_logout"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(market.count("PUT", "/api/v1/provider/online-status"), 0u);
  EXPECT_EQ(desk.events.payloads("auth:changed"), std::vector<std::string>{kSignedOut});
}

}  // namespace
