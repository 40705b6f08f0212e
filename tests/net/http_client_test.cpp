/*
 * Drives the HTTP client end to end against a local test server, checking both what goes out on
 * the wire and what comes back. Each test builds a request with the helpers below and sends it
 * through a client run to completion on a private io_context. It then checks the returned Result
 * together with the server's recorded requests and connection count. The groups cover header order
 * and defaults, body framing by method, pass-through of replies, refusals before connecting, time
 * limits, body limits, read counts, keep-alive pooling, and TLS trust checks using certificates
 * from a test authority.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>

#include "build_config.h"
#include "net/client.h"
#include "run_async.h"
#include "test_pki.h"
#include "test_server.h"

namespace {

namespace asio = boost::asio;
using nettest::HttpTestServer;
using nettest::KeyPair;
using nettest::RecordedRequest;
using nettest::run_async;
using nettest::TestPki;

// Builds a complete HTTP/1.1 reply whose Content-Length is always computed from the body, so the
// two cannot disagree. extra_headers must carry its own CRLF endings and is placed before
// Content-Length. For example, reply(200, "OK", "{}") gives the status line, "Content-Length: 2",
// a blank line and then "{}".
std::string reply(int status, const std::string& reason, const std::string& body,
                  const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Returns a responder that answers every request with the same raw bytes. The lambda holds its own
// copy of raw, so the caller's string may go away.
HttpTestServer::Responder always(std::string raw) {
  return [raw](const RecordedRequest&) { return std::optional<std::string>(raw); };
}

// Makes a new client for each call, so separate calls never share a connection, and a factory
// failure comes back as the Result's error. The lambda captures request and options by reference,
// which holds because run_async finishes before it returns.
Result<net::HttpResponse> send(net::HttpRequest request, net::ClientOptions options = {}) {
  return run_async([&](asio::any_io_executor ex) -> asio::awaitable<Result<net::HttpResponse>> {
    auto client = net::make_http_client(ex, options);
    if (!client) co_return client.error();
    co_return co_await client.value()->send(request);
  });
}

// Fills a request field by field; a body left as nullopt means no body was given, which the client
// treats differently from an empty string.
net::HttpRequest request(std::string method, std::string url, net::Headers headers = {},
                         std::optional<std::string> body = std::nullopt) {
  net::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

net::HttpRequest get(std::string url, net::Headers headers = {}) {
  return request("GET", std::move(url), std::move(headers));
}

std::string base(const HttpTestServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }

// The caller's headers keep their order and spelling, Host goes first, and User-Agent and Accept
// are appended after them. A tab inside a value is accepted, unlike the control characters refused
// further down.
TEST(HttpClient, HeadersGoOutInOrderWithTheClientDefaultsAfterThem) {
  HttpTestServer server(always(reply(200, "OK", "{}")));
  const net::Headers headers = {{"X-User-Type", "provider"},
                                {"X-User-Language", "pl"},
                                {"Content-Type", "application/json"},
                                {"Authorization", "Bearer tok\tx"}};
  auto r = send(get(base(server) + "/api/v1/me?status=PENDING&radius_km=50", headers));
  ASSERT_TRUE(r.ok()) << r.error().message();

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The query string reaches the server exactly as given, with nothing re-encoded.
  EXPECT_EQ(seen[0].target, "/api/v1/me?status=PENDING&radius_km=50");
  const nettest::FieldList expected = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                       {"X-User-Type", "provider"},
                                       {"X-User-Language", "pl"},
                                       {"Content-Type", "application/json"},
                                       {"Authorization", "Bearer tok\tx"},
                                       {"User-Agent", BRV_USER_AGENT},
                                       {"Accept", "*/*"}};
  EXPECT_EQ(seen[0].headers, expected);
  // Pins the build's user agent string, so a change to it shows up here as well as in the expected
  // header list.
  EXPECT_STREQ(BRV_USER_AGENT, "brivolta-provider-desktop/1.6.0");
}

