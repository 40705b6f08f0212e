#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "build_config.h"
#include "json/text.h"
#include "net/client.h"
#include "net/detail/connect.h"
#include "net/detail/on_strand.h"
#include "net/detail/tls.h"
#include "net/detail/url.h"
#include "net/headers.h"
#include "runtime/memory.h"

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using detail::Clock;
using detail::TcpStream;
using detail::TlsStream;

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// Bytes asked of the connection per read. Each read costs a system call, a
// timer re-arm and a wake-up, so a long reply must take few of them; the
// buffer is emptied into the parser after each read and keeps this capacity.
constexpr std::size_t kReadChunk = 256 * 1024;

bool iequals(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

AppError transport(std::string_view text) { return AppError::from_transport_error(text); }

// Turns the request into what goes on the wire; nothing is sent here.
Result<http::request<http::string_body>> build_request(const HttpRequest& in, const detail::Endpoint& ep) {
  if (!is_valid_method(in.method)) return transport("invalid request method");
  for (const auto& [name, value] : in.headers) {
    if (!is_valid_header_name(name)) return transport("invalid header name");
    if (!is_valid_header_value(value)) return transport("failed to parse header value");
  }
  http::request<http::string_body> req;
  req.method_string(in.method);
  req.target(ep.target);
  req.version(11);
  if (!has_header(in.headers, "Host")) req.insert(http::field::host, ep.host_header);
  for (const auto& [name, value] : in.headers) req.insert(name, value);
  if (!has_header(in.headers, "User-Agent")) req.insert(http::field::user_agent, BRV_USER_AGENT);
  if (!has_header(in.headers, "Accept")) req.insert(http::field::accept, "*/*");
  const bool caller_framed = has_header(in.headers, "Content-Length") || has_header(in.headers, "Transfer-Encoding");
  if (in.body) {
    req.body() = *in.body;
    if (!caller_framed) req.insert(http::field::content_length, std::to_string(in.body->size()));
  } else if (!caller_framed && (in.method == "POST" || in.method == "PUT" || in.method == "PATCH")) {
    req.insert(http::field::content_length, "0");
  }
  return req;
}

// True when the peer has closed (or sent something unasked on) an idle
// kept-alive connection, so it must not carry another request.
bool idle_connection_is_stale(TcpStream& stream) {
  auto& socket = stream.socket();
  if (!socket.is_open()) return true;
  char byte = 0;
  const ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  return true;
}

// Connections kept open after a complete exchange, per scheme, host and
// port, newest last. Shared by all strands, hence the mutex.
class ConnectionPool {
 public:
  using Entry = std::variant<std::unique_ptr<TcpStream>, std::unique_ptr<TlsStream>>;

  template <class Stream>
  std::unique_ptr<Stream> take(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = idle_.find(key);
    if (it == idle_.end()) return nullptr;
    auto& list = it->second;
    while (!list.empty()) {
      Idle idle = std::move(list.back());
      list.pop_back();
      auto* stream = std::get_if<std::unique_ptr<Stream>>(&idle.stream);
      if (stream == nullptr || Clock::now() - idle.since > kMaxIdle) continue;
      if (idle_connection_is_stale(beast::get_lowest_layer(**stream))) continue;
      return std::move(*stream);
    }
    return nullptr;
  }

  template <class Stream>
  void put(const std::string& key, std::unique_ptr<Stream> stream) {
    std::lock_guard lock(mu_);
    auto& list = idle_[key];
    if (list.size() >= kMaxIdlePerHost) list.erase(list.begin());
    list.push_back(Idle{Entry(std::move(stream)), Clock::now()});
  }

 private:
  static constexpr auto kMaxIdle = std::chrono::seconds(30);
  static constexpr std::size_t kMaxIdlePerHost = 4;
  struct Idle {
    Entry stream;
    Clock::time_point since;
  };
  std::mutex mu_;
  std::map<std::string, std::vector<Idle>> idle_;
};

// Reads one message into `parser`, calling `arm` before every read so that
// the stream's expiry counts from the last byte that arrived, not from the
// start of the reply. Bytes past the message stay in `buffer`.
template <class Stream, class Parser, class Arm>
asio::awaitable<error_code> read_message(Stream& stream, beast::flat_buffer& buffer, Parser& parser, const Arm& arm,
                                         const std::function<void(std::size_t)>& on_read) {
  while (!parser.is_done()) {
    if (buffer.size() > 0) {
      error_code ec;
      buffer.consume(parser.put(buffer.data(), ec));
      if (!ec) continue;
      if (ec != http::error::need_more) co_return ec;
    }
    arm();
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kReadChunk));
    buffer.commit(n);
    if (on_read) on_read(n);
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
      // The end of the connection ends a body that runs to it (TLS close_notify
      // or not); anywhere else it cuts the reply short.
      if (!parser.got_some()) co_return error_code(http::error::end_of_stream);
      error_code end;
      parser.put_eof(end);
      co_return end;
    }
    if (ec) co_return ec;
  }
  co_return error_code{};
}

