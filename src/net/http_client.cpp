#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <variant>
#include <vector>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http.hpp>

#include "build_config.h"
#include "json/text.h"
#include "net/client.h"
#include "net/detail/deadline.h"
#include "net/detail/on_strand.h"
#include "net/detail/tls.h"
#include "net/detail/url.h"
#include "net/headers.h"

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

AppError transport(std::string_view text) { return AppError::from_transport_error(text); }

std::string describe(std::string_view phase, const error_code& ec) {
  return std::string(phase) + ": " + ec.message();
}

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

bool is_closed_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

// True when the peer has closed (or sent something unasked on) an idle
// kept-alive connection, so it must not carry another request.
bool idle_connection_is_stale(tcp::socket& socket) {
  if (!socket.is_open()) return true;
  char byte = 0;
  const ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  return true;
}

using PlainStream = tcp::socket;
using TlsStream = ssl::stream<tcp::socket>;

// Connections kept open after a complete exchange, per scheme, host and
// port, newest last. Shared by all strands, hence the mutex.
class ConnectionPool {
 public:
  using Entry = std::variant<std::unique_ptr<PlainStream>, std::unique_ptr<TlsStream>>;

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

class BeastHttpClient final : public HttpClient, public std::enable_shared_from_this<BeastHttpClient> {
 public:
  BeastHttpClient(asio::any_io_executor ex, ClientOptions options, std::shared_ptr<ssl::context> tls)
      : ex_(std::move(ex)), options_(std::move(options)), tls_(std::move(tls)) {}

  asio::awaitable<Result<HttpResponse>> send(HttpRequest request) override {
    auto strand = asio::make_strand(ex_);
    co_return co_await detail::on_strand(strand, exchange(shared_from_this(), std::move(request)));
  }

 private:
  // What one attempt on one connection gave.
  struct Outcome {
    std::optional<Result<HttpResponse>> result;
    bool reusable = false;  // the connection may carry another request
    bool untouched = false;  // failed before any byte of a reply arrived
  };

  // Runs on its own strand: the deadline and the I/O never run concurrently.
  static asio::awaitable<Result<HttpResponse>> exchange(std::shared_ptr<BeastHttpClient> self, HttpRequest request) {
    try {
      co_return co_await self->exchange_impl(std::move(request));
    } catch (const std::exception&) {
      co_return transport("request failed");
    }
  }

