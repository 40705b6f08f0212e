#include <gtest/gtest.h>

#include <thread>

#include "net/websocket.h"
#include "run_async.h"
#include "test_pki.h"
#include "test_server.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nettest::run_async;
using nettest::TestPki;
using nettest::WsStep;
using nettest::WsTestServer;
using Kind = net::WsEventKind;

std::string ws_url(const WsTestServer& s, const char* scheme = "ws", const char* host = "127.0.0.1",
                   const char* path = "/api/v1/websocket/connect") {
  return std::string(scheme) + "://" + host + ":" + std::to_string(s.port()) + path;
}

const net::Headers kFeedHeaders = {{"X-User-Type", "provider"}, {"Authorization", "Bearer id.token"}};

// What the client saw, in order, as "kind:data" lines.
std::string show(const Result<net::WsEvent>& r) {
  if (!r.ok()) return "error:" + r.error().message();
  static const char* names[] = {"text", "binary", "ping", "pong", "closed", "idle"};
  return std::string(names[static_cast<int>(r->kind)]) + ":" + r->data;
}

void wait_for_session(const WsTestServer& server) {
  while (!server.session_done()) std::this_thread::sleep_for(1ms);
}

Result<std::unique_ptr<net::WebSocket>> connect_only(std::string url, net::Headers headers,
                                                     net::WsOptions options = {}) {
  return run_async([&](asio::any_io_executor) -> asio::awaitable<Result<std::unique_ptr<net::WebSocket>>> {
    co_return co_await net::connect_websocket(url, headers, options);
  });
}