class BeastHttpClient final : public HttpClient, public std::enable_shared_from_this<BeastHttpClient> {
 public:
  BeastHttpClient(asio::any_io_executor ex, ClientOptions options, std::shared_ptr<ssl::context> tls)
      : ex_(std::move(ex)), options_(std::move(options)), tls_(std::move(tls)) {}

  asio::awaitable<Result<HttpResponse>> send(HttpRequest request) override {
    Result<Call> call = prepare(request);
    if (!call) co_return call.take_error();
    // Taken here, where the calling task runs: the reply is read on the
    // connection's own strand.
    call->memory = app::TaskMemory::current();
    if (call->ep.tls) co_return co_await send_on<TlsStream>(std::move(call.value()));
    co_return co_await send_on<TcpStream>(std::move(call.value()));
  }

 private:
  struct Call {
    detail::Endpoint ep;
    http::request<http::string_body> req;
    bool head = false;
    Clock::time_point started;
    std::optional<std::size_t> max_body_bytes;
    // The calling task's, which gives back what a large body leaves behind.
    app::TaskMemory memory;
  };

  // Where the request goes and what goes on the wire; nothing is sent here.
  static Result<Call> prepare(const HttpRequest& request) {
    try {
      const auto started = Clock::now();
      auto endpoint = detail::parse_endpoint(request.url, detail::UrlFamily::Http);
      if (!endpoint) return endpoint.take_error();
      if (!endpoint->tls && !endpoint->loopback) return transport("plain http is allowed only for loopback hosts");
      auto wire = build_request(request, endpoint.value());
      if (!wire) return wire.take_error();
      return Call{std::move(endpoint.value()),
                  std::move(wire.value()),
                  request.method == "HEAD",
                  started,
                  request.max_body_bytes,
                  {}};
    } catch (const std::exception&) {
      return transport("request failed");
    }
  }

  // What one attempt on one connection gave.
  struct Outcome {
    std::optional<Result<HttpResponse>> result;
    bool reusable = false;   // the connection may carry another request
    bool untouched = false;  // failed before any byte of a reply arrived, and not by running out of time
  };

  static std::string pool_key(const detail::Endpoint& ep) { return (ep.tls ? "https://" : "http://") + ep.host_header; }

  // A kept-alive connection first, only for methods that may safely be sent
  // twice: when the server had dropped it before answering anything, the
  // request goes once more on a fresh connection. POST and PATCH always open a
  // fresh connection, so a quote or a booking is never sent twice.
  template <class Stream>
  asio::awaitable<Result<HttpResponse>> send_on(Call call) {
    const auto method = call.req.method();
    const bool resendable = method == http::verb::get || method == http::verb::head || method == http::verb::put ||
                            method == http::verb::delete_;
    std::unique_ptr<Stream> reused;
    if (resendable) reused = pool_.take<Stream>(pool_key(call.ep));
    // A connection's I/O stays on the strand it was opened on.
    asio::any_io_executor strand =
        reused ? asio::any_io_executor(reused->get_executor()) : asio::any_io_executor(asio::make_strand(ex_));
    co_return co_await detail::on_strand(strand,
                                         exchange<Stream>(shared_from_this(), std::move(call), std::move(reused)));
  }

  template <class Stream>
  static asio::awaitable<Result<HttpResponse>> exchange(std::shared_ptr<BeastHttpClient> self, Call call,
                                                        std::unique_ptr<Stream> reused) {
    try {
      co_return co_await self->exchange_impl<Stream>(call, std::move(reused));
    } catch (const std::exception&) {
      co_return transport("request failed");
    }
  }