// A default is dropped when the request carries the same header. The names match regardless of
// case, as the lowercase user-agent shows, and the request's own spelling is what goes out.
TEST(HttpClient, RequestOwnUserAgentAndAcceptReplaceTheDefaults) {
  HttpTestServer server(always(reply(200, "OK", "")));
  auto r = send(get(base(server) + "/", {{"user-agent", "probe/1"}, {"Accept", "application/json"}}));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  const nettest::FieldList expected = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                       {"user-agent", "probe/1"},
                                       {"Accept", "application/json"}};
  EXPECT_EQ(seen[0].headers, expected);
}

// Content-Length depends on the method, not only on the body. POST, PUT and PATCH always send one,
// "0" when there is no body, while GET and DELETE without a body send none. When the header is
// present it comes last, after the appended defaults; otherwise Accept is last.
TEST(HttpClient, BodiesAndContentLengthByMethod) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::optional<std::string> content_length;  // nullopt: no such header
  };
  // The first JSON body is 31 bytes long, hence "31"; the last case shows an empty string is
  // framed the same way as no body for POST.
  const Case cases[] = {
      {"POST", std::string(R"({"email":"a@b.pl","name":"Ala"})"), "31"},
      {"POST", std::nullopt, "0"},
      {"PUT", std::nullopt, "0"},
      {"PATCH", std::string("{}"), "2"},
      {"PATCH", std::nullopt, "0"},
      {"DELETE", std::nullopt, std::nullopt},
      {"GET", std::nullopt, std::nullopt},
      {"POST", std::string(""), "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body.value_or("<none>"));
    // A fresh server for each case, so requests() holds only this case's single request.
    HttpTestServer server(always(reply(200, "OK", "")));
    auto r = send(request(c.method, base(server) + "/x", {{"Content-Type", "application/json"}}, c.body));
    ASSERT_TRUE(r.ok()) << r.error().message();
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].body, c.body.value_or(""));
    std::optional<std::string> length;
    // Keeps the last Content-Length seen; when the header is absent, length stays nullopt and is
    // compared against the nullopt cases.
    for (const auto& [n, v] : seen[0].headers) {
      if (n == "Content-Length") length = v;
    }
    EXPECT_EQ(length, c.content_length);
    EXPECT_EQ(seen[0].headers.back().first, c.content_length ? "Content-Length" : "Accept");
  }
}