TEST(WebSocket, HandshakeCarriesTheGivenHeadersAndNothingMore) {
  WsTestServer server(std::vector<WsStep>{{WsStep::ReadUntilEnd, {}}});
  auto seen = run_async([&](asio::any_io_executor) -> asio::awaitable<std::string> {
    auto ws = co_await net::connect_websocket(ws_url(server, "ws", "127.0.0.1", "/base/api/v1/websocket/connect?v=1"),
                                              kFeedHeaders);
    if (!ws) co_return ws.error().message();
    co_await ws.value()->close(2s);
    co_return "ok";
  });
  ASSERT_EQ(seen, "ok");
  wait_for_session(server);
  const auto rec = server.record();
  EXPECT_EQ(rec.target, "/base/api/v1/websocket/connect?v=1");
  std::vector<std::string> names;
  for (const auto& [n, v] : rec.handshake) names.push_back(n);
  const std::vector<std::string> expected_names = {
      "Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version", "X-User-Type", "Authorization"};
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(rec.handshake[0].second, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(rec.handshake[5].second, "provider");
  EXPECT_EQ(rec.handshake[6].second, "Bearer id.token");
}

TEST(WebSocket, FramesBothWaysAndAnEmptyCloseFromTheClient) {
  WsTestServer server({{WsStep::ReadMessage, {}},
                       {WsStep::SendText, R"({"type":"assistance_request.new"})"},
                       {WsStep::SendBinary, "\x01\x02"},
                       {WsStep::SendPing, "keep"},
                       {WsStep::ReadUntilEnd, {}}});
  std::vector<std::string> events;
  bool frame_clock_moved = false;
  auto outcome = run_async([&](asio::any_io_executor) -> asio::awaitable<std::string> {
    auto ws = co_await net::connect_websocket(ws_url(server), kFeedHeaders);
    if (!ws) co_return ws.error().message();
    auto& sock = *ws.value();
    const auto connected_at = sock.last_frame();
    auto sent = co_await sock.send_text("hello from client");
    if (!sent) co_return sent.error().message();
    for (int i = 0; i < 3; ++i) events.push_back(show(co_await sock.read(10s)));
    frame_clock_moved = sock.last_frame() > connected_at;
    co_await sock.close(2s);
    events.push_back(show(co_await sock.read(10s)));
    co_return "ok";
  });
  ASSERT_EQ(outcome, "ok");
  const std::vector<std::string> expected = {
      R"(text:{"type":"assistance_request.new"})", "binary:\x01\x02", "ping:keep", "closed:"};
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(frame_clock_moved);
  wait_for_session(server);
  const auto rec = server.record();
  EXPECT_EQ(rec.messages, std::vector<std::string>{"hello from client"});
  EXPECT_EQ(rec.pongs, std::vector<std::string>{"keep"});  // the ping was answered with its payload
  EXPECT_TRUE(rec.got_close);
  EXPECT_EQ(rec.close_code, 0);  // no code, no reason
  EXPECT_EQ(rec.close_reason, "");
}

TEST(WebSocket, IdleLeavesTheReadPendingSoNothingIsLost) {
  WsTestServer server({{WsStep::ReadMessage, {}}, {WsStep::SendText, "late"}, {WsStep::ReadUntilEnd, {}}});
  std::vector<std::string> events;
  auto outcome = run_async([&](asio::any_io_executor) -> asio::awaitable<std::string> {
    auto ws = co_await net::connect_websocket(ws_url(server), {});
    if (!ws) co_return ws.error().message();
    auto& sock = *ws.value();
    // The server says nothing until it hears from us.
    events.push_back(show(co_await sock.read(20ms)));
    events.push_back(show(co_await sock.read(20ms)));
    (void)co_await sock.send_text("go");
    events.push_back(show(co_await sock.read(10s)));
    co_return "ok";
  });
  ASSERT_EQ(outcome, "ok");
  EXPECT_EQ(events, (std::vector<std::string>{"idle:", "idle:", "text:late"}));
}

TEST(WebSocket, ServerCloseAndStreamEndReadAsClosedForGood) {
  struct Case {
    const char* name;
    std::vector<WsStep> script;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"close frame", {{WsStep::SendText, "bye"}, {WsStep::Close, {}}}, {"text:bye", "closed:", "closed:"}},
      {"stream end", {{WsStep::SendText, "bye"}}, {"text:bye", "closed:", "closed:"}},
      {"at once", {}, {"closed:", "closed:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer server(c.script);
    std::vector<std::string> events;
    auto outcome = run_async([&](asio::any_io_executor) -> asio::awaitable<std::string> {
      auto ws = co_await net::connect_websocket(ws_url(server), kFeedHeaders);
      if (!ws) co_return ws.error().message();
      for (std::size_t i = 0; i < c.expected.size(); ++i) events.push_back(show(co_await ws.value()->read(10s)));
      auto after = co_await ws.value()->send_text("too late");
      co_return after.ok() ? "sent after close" : "ok";
    });
    EXPECT_EQ(outcome, "ok");
    EXPECT_EQ(events, c.expected);
  }
}

TEST(WebSocket, ServerCloseWithTheConnectionHeldOpenEndsAfterTheGrace) {
  // The close frame is answered, but the server never ends the connection:
  // the client ends it after the grace and reports the close.
  TestPki pki;
  struct Case {
    const char* name;
    bool tls;
  } cases[] = {{"ws", false}, {"wss", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer server({{WsStep::SendText, "bye"}, {WsStep::CloseAndHold, {}}},
                        c.tls ? std::optional(pki.issue({"localhost"}, {"127.0.0.1"})) : std::nullopt);
    net::WsOptions options;
    options.extra_ca_pem = {pki.ca_pem()};
    options.close_grace = 100ms;
    std::vector<std::string> events;
    auto outcome = run_async([&](asio::any_io_executor) -> asio::awaitable<std::string> {
      auto ws = co_await net::connect_websocket(ws_url(server, c.name, "localhost"), kFeedHeaders, options);
      if (!ws) co_return ws.error().message();
      // Well past the grace: only a broken end would make these idle.
      for (int i = 0; i < 3; ++i) events.push_back(show(co_await ws.value()->read(5s)));
      co_return "ok";
    });
    EXPECT_EQ(outcome, "ok");
    EXPECT_EQ(events, (std::vector<std::string>{"text:bye", "closed:", "closed:"}));
  }
}

TEST(WebSocket, ConnectFailures) {
  WsTestServer silent({}, std::nullopt, WsTestServer::Mode::NoUpgradeAnswer);
  net::WsOptions quick;
  quick.connect_timeout = 150ms;
  auto timed_out = connect_only(ws_url(silent), kFeedHeaders, quick);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(timed_out.error().message(), "timed out");

  // A server that accepts and says nothing: the TLS handshake is bounded too.
  nettest::HttpTestServer mute(
      [](const nettest::RecordedRequest&) { return std::optional<std::string>(); }, std::nullopt, /*silent=*/true);
  auto tls_timed_out =
      connect_only("wss://127.0.0.1:" + std::to_string(mute.port()) + "/api/v1/websocket/connect", kFeedHeaders, quick);
  ASSERT_FALSE(tls_timed_out.ok());
  EXPECT_EQ(tls_timed_out.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(tls_timed_out.error().message(), "timed out");

  WsTestServer refusing({}, std::nullopt, WsTestServer::Mode::RefuseUpgrade);
  auto refused = connect_only(ws_url(refusing), kFeedHeaders);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(refused.error().message().rfind("handshake: ", 0), 0u) << refused.error().message();
}

TEST(WebSocket, RefusedBeforeConnecting) {
  WsTestServer server(std::vector<WsStep>{{WsStep::ReadUntilEnd, {}}});
  struct Case {
    std::string url;
    net::Headers headers;
    AppError::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {ws_url(server), {{"Authorization", "Bearer a\r\nX: y"}}, AppError::Kind::Other, "failed to parse header value"},
      {ws_url(server), {{"Authorization", "Bearer \x7f"}}, AppError::Kind::Other, "failed to parse header value"},
      {ws_url(server), {{"Bad Name", "x"}}, AppError::Kind::Other, "invalid header name"},
      {"ws://example.com/api/v1/websocket/connect",
       {},
       AppError::Kind::Network,
       "plain ws is allowed only for loopback hosts"},
      {"ws://", {}, AppError::Kind::Other, nullptr},
      {"https://127.0.0.1/", {}, AppError::Kind::Other, "unsupported URL scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = connect_only(c.url, c.headers);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), c.kind);
    if (c.message) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(WebSocket, SecureFeedVerifiesTheServer) {
  TestPki pki;
  net::WsOptions trusting;
  trusting.extra_ca_pem = {pki.ca_pem()};

  WsTestServer good({{WsStep::SendText, "over tls"}, {WsStep::ReadUntilEnd, {}}},
                    pki.issue({"localhost"}, {"127.0.0.1"}));
  auto text = run_async([&](asio::any_io_executor) -> asio::awaitable<std::string> {
    auto ws = co_await net::connect_websocket(ws_url(good, "wss", "localhost"), kFeedHeaders, trusting);
    if (!ws) co_return ws.error().message();
    auto first = show(co_await ws.value()->read(10s));
    co_await ws.value()->close(2s);
    co_return first;
  });
  EXPECT_EQ(text, "text:over tls");

  WsTestServer untrusted({}, TestPki::self_signed({"localhost"}, {"127.0.0.1"}));
  WsTestServer wrong_host({}, pki.issue({"wrong.example"}, {}));
  for (const WsTestServer* server : {&untrusted, &wrong_host}) {
    auto r = connect_only(ws_url(*server, "wss", "localhost"), kFeedHeaders, trusting);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
    EXPECT_EQ(r.error().message().rfind("tls: ", 0), 0u) << r.error().message();
    EXPECT_TRUE(server->record().handshake.empty());
  }
}

}  // namespace
