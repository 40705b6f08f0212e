// Memory given back after a large reply: the trim follows the end of the
// task that read it, whatever became of the reply, and the end of another
// task neither takes its place nor runs it early.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>

#include "net/client.h"
#include "runtime/memory.h"
#include "support/trim_watch.h"
#include "runtime/runtime.h"
#include "runtime/watch.h"
#include "test_server.h"

namespace {

using nettest::HttpTestServer;
using nettest::RecordedRequest;

constexpr std::size_t kLarge = std::size_t{2} << 20;

std::string head(int status, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}


// `body` in pieces of 64 KiB: the reader learns its length only as it goes.
std::string chunked(int status, const std::string& body) {
  constexpr std::size_t kPiece = 64 << 10;
  std::string raw = "HTTP/1.1 " + std::to_string(status) + " X\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += kPiece) {
    const std::string piece = body.substr(at, kPiece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    raw += size + piece + "\r\n";
  }
  return raw + "0\r\n\r\n";
}

struct ReplyCase {
  const char* name;
  std::string raw;
  std::optional<std::size_t> limit;
  bool ok;
};

TEST(ReplyMemory, GivenBackWhenTheTaskThatReadALargeReplyEndsWhateverBecameOfIt) {
  const std::string text(kLarge, 'x');
  const std::vector<ReplyCase> cases = {
      {"a list", head(200, text.size() + 2) + "[" + std::string(text.size(), '1') + "]", std::nullopt, true},
      {"a long server error", head(500, text.size() + 12) + "{\"error\":\"" + text + "\"}", std::nullopt, true},
      {"a reply over the call's limit", chunked(200, text), kLarge * 3 / 4, false},
      {"a reply cut short", head(200, 2 * text.size()) + text, std::nullopt, false},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server([&c](const RecordedRequest&) { return std::optional<std::string>(c.raw); });
    testsupport::TrimWatch trims;
    app::Runtime reader(2);
    auto client = net::make_http_client(reader.executor());
    ASSERT_TRUE(client.ok());
    auto [go, go_rx] = app::watch_channel(false);
    std::promise<bool> read;
    reader.spawn([&, http = *client, rx = go_rx]() mutable -> app::Task<void> {
      net::HttpRequest request;
      request.method = "GET";
      request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
      request.max_body_bytes = c.limit;
      Result<net::HttpResponse> reply = co_await http->send(std::move(request));
      read.set_value(reply.ok());
      // Holds the reply until the test lets the task end.
      (void)co_await rx.changed();
    });
    ASSERT_EQ(read.get_future().get(), c.ok);

    // Another task ends meanwhile, on a runtime of its own.
    app::Runtime other(1);
    other.spawn([]() -> app::Task<void> { co_return; });
    other.join();
    EXPECT_EQ(trims.count(), 0) << "a trim while the reply was still held";

    go.send(true);
    reader.join();
    EXPECT_EQ(trims.count(), 1);
  }
}

TEST(ReplyMemory, ASmallReplyLeavesTheHeapAlone) {
  HttpTestServer server([](const RecordedRequest&) { return std::optional<std::string>(head(500, 2) + "{}"); });
  testsupport::TrimWatch trims;
  {
    app::Runtime reader(1);
    auto client = net::make_http_client(reader.executor());
    ASSERT_TRUE(client.ok());
    reader.spawn([&, http = *client]() -> app::Task<void> {
      net::HttpRequest request;
      request.method = "GET";
      request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
      (void)co_await http->send(std::move(request));
    });
    reader.join();
  }
  EXPECT_EQ(trims.count(), 0);
}

}  // namespace