// Status, headers and body come back as the server sent them, whatever the status code. Three body
// framings are decoded: Content-Length, chunked, and read until the connection closes.
TEST(HttpClient, StatusHeadersAndBodyArePassedThrough) {
  struct Case {
    std::string raw;
    std::uint16_t status;
    std::string body;
  };
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  const std::string until_close = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it";
  const Case cases[] = {
      {reply(201, "Created", R"({"id":7})", "X-Trace: abc\r\n"), 201, R"({"id":7})"},
      {reply(404, "Not Found", R"({"error":"nope"})"), 404, R"({"error":"nope"})"},
      {reply(502, "Bad Gateway", "<html>zażółć</html>"), 502, "<html>zażółć</html>"},
      {reply(204, "No Content", ""), 204, ""},
      {chunked, 200, "hello world"},
      {until_close, 200, "all of it"},
      {"HTTP/1.1 100 Continue\r\n\r\n" + reply(200, "OK", "after interim"), 200, "after interim"},
      // Invalid UTF-8 is replaced, one U+FFFD per maximal invalid subpart.
      {reply(200, "OK", "ok\xff\xfe|\xe2\x82|end"), 200, "ok\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd|end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.substr(0, 40));
    HttpTestServer server(always(c.raw));
    auto r = send(get(base(server) + "/"));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
  }
  // Response headers come back in wire order, with Content-Length listed among them just as it was
  // received.
  HttpTestServer server(always(reply(201, "Created", "", "X-Trace: abc\r\nSet-Cookie: a=1\r\n")));
  auto r = send(get(base(server) + "/"));
  ASSERT_TRUE(r.ok());
  const net::Headers expected = {{"X-Trace", "abc"}, {"Set-Cookie", "a=1"}, {"Content-Length", "0"}};
  EXPECT_EQ(r->headers, expected);
}

// A 302 comes back as the result; the Location target is never requested, so the server records
// only one request.
TEST(HttpClient, RedirectIsAStatusNotFollowed) {
  HttpTestServer server([](const RecordedRequest& req) -> std::optional<std::string> {
    if (req.target == "/start") return reply(302, "Found", "", "Location: /elsewhere\r\n");
    return reply(200, "OK", "followed");
  });
  auto r = send(get(base(server) + "/start"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(server.requests().size(), 1u);
}

// Each bad request must fail before any connection is made. The cases are CR, LF, NUL, other
// control bytes or DEL in a value; a space or CRLF in a name; an empty name; and a method
// containing a space.
TEST(HttpClient, ControlCharactersInHeadersAreRefusedBeforeConnecting) {
  HttpTestServer server(always(reply(200, "OK", "")));
  const net::Headers bad[] = {
      {{"Authorization", "Bearer a\r\nX-Injected: 1"}},
      {{"Authorization", "Bearer a\nb"}},
      {{"Authorization", std::string("Bearer a\0b", 10)}},
      {{"Authorization", "Bearer \x01"}},
      {{"Authorization", "Bearer \x7f"}},
      {{"X-Ok", "fine"}, {"X-Bad", "x\ry"}},
      {{"Bad Name", "v"}},
      {{"X\r\nInjected", "v"}},
      {{"", "v"}},
  };
  for (const auto& headers : bad) {
    auto r = send(get(base(server) + "/", headers));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
  }
  auto bad_method = send(request("GET /evil", base(server) + "/", {}, std::nullopt));
  EXPECT_FALSE(bad_method.ok());
  // Only the closing good request reaches the server: nothing else connected.
  ASSERT_TRUE(send(get(base(server) + "/")).ok());
  // Exactly one connection in total proves that none of the refused requests opened a socket.
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, PlainHttpOnlyToLoopback) {
  for (const char* url : {"http://example.com/api?key=SECRET",
                          "http://10.0.0.1/",
                          "http://192.168.1.10:8080/",
                          "http://[2001:db8::1]/",
                          "http://localhost.example.com/"}) {
    SCOPED_TRACE(url);
    auto r = send(get(url));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
    EXPECT_EQ(r.error().message(), "plain http is allowed only for loopback hosts");
  }
  HttpTestServer server(always(reply(200, "OK", "local")));
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto r = send(get("http://" + host + ":" + std::to_string(server.port()) + "/"));
    ASSERT_TRUE(r.ok()) << host << ": " << r.error().message();
    EXPECT_EQ(r->body, "local");
  }
}

TEST(HttpClient, TransportFailuresAreNetworkErrorsWithoutTheUrl) {
  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed_port = a.local_endpoint().port();
  }
  auto refused = send(get("http://127.0.0.1:" + std::to_string(closed_port) + "/v1/token?key=SECRET"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Network);
  // The message names only the failed step and the system error, not the URL or its query.
  EXPECT_EQ(refused.error().message(), "connect: Connection refused");

  // Empty, schemeless, hostless and non-http URLs also fail as network errors, and the query value
  // must not leak into the message.
  for (const char* url : {"", "nonsense", "https://", "ftp://127.0.0.1/?key=SECRET"}) {
    auto r = send(get(url));
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
    EXPECT_EQ(r.error().message().find("SECRET"), std::string::npos);
  }
}

TEST(HttpClient, ServerThatNeverAnswersTimesOut) {
  // A responder that returns nullopt never writes a reply, so only exchange_timeout can end the
  // call.
  HttpTestServer server([](const RecordedRequest&) { return std::optional<std::string>(); });
  net::ClientOptions options;
  options.exchange_timeout = std::chrono::milliseconds(150);
  auto r = send(get(base(server) + "/v1/token?key=SECRET"), options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(r.error().message(), "timed out");
  // The request was recorded, so the time-out happened after sending, while waiting for the
  // answer.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Once connected, a call is bounded by inactivity (no byte sent or received
// for idle_timeout) and by an overall cap, not by how long a reply that keeps
// arriving takes.
TEST(HttpClientTimeLimits, ReplyMayTakeLongWhileBytesKeepComing) {
  using std::chrono::milliseconds;
  // A 4000-byte body makes the raw reply long enough to be split into many paced pieces.
  const std::string body(4000, 'x');
  const std::string raw = reply(200, "OK", body);
  struct Case {
    const char* name;
    nettest::Pacing pacing;
    milliseconds idle;
    milliseconds cap;
    bool completes;
  };
  const Case cases[] = {
      // Seventeen pieces an eighth of the bound apart: twice the bound in all,
      // and a busy machine may hold a piece back for most of the bound.
      {"trickle within the bound",
       {250, milliseconds(250), std::nullopt},
       milliseconds(2000),
       milliseconds(60'000),
       true},
      {"stall before any byte", {500, milliseconds(0), std::size_t{0}}, milliseconds(200), milliseconds(60'000), false},
      {"stall in the headers", {10, milliseconds(0), std::size_t{20}}, milliseconds(200), milliseconds(60'000), false},
      {"stall in the body", {500, milliseconds(10), raw.size() - 1000}, milliseconds(200), milliseconds(60'000), false},
      {"endless trickle meets the cap",
       {1, milliseconds(20), std::nullopt},
       milliseconds(10'000),
       milliseconds(500),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The positional arguments mean no certificate, not silent and not kept alive; the per-case
    // pacing comes last.
    HttpTestServer server(always(raw), std::nullopt, false, false, c.pacing);
    net::ClientOptions options;
    // idle bounds each gap between bytes and the cap bounds the whole exchange. The last case
    // pairs a large idle bound with a small cap, so only the cap can end it.
    options.idle_timeout = c.idle;
    options.exchange_timeout = c.cap;
    const auto started = std::chrono::steady_clock::now();
    auto r = send(get(base(server) + "/api/v1/provider/history"), options);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.completes) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->body, body);
      // The duration is measured from before the client is made, so it includes connecting.
      EXPECT_GT(took, c.idle) << "the reply must outlast the inactivity bound to show anything";
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
      EXPECT_EQ(r.error().message(), "timed out");
    }
  }
}

TEST(HttpClientTimeLimits, PeerThatStopsReadingEndsTheUpload) {
  // Accepts and never reads: once the socket buffers are full nothing moves.
  HttpTestServer server(always(""), std::nullopt, /*silent=*/true);
  net::ClientOptions options;
  options.idle_timeout = std::chrono::milliseconds(200);
  // A 64 MiB body is far more than the socket buffers can hold, so the writes stall and
  // idle_timeout ends the upload.
  auto r = send(request("POST", base(server) + "/upload", {}, std::string(std::size_t{64} << 20, 'u')), options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(r.error().message(), "timed out");
}

// The silent server accepts TCP but never answers the TLS handshake; connect_timeout covers the
// handshake too, so the call ends as timed out.
TEST(HttpClient, StalledTlsHandshakeHitsTheConnectTimeout) {
  HttpTestServer server(always(""), std::nullopt, /*silent=*/true);
  net::ClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(150);
  auto r = send(get("https://127.0.0.1:" + std::to_string(server.port()) + "/"), options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(r.error().message(), "timed out");
}

// A request's max_body_bytes, when set, replaces the client's limit in either direction, and the
// limit is inclusive: 1024 passes and 1025 fails. Each size is tried with all three framings, so
// the limit holds whether the length is announced, found chunk by chunk, or found only at close.
TEST(HttpClient, BodyLimitOfTheClientOrOfTheRequest) {
  const auto content_length = [](std::size_t n) { return reply(200, "OK", std::string(n, 'b')); };
  const auto chunked = [](std::size_t n) {
    char size[32];
    // Writes the chunk size in hex; for example, 4097 becomes "1001".
    std::snprintf(size, sizeof size, "%zx", n);
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + std::string(n, 'b') +
           "\r\n0\r\n\r\n";
  };
  const auto until_close = [](std::size_t n) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(n, 'b');
  };
  struct Case {
    const char* name;
    std::optional<std::size_t> request_limit;
    std::size_t body;
    bool read;
  } cases[] = {
      {"at the client's limit", std::nullopt, 1024, true},
      {"over the client's limit", std::nullopt, 1025, false},
      {"raised by the request", 4096, 4096, true},
      {"over the request's raised limit", 4096, 4097, false},
      {"lowered by the request", 100, 101, false},
  };
  net::ClientOptions options;
  options.max_body_bytes = 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& raw : {content_length(c.body), chunked(c.body), until_close(c.body)}) {
      SCOPED_TRACE(raw.substr(0, 40));
      HttpTestServer server(always(raw));
      net::HttpRequest req = get(base(server) + "/");
      req.max_body_bytes = c.request_limit;
      auto r = send(req, options);
      if (c.read) {
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r->body.size(), c.body);
        continue;
      }
      ASSERT_FALSE(r.ok());
      // The answer is at fault, not the network.
      EXPECT_EQ(r.error(), AppError::reply_too_large());
      EXPECT_EQ(r.error().kind(), AppError::Kind::Other);
    }
  }
}

// How many reads one reply took, and the reply.
struct CountedReads {
  Result<net::HttpResponse> reply;
  // Number of times on_read was called during the exchange.
  std::size_t reads = 0;
  // Sum of the sizes passed to on_read, compared with the full raw reply length.
  std::size_t bytes = 0;
};

CountedReads send_counting(net::HttpRequest request, net::ClientOptions options = {}) {
  // A shared pointer, so every copy of on_read the client keeps updates the same counters: first
  // counts calls and second sums bytes.
  auto reads = std::make_shared<std::pair<std::size_t, std::size_t>>();
  options.on_read = [reads](std::size_t n) {
    ++reads->first;
    reads->second += n;
  };
  auto reply = send(std::move(request), options);
  return CountedReads{std::move(reply), reads->first, reads->second};
}

TEST(HttpClient, LongReplyTakesFewReads) {
  // Each read is a system call, a timer re-arm and a wake-up: 4 MiB read
  // 512 bytes at a time took 8,192 of them. However the kernel hands the
  // bytes over, large reads need far fewer than one per 8 KiB.
  constexpr std::size_t kBody = std::size_t{4} << 20;
  const std::string body(kBody, 'r');
  const std::string raws[] = {
      reply(200, "OK", body),
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400000\r\n" + body + "\r\n0\r\n\r\n",
  };
  for (const std::string& raw : raws) {
    SCOPED_TRACE(raw.substr(0, 40));
    HttpTestServer server(always(raw));
    const CountedReads counted = send_counting(get(base(server) + "/"));
    ASSERT_TRUE(counted.reply.ok()) << counted.reply.error().message();
    EXPECT_EQ(counted.reply->body.size(), kBody);
    // Every byte of the reply, including the head and the chunk framing, passes through on_read.
    EXPECT_EQ(counted.bytes, raw.size());
    // 4 MiB divided by 8192 allows at most 512 reads.
    EXPECT_LE(counted.reads, kBody / 8192) << counted.reads << " reads";
  }
}

// Sends the requests one after another on one client.
std::vector<Result<net::HttpResponse>> send_all(std::vector<net::HttpRequest> requests,
                                                net::ClientOptions options = {}) {
  // All requests share one client, so pooled connections carry over between them; if the factory
  // fails, the vector comes back empty and the callers' size assertions catch it.
  return run_async([&](asio::any_io_executor ex) -> asio::awaitable<std::vector<Result<net::HttpResponse>>> {
    std::vector<Result<net::HttpResponse>> out;
    auto client = net::make_http_client(ex, options);
    if (!client) co_return out;
    for (auto& r : requests) out.push_back(co_await client.value()->send(r));
    co_return out;
  });
}

TEST(HttpClientPool, KeptAliveConnectionsCarryLaterRequests) {
  int n = 0;
  HttpTestServer server(
      [&n](const RecordedRequest&) -> std::optional<std::string> {
        ++n;
        // The third answer asks to close, so the fourth request needs a new connection.
        return n == 3 ? reply(200, "OK", "3", "Connection: close\r\n") : reply(200, "OK", std::to_string(n));
      },
      std::nullopt,
      false,
      /*keep_alive=*/true);
  auto results = send_all(
      {get(base(server) + "/a"), get(base(server) + "/b"), get(base(server) + "/c"), get(base(server) + "/d")});
  ASSERT_EQ(results.size(), 4u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i].ok()) << results[i].error().message();
    EXPECT_EQ(results[i]->body, std::to_string(i + 1));
  }
  // Three answers travel on one connection, the third of them closing it, and the fourth arrives
  // on a second connection.
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClientPool, DroppedIdleConnectionIsReplacedOnceAndOnlyWhenReused) {
  int n = 0;
  // Answers the first request, then drops the connection on the second without
  // a word, as a server does when its idle time-out races the client.
  HttpTestServer server(
      [&n](const RecordedRequest&) -> std::optional<std::string> {
        ++n;
        // The empty answer is the silent drop described above; it hits the reused connection
        // carrying the PUT.
        if (n == 2) return std::string();
        return reply(200, "OK", "answer " + std::to_string(n));
      },
      std::nullopt,
      false,
      /*keep_alive=*/true);
  auto results = send_all({get(base(server) + "/1"), request("PUT", base(server) + "/2", {}, "{}")});
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[0].ok());
  ASSERT_TRUE(results[1].ok()) << results[1].error().message();
  // "answer 3" shows the PUT was sent again and answered by the server's third invocation, on the
  // second connection.
  EXPECT_EQ(results[1]->body, "answer 3");
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 2);

  // On a fresh connection the same silence is an error, not a retry.
  HttpTestServer dropping([](const RecordedRequest&) { return std::optional<std::string>(std::string()); });
  auto r = send(get(base(dropping) + "/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
  // rfind starting at position 0 checks that the message begins with "read: ".
  EXPECT_EQ(r.error().message().rfind("read: ", 0), 0u) << r.error().message();
  EXPECT_EQ(dropping.requests().size(), 1u);
}

TEST(HttpClientPool, PostAndPatchAlwaysOpenAFreshConnection) {
  // A request that must not be sent twice never rides a kept-alive connection
  // that the server may have dropped; its own connection is kept afterwards.
  HttpTestServer server(always(reply(200, "OK", "ok")), std::nullopt, false, /*keep_alive=*/true);
  auto results = send_all({get(base(server) + "/a"),
                           request("POST", base(server) + "/b", {}, "{}"),
                           request("PATCH", base(server) + "/c", {}, "{}"),
                           get(base(server) + "/d")});
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(server.requests().size(), 4u);
  // The GET opens the first connection, POST and PATCH each open another, and the last GET reuses
  // a kept one, making three.
  EXPECT_EQ(server.connections(), 3);
}

// One test authority is shared by the whole suite. trusting() adds its root certificate to the
// client's options, and servers get certificates it issues for the given names and addresses.
class HttpsClient : public ::testing::Test {
 protected:
  // Created once before the suite's first test and deleted after its last.
  static void SetUpTestSuite() { pki_ = new TestPki(); }
  static void TearDownTestSuite() { delete pki_; }
  static net::ClientOptions trusting() {
    net::ClientOptions o;
    o.extra_ca_pem = {pki_->ca_pem()};
    return o;
  }
  static std::string url(const char* host, const HttpTestServer& s, const char* path = "/") {
    return std::string("https://") + host + ":" + std::to_string(s.port()) + path;
  }
  static TestPki* pki_;
};
TestPki* HttpsClient::pki_ = nullptr;

TEST_F(HttpsClient, TrustedCertificateForTheHostSucceeds) {
  HttpTestServer server(always(reply(200, "OK", "secure")), pki_->issue({"localhost"}, {"127.0.0.1"}));
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto r = send(get(url(host, server, "/firebase-config")), trusting());
    ASSERT_TRUE(r.ok()) << host << ": " << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "secure");
  }
  // A body delimited by the end of the connection, without TLS close_notify.
  HttpTestServer eof_server(always("HTTP/1.1 200 OK\r\n\r\nto the end"), pki_->issue({"localhost"}, {"127.0.0.1"}));
  auto r = send(get(url("127.0.0.1", eof_server)), trusting());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "to the end");
}

TEST_F(HttpsClient, KeptAliveTlsConnectionIsReused) {
  HttpTestServer server(always(reply(200, "OK", "again")),
                        pki_->issue({"localhost"}, {"127.0.0.1"}),
                        false,
                        /*keep_alive=*/true);
  auto results = send_all({get(url("localhost", server, "/1")), get(url("localhost", server, "/2"))}, trusting());
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->body, "again");
  }
  // One connection for two requests shows the TLS session stayed open and was reused.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpsClient, LongReplyTakesFewReads) {
  // A TLS record carries at most 16 KiB, so a read returns at most that.
  constexpr std::size_t kBody = std::size_t{4} << 20;
  HttpTestServer server(always(reply(200, "OK", std::string(kBody, 's'))), pki_->issue({"localhost"}, {"127.0.0.1"}));
  const CountedReads counted = send_counting(get(url("localhost", server)), trusting());
  ASSERT_TRUE(counted.reply.ok()) << counted.reply.error().message();
  EXPECT_EQ(counted.reply->body.size(), kBody);
  // At 16 KiB per record the lower bound is 256 reads, which fits inside the limit of 512.
  EXPECT_LE(counted.reads, kBody / 8192) << counted.reads << " reads";
}

// A self-signed certificate and one from an authority the client was not given both fail in the
// handshake, before any request is written. The message starts with "tls: ", names the
// verification failure and leaves out the query.
TEST_F(HttpsClient, UntrustedCertificateIsRefusedBeforeTheRequest) {
  HttpTestServer self_signed(always(reply(200, "OK", "")), TestPki::self_signed({"localhost"}, {"127.0.0.1"}));
  // A second TestPki is a separate authority that trusting() does not include.
  HttpTestServer unknown_ca(always(reply(200, "OK", "")), TestPki().issue({"localhost"}, {"127.0.0.1"}));
  for (const HttpTestServer* server : {&self_signed, &unknown_ca}) {
    auto r = send(get(url("127.0.0.1", *server, "/?key=SECRET")), trusting());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
    EXPECT_EQ(r.error().message().rfind("tls: ", 0), 0u) << r.error().message();
    EXPECT_EQ(r.error().message().find("SECRET"), std::string::npos);
    EXPECT_NE(r.error().message().find("certificate verify failed"), std::string::npos) << r.error().message();
    EXPECT_TRUE(server->requests().empty());
  }
  // For the unknown authority, the message also says the issuer could not be found.
  auto r = send(get(url("127.0.0.1", unknown_ca)), trusting());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("unable to get local issuer certificate"), std::string::npos)
      << r.error().message();
}

TEST_F(HttpsClient, CertificateForAnotherHostIsRefused) {
  HttpTestServer server(always(reply(200, "OK", "")), pki_->issue({"wrong.example"}, {"10.9.9.9"}));
  const std::pair<const char*, const char*> cases[] = {{"localhost", "hostname mismatch"},
                                                       {"127.0.0.1", "IP address mismatch"}};
  for (const auto& [host, why] : cases) {
    auto r = send(get(url(host, server)), trusting());
    ASSERT_FALSE(r.ok()) << host;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
    EXPECT_NE(r.error().message().find(why), std::string::npos) << r.error().message();
  }
  EXPECT_TRUE(server.requests().empty());
}

// A malformed extra certificate makes make_http_client itself fail with a "tls context: " prefix,
// while default options still build.
TEST(HttpClientFactory, BadExtraCertificateIsReportedAtConstruction) {
  asio::io_context io;
  net::ClientOptions options;
  options.extra_ca_pem = {"-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"};
  auto client = net::make_http_client(io.get_executor(), options);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().message().rfind("tls context: ", 0), 0u) << client.error().message();
  EXPECT_TRUE(net::make_http_client(io.get_executor()).ok());
}

}  // namespace
