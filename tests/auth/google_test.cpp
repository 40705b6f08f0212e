// Google sign-in end to end: the test opener plays the browser, following
// the fake consent page's redirect to the loopback listener by itself.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "api/client.h"
#include "auth/google.h"
#include "auth/session.h"
#include "harness.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using authtest::run;

tcp::endpoint endpoint_of(const boost::urls::url_view& u) {
  return {asio::ip::make_address(std::string(u.host())), static_cast<unsigned short>(std::stoi(std::string(u.port())))};
}

// One blocking GET; returns the whole raw answer (empty when the connection
// failed).
std::string http_get(const std::string& url) {
  // A URL that does not parse returns the same empty string as a refused connection, so callers
  // cannot tell the two apart.
  auto u = boost::urls::parse_uri(url);
  if (!u) return {};
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  // Connecting with an error_code instead of letting it throw is what makes a closed listener show
  // up as an empty answer, which the timeout test relies on.
  s.connect(endpoint_of(*u), ec);
  if (ec) return {};
  std::string target(u->encoded_target());
  if (target.empty()) target = "/";
  // Connection: close makes the server end the connection after its answer, so the read below
  // stops at end of stream and not at a fixed length.
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + std::string(u->encoded_host_and_port()) +
                          "\r\nConnection: close\r\n\r\n";
  asio::write(s, asio::buffer(req), ec);
  std::string out;
  // Reads until the peer closes and ignores the end-of-stream error. The result is the raw status
  // line, headers and body together.
  asio::read(s, asio::dynamic_buffer(out), ec);
  return out;
}

std::string location_of(const std::string& answer) {
  const std::string key = "\r\nLocation: ";
  const auto at = answer.find(key);
  if (at == std::string::npos) return {};
  const auto end = answer.find("\r\n", at + key.size());
  return answer.substr(at + key.size(), end - at - key.size());
}

std::string query_value(const std::string& url, std::string_view name) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return {};
  for (auto p : u->params())
    if (p.key == name) return std::string(p.value);
  return {};
}