  asio::awaitable<Result<HttpResponse>> exchange_impl(HttpRequest request) {
    const auto started = Clock::now();
    auto endpoint = detail::parse_endpoint(request.url, detail::UrlFamily::Http);
    if (!endpoint) co_return endpoint.take_error();
    const detail::Endpoint& ep = endpoint.value();
    if (!ep.tls && !ep.loopback) co_return transport("plain http is allowed only for loopback hosts");
    auto wire = build_request(request, ep);
    if (!wire) co_return wire.take_error();
    const bool head = request.method == "HEAD";
    if (ep.tls) co_return co_await run<TlsStream>(ep, wire.value(), head, started);
    co_return co_await run<PlainStream>(ep, wire.value(), head, started);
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
  asio::awaitable<Result<HttpResponse>> run(const detail::Endpoint& ep, http::request<http::string_body>& req,
                                            bool head, Clock::time_point started) {
    const auto ex = co_await asio::this_coro::executor;
    const std::string key = (ep.tls ? "https://" : "http://") + ep.host_header;
    tcp::resolver resolver(ex);
    std::unique_ptr<Stream> stream;
    auto deadline = std::make_shared<detail::Deadline>(ex, [&resolver, &stream] {
      resolver.cancel();
      error_code ignored;
      if (stream) beast::get_lowest_layer(*stream).close(ignored);
    });
    struct Release {
      std::shared_ptr<detail::Deadline>& d;
      ~Release() { d->release(); }
    } release{deadline};
    const auto whole_by = started + options_.exchange_timeout;

    // A kept-alive connection first, only for methods that may safely be sent
    // twice: when the server had dropped it before answering anything, the
    // request goes once more on a fresh connection. POST and PATCH always open
    // a fresh connection, so a quote or a booking is never sent twice.
    const auto method = req.method();
    const bool resendable = method == http::verb::get || method == http::verb::head ||
                            method == http::verb::put || method == http::verb::delete_;
    if (resendable) stream = pool_.take<Stream>(key);
    if (stream) {
      deadline->arm(whole_by);
      Outcome o = co_await transfer(*stream, req, head, *deadline);
      if (!(o.untouched && !deadline->expired())) co_return finish(key, std::move(stream), std::move(o));
    }
    stream = new_stream<Stream>(ex);
    deadline->arm(std::min(Clock::now() + options_.connect_timeout, whole_by));
    if (auto st = co_await connect(*stream, resolver, ep, *deadline); !st) co_return st.take_error();
    deadline->arm(whole_by);
    Outcome o = co_await transfer(*stream, req, head, *deadline);
    co_return finish(key, std::move(stream), std::move(o));
  }

  template <class Stream>
  Result<HttpResponse> finish(const std::string& key, std::unique_ptr<Stream> stream, Outcome o) {
    if (o.reusable) pool_.put(key, std::move(stream));
    return std::move(*o.result);
  }

  template <class Stream>
  asio::awaitable<Status> connect(Stream& stream, tcp::resolver& resolver, const detail::Endpoint& ep,
                                  const detail::Deadline& deadline) {
    constexpr bool kTls = std::is_same_v<Stream, TlsStream>;
    auto& socket = beast::get_lowest_layer(stream);
    auto [rec, results] = co_await resolver.async_resolve(ep.host, std::to_string(ep.port), kTuple);
    if (deadline.expired()) co_return transport("timed out");
    if (rec) co_return transport(describe("resolve", rec));
    std::vector<tcp::endpoint> targets;
    for (const auto& r : results) {
      // Plain http stays on this machine even when the name resolves elsewhere.
      if (kTls || r.endpoint().address().is_loopback()) targets.push_back(r.endpoint());
    }
    if (targets.empty()) co_return transport("resolve: no usable address");
    auto [cec, connected] = co_await asio::async_connect(socket, targets, kTuple);
    (void)connected;
    if (deadline.expired()) co_return transport("timed out");
    if (cec) co_return transport(describe("connect", cec));

    if constexpr (kTls) {
      if (auto st = detail::prepare_tls_connection(stream.native_handle(), ep); !st) co_return st.take_error();
      auto [hec] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
      if (deadline.expired()) co_return transport("timed out");
      if (hec) co_return transport(detail::describe_tls_failure(stream.native_handle(), hec));
    }
    co_return error::ok_status();
  }

  template <class Stream>
  asio::awaitable<Outcome> transfer(Stream& stream, http::request<http::string_body>& req, bool head,
                                    const detail::Deadline& deadline) {
    Outcome out;
    auto fail = [&](std::string text, bool untouched) {
      out.result.emplace(transport(deadline.expired() ? std::string("timed out") : std::move(text)));
      out.untouched = untouched;
      return std::move(out);
    };
    auto [wec, written] = co_await http::async_write(stream, req, kTuple);
    (void)written;
    if (wec) co_return fail(describe("send", wec), true);

    beast::flat_buffer buffer;
    bool first = true;
    for (;;) {
      http::response_parser<http::string_body> parser;
      parser.header_limit(kMaxHeaderBytes);
      parser.body_limit(options_.max_body_bytes);
      if (head) parser.skip(true);
      auto [rec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
      (void)n;
      const bool nothing_read = first && !parser.got_some();
      first = false;
      error_code ec = rec;
      if (deadline.expired()) co_return fail("timed out", false);
      if (ec && is_closed_stream(ec) && parser.is_header_done() && parser.need_eof() && !parser.is_done()) {
        // A body delimited by the end of the connection, without TLS close_notify.
        ec = {};
        parser.put_eof(ec);
      }
      if (ec == http::error::body_limit) co_return fail("response body too large", false);
      if (ec == http::error::header_limit) co_return fail("response header too large", false);
      if (ec) co_return fail(describe("read", ec), nothing_read);

      auto& res = parser.get();
      const unsigned status = res.result_int();
      if (status >= 100 && status < 200 && status != 101) continue;  // interim reply: the real one follows
      HttpResponse response;
      response.status = static_cast<std::uint16_t>(status);
      for (const auto& field : res) {
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      response.body = json::utf8_lossy(res.body());
      out.reusable = res.keep_alive() && req.keep_alive() && !parser.need_eof() && buffer.size() == 0 &&
                     status != 101;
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