  template <class Stream>
  asio::awaitable<Result<HttpResponse>> exchange_impl(Call& call, std::unique_ptr<Stream> stream) {
    const std::string key = pool_key(call.ep);
    const auto cap = call.started + options_.exchange_timeout;
    if (stream) {
      Outcome o = co_await transfer(*stream, call, cap);
      if (!o.untouched) co_return finish(key, std::move(stream), std::move(o));
    }
    stream = new_stream<Stream>(co_await asio::this_coro::executor);
    const auto connect_by = std::min(Clock::now() + options_.connect_timeout, cap);
    if (auto st = co_await detail::connect(*stream, call.ep, connect_by); !st) co_return st.take_error();
    Outcome o = co_await transfer(*stream, call, cap);
    co_return finish(key, std::move(stream), std::move(o));
  }

  template <class Stream>
  std::unique_ptr<Stream> new_stream(const asio::any_io_executor& ex) {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      return std::make_unique<Stream>(ex, *tls_);
    } else {
      return std::make_unique<Stream>(ex);
    }
  }

  template <class Stream>
  Result<HttpResponse> finish(const std::string& key, std::unique_ptr<Stream> stream, Outcome o) {
    if (o.reusable) {
      beast::get_lowest_layer(*stream).expires_never();
      pool_.put(key, std::move(stream));
    }
    return std::move(*o.result);
  }

  // One request and its reply. Every read and write may wait at most the
  // inactivity bound (over TLS a read ends with a whole record), and none may
  // run past `cap`, so a reply that keeps arriving is read to its end however
  // long it takes within the cap.
  template <class Stream>
  asio::awaitable<Outcome> transfer(Stream& stream, Call& call, Clock::time_point cap) {
    TcpStream& tcp = beast::get_lowest_layer(stream);
    const auto arm = [&] { tcp.expires_at(std::min(Clock::now() + options_.idle_timeout, cap)); };
    Outcome out;
    auto fail_with = [&](std::string_view text, bool untouched) {
      out.result.emplace(transport(text));
      out.untouched = untouched;
      return std::move(out);
    };
    auto fail = [&](std::string_view phase, const error_code& ec, bool untouched) {
      return fail_with(detail::describe(phase, ec), untouched && ec != beast::error::timeout);
    };

    http::request_serializer<http::string_body> serializer(call.req);
    while (!serializer.is_done()) {
      arm();
      auto [ec, n] = co_await http::async_write_some(stream, serializer);
      (void)n;
      if (ec) co_return fail("send", ec, true);
    }

    beast::flat_buffer buffer;
    bool first = true;
    for (;;) {
      http::response_parser<http::string_body> parser;
      parser.header_limit(kMaxHeaderBytes);
      parser.body_limit(call.max_body_bytes.value_or(options_.max_body_bytes));
      if (call.head) parser.skip(true);
      const error_code ec = co_await read_message(stream, buffer, parser, arm, options_.on_read);
      // Whatever became of the reply: refused, cut short or whole.
      call.memory.note_buffer(parser.get().body().capacity());
      const bool nothing_read = first && !parser.got_some();
      first = false;
      if (ec == http::error::body_limit) {
        out.result.emplace(AppError::reply_too_large());
        co_return out;
      }
      if (ec == http::error::header_limit) co_return fail_with("response header too large", false);
      if (ec) co_return fail("read", ec, nothing_read);

      auto& res = parser.get();
      const unsigned status = res.result_int();
      if (status >= 100 && status < 200 && status != 101) continue;  // interim reply: the real one follows
      HttpResponse response;
      response.status = static_cast<std::uint16_t>(status);
      for (const auto& field : res) {
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      response.body = json::utf8_lossy_owned(std::move(res.body()));
      out.reusable =
          res.keep_alive() && call.req.keep_alive() && !parser.need_eof() && buffer.size() == 0 && status != 101;
      out.result.emplace(std::move(response));
      co_return out;
    }
  }

  asio::any_io_executor ex_;
  ClientOptions options_;
  std::shared_ptr<ssl::context> tls_;
  ConnectionPool pool_;
};

}  // namespace

Result<std::shared_ptr<HttpClient>> make_http_client(asio::any_io_executor executor, ClientOptions options) {
  auto tls = detail::make_client_tls_context(options.extra_ca_pem);
  if (!tls) return tls.take_error();
  return std::shared_ptr<HttpClient>(
      std::make_shared<BeastHttpClient>(std::move(executor), std::move(options), std::move(tls.value())));
}

}  // namespace net