// Whether the peer has closed `s` (waits at most ten seconds for it).
bool closed_by_peer(tcp::socket& s) {
  // A return of 1 from poll means POLLIN or a hang-up arrived within ten seconds. Timeout and poll
  // errors count as not closed.
  pollfd p{s.native_handle(), POLLIN, 0};
  if (::poll(&p, 1, 10'000) != 1) return false;
  char byte = 0;
  // recv returning 0 (orderly close) or a negative value (such as a reset) both count as closed. A
  // real byte counts as not closed, and that byte is consumed.
  return ::recv(s.native_handle(), &byte, 1, 0) <= 0;
}

// Whether `s` is open with nothing to read, right now.
bool open_and_quiet(tcp::socket& s) {
  // A zero timeout checks once without waiting. A result of 0 means no event at all, and a peer
  // close would have made the socket readable, so 0 means still open and silent.
  pollfd p{s.native_handle(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

class GoogleSignIn : public ::testing::Test {
 protected:
  // If the client cannot be built, ASSERT_TRUE ends SetUp and gtest skips the test body. The
  // global endpoints, secret store and token refresher are set before the state is built, and
  // TearDown undoes each of them.
  void SetUp() override {
    auto client = net::make_http_client(pool.get_executor());
    ASSERT_TRUE(client) << client.error().display();
    auth::set_endpoints(authtest::endpoints_at(market.base_url()));
    auth::set_secret_store(store);
    auth::install_token_refresher();
    state = authtest::make_state(*client, dir.path(), market.base_url());
  }
  // Browser threads are joined first because they capture this and write page. The global hooks
  // are reset so the next test starts without them, and the HTTP pool is joined last.
  void TearDown() override {
    for (auto& t : browsers) t.join();
    api::set_token_refresher({});
    auth::set_secret_store(nullptr);
    auth::set_endpoints(std::nullopt);
    pool.join();
  }

  // The browser: runs `act(authorisation URL)` on a thread of its own.
  void browser(std::function<void(const std::string&)> act) {
    // Each open starts a new thread, so the sign-in coroutine that is waiting on its listener is
    // never blocked by the browser's own requests. The url is captured by value because the
    // opener's argument does not outlive the call.
    desk.opener.on_open = [this, act](const std::string& url) { browsers.emplace_back([act, url] { act(url); }); };
  }
  // What a browser does after consent: the redirect to the listener.
  void consent_and_follow(std::function<std::string(std::string)> rewrite = {}) {
    browser([this, rewrite](const std::string& url) {
      std::string redirect = location_of(http_get(url));
      if (rewrite) redirect = rewrite(redirect);
      page = http_get(redirect);
    });
  }

  // run drives the sign-in coroutine to completion on the calling thread. The browser thread
  // meanwhile talks to the listener that the coroutine opened.
  Result<config::AuthState> sign_in(auth::google::Options options = {}) {
    return run(auth::google::login_google(desk.handle(), state, options));
  }

  // Declared first, so it is destroyed last, after state, which holds the HTTP client that runs on
  // it.
  boost::asio::thread_pool pool{2};
  fake::Marketplace market;
  authtest::TempDir dir;
  authtest::Desktop desk;
  // The same store is handed to auth through set_secret_store, so tests can read back what the
  // sign-in saved.
  std::shared_ptr<auth::MemorySecretStore> store = std::make_shared<auth::MemorySecretStore>();
  config::SharedState state;
  // Tests join and clear this vector before reading page. Clearing it matters because joining an
  // already joined std::thread again in TearDown would throw.
  std::vector<std::thread> browsers;
  // Written only by a browser thread, so it is read only after that thread has been joined.
  std::string page;  // what the browser received from the listener
};

TEST_F(GoogleSignIn, ConsentRedirectExchangeAndSession) {
  consent_and_follow();
  auto r = sign_in();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->logged_in);
  EXPECT_EQ(r->user_id, 101u);
  // Exactly one auth:changed event, carrying the same JSON as the returned state.
  EXPECT_EQ(desk.events.payloads("auth:changed"), std::vector<std::string>{r->to_json()});
  // On success the main window is shown and then focused, in that order and nothing else.
  EXPECT_EQ(desk.window.calls(), (std::vector<std::string>{"show", "focus"}));
  EXPECT_TRUE(store->get("refresh_token"));
  for (auto& t : browsers) t.join();
  browsers.clear();
  EXPECT_EQ(page, auth::google::kBrowserAnswer);

  // at(0) throws if the opener was never called, which turns a missing open into a test failure.
  const std::string url = desk.opener.urls().at(0);
  // rfind at position 0 is a prefix check. The prefix stops at the encoded colon because the
  // listener's port is picked at run time.
  EXPECT_EQ(
      url.rfind(
          market.base_url() + "/o/oauth2/v2/auth?client_id=test-client.apps&redirect_uri=http%3A%2F%2F127.0.0.1%3A", 0),
      0u)
      << url;
  EXPECT_NE(url.find("&response_type=code&scope=openid%20email%20profile&state="), std::string::npos);
  EXPECT_NE(url.find("&code_challenge_method=S256&prompt=select_account"), std::string::npos);

  // make_state leaves the client secret empty, so the code exchange must omit client_secret and
  // carry a PKCE code_verifier instead.
  auto exchange = market.requests_to("POST", "/token");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(exchange[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(exchange[0].body.find("client_secret"), std::string::npos);
  EXPECT_NE(exchange[0].body.find("&grant_type=authorization_code&code_verifier="), std::string::npos);
  // The identity sign-in with the Google ID token carries the marketplace's API key as a query
  // parameter.
  auto idp = market.requests_to("POST", "/v1/accounts:signInWithIdp");
  ASSERT_EQ(idp.size(), 1u);
  EXPECT_EQ(idp[0].query_param("key"), market.api_key());
}

TEST_F(GoogleSignIn, SpeculativeEmptyConnectionsDoNotHoldTheSignInUp) {
  asio::io_context io;  // declared first: the socket below must go before its context
  // Wrapped in optional so the socket can be created on the browser thread and still be alive for
  // the read after that thread is joined.
  std::optional<tcp::socket> idle;
  browser([&](const std::string& url) {
    const std::string redirect = location_of(http_get(url));
    auto u = boost::urls::parse_uri(redirect);
    // One connection that stays open without a byte, one that closes at once.
    idle.emplace(io);
    idle->connect(endpoint_of(*u));
    tcp::socket closed(io);
    closed.connect(endpoint_of(*u));
    closed.close();
    page = http_get(redirect);
  });
  auto r = sign_in();
  ASSERT_TRUE(r) << r.error().display();
  for (auto& t : browsers) t.join();
  browsers.clear();
  EXPECT_EQ(page, auth::google::kBrowserAnswer);
  // The idle connection was closed unanswered when the flow ended.
  std::string rest;
  boost::system::error_code ec;
  // The read waits for end of stream and ignores the error. An empty rest means the listener
  // closed this connection without writing anything.
  asio::read(*idle, asio::dynamic_buffer(rest), ec);
  EXPECT_EQ(rest, "");
}

TEST_F(GoogleSignIn, IdleConnectionsBeyondTheCapCloseTheOldest) {
  constexpr std::size_t kCap = auth::google::kMaxRedirectConnections;
  constexpr std::size_t kExtra = 5;
  // One entry per connection among the first kExtra, true when the listener closed it. It is
  // filled on the browser thread and compared after join.
  std::vector<bool> closed;  // the first kExtra connections, in the order opened
  bool oldest_kept_open = false;
  bool newest_open = false;
  browser([&](const std::string& url) {
    const std::string redirect = location_of(http_get(url));
    auto u = boost::urls::parse_uri(redirect);
    asio::io_context io;  // declared first: the sockets below must go before their context
    std::vector<tcp::socket> idle;
    // Opens kCap + kExtra silent connections in order. Once the listener holds more than kCap idle
    // ones it should drop the oldest, so the first kExtra must be closed and the rest kept.
    for (std::size_t i = 0; i < kCap + kExtra; ++i) {
      idle.emplace_back(io);
      idle.back().connect(endpoint_of(*u));
    }
    // Each check may wait up to ten seconds for the listener to close that connection.
    for (std::size_t i = 0; i < kExtra; ++i) closed.push_back(closed_by_peer(idle[i]));
    // idle[kExtra] is the oldest connection that should survive the cap, and idle.back() is the
    // newest.
    oldest_kept_open = open_and_quiet(idle[kExtra]);
    newest_open = open_and_quiet(idle.back());
    // The real redirect arrives while the idle set is full and must still be answered with the
    // normal page.
    page = http_get(redirect);
  });
  auto r = sign_in();
  ASSERT_TRUE(r) << r.error().display();
  for (auto& t : browsers) t.join();
  browsers.clear();
  EXPECT_EQ(closed, std::vector<bool>(kExtra, true));
  EXPECT_TRUE(oldest_kept_open);
  EXPECT_TRUE(newest_open);
  EXPECT_EQ(page, auth::google::kBrowserAnswer);
}

TEST_F(GoogleSignIn, WrongStateIsRefusedAfterThePage) {
  // Replaces the first occurrence of the state value in the redirect with "forged", leaving code
  // and everything else as sent.
  consent_and_follow([](std::string redirect) {
    const std::string st = query_value(redirect, "state");
    return redirect.replace(redirect.find(st), st.size(), "forged");
  });
  auto r = sign_in();
  ASSERT_FALSE(r);
  // The forged state is refused with the flow's own message.
  EXPECT_EQ(r.error(), AppError::msg("Nieprawidłowy state OAuth (możliwy CSRF)."));
  for (auto& t : browsers) t.join();
  browsers.clear();
  // The browser still receives the normal answer page. The state check comes after the page is
  // served, hence the test's name.
  EXPECT_EQ(page, auth::google::kBrowserAnswer);
  // A refused state stops the flow before the code exchange: no token request, no token, nothing
  // stored, and the window left alone.
  EXPECT_EQ(market.count("POST", "/token"), 0u);
  EXPECT_FALSE(state->token.get().token);
  EXPECT_TRUE(store->entries().empty());
  EXPECT_TRUE(desk.window.calls().empty());
}

TEST_F(GoogleSignIn, ErrorFromTheRedirectIsShown) {
  browser([this](const std::string& url) {
    // Skips the consent page and calls the listener directly with error=access_denied, as a
    // browser would after the user declined.
    const std::string redirect_uri = query_value(url, "redirect_uri");
    page = http_get(redirect_uri + "/?error=access_denied");
  });
  auto r = sign_in();
  ASSERT_FALSE(r);
  // The error parameter's value is passed into the message unchanged.
  EXPECT_EQ(r.error(), AppError::msg("Google OAuth: access_denied"));
}

TEST_F(GoogleSignIn, NoRedirectWithinTheLimitCancelsAndClosesTheListener) {
  auth::google::Options quick;
  // No browser is installed, so the default opener only reports success and the listener gets
  // nothing within the 200 ms limit.
  quick.wait_limit = std::chrono::milliseconds(200);
  auto r = sign_in(quick);
  ASSERT_FALSE(r);
  // The message text stays the same with this short wait_limit.
  EXPECT_EQ(r.error(), AppError::msg("Logowanie anulowane (timeout 3 min)."));
  const std::string redirect_uri = query_value(desk.opener.urls().at(0), "redirect_uri");
  // After the failure the listener's port no longer accepts connections, so http_get returns an
  // empty string.
  EXPECT_EQ(http_get(redirect_uri + "/?code=x"), "") << "the listener is closed";
}

TEST_F(GoogleSignIn, RefusedCodeExchangeShowsGooglesError) {
  // The code exchange is answered with HTTP 400; the error and error_description fields both
  // appear in the message.
  market.script(
      "POST", "/token", {fake::Reply::json(400, R"({"error":"invalid_grant","error_description":"Bad code"})")});
  consent_and_follow();
  auto r = sign_in();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::msg("Wymiana kodu Google: invalid_grant Bad code"));
}

TEST_F(GoogleSignIn, ClientAccountIsRefusedAndTheWindowStaysPut) {
  // The fake issues this client account's identity. The sign-in fails before anything is stored or
  // the window is touched.
  market.set_google_account("klient@example.com");
  consent_and_follow();
  auto r = sign_in();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), auth::kClientAccountText);
  EXPECT_TRUE(desk.window.calls().empty());
  EXPECT_TRUE(store->entries().empty());
}

TEST_F(GoogleSignIn, SetUpFailuresComeBeforeAnythingIsOpened) {
  // With no client id the sign-in fails before the opener is called, so no URL is recorded.
  state->settings.write([](config::AppSettings& s) { s.google_client_id.clear(); });
  auto none = sign_in();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), auth::google::kNoClientIdText);
  EXPECT_TRUE(desk.opener.urls().empty());

  state->settings.write([](config::AppSettings& s) { s.google_client_id = "cid"; });
  // With an opener that fails, the opener's own text is placed inside the sign-in error.
  desk.opener.fail_with = "no URL handler";
  auto no_browser = sign_in();
  ASSERT_FALSE(no_browser);
  EXPECT_EQ(no_browser.error(), AppError::msg("Nie otwarto przeglądarki: no URL handler"));
}

TEST_F(GoogleSignIn, ClientSecretIsSentOnlyWhenSet) {
  // The scripted token reply "{}" has no id_token, so the flow stops with kNoIdTokenText after
  // sending the secret. The message must not contain the secret.
  state->settings.write([](config::AppSettings& s) { s.google_client_secret = "s3cret"; });
  market.script("POST", "/token", {fake::Reply::json(200, "{}")});
  consent_and_follow();
  auto r = sign_in();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), auth::google::kNoIdTokenText);
  auto exchange = market.requests_to("POST", "/token");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_NE(exchange[0].body.find("&client_secret=s3cret"), std::string::npos);
  EXPECT_EQ(r.error().message().find("s3cret"), std::string::npos);
}

}  // namespace
