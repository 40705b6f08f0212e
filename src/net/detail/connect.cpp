/*
 * Resolves a host name under a deadline for the connection code, and turns Boost error codes into
 * the program's short error texts.
 */
#include "net/detail/connect.h"

#include <memory>
#include <utility>

#include <boost/asio/this_coro.hpp>

namespace net::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string describe(std::string_view phase, const boost::system::error_code& ec) {
  // A Beast timeout means the stream's expiry ended the step, so the phase is left out.
  if (ec == boost::beast::error::timeout) return "timed out";
  return std::string(phase) + ": " + ec.message();
}

asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve(const Endpoint& ep, Clock::time_point by) {
  const auto ex = co_await asio::this_coro::executor;
  // The resolver has no expiry of its own: a timer cancels it at `by`. The
  // timer's handler may run after this frame is gone, so it shares ownership.
  struct Lookup {
    explicit Lookup(const asio::any_io_executor& e) : resolver(e) {}
    tcp::resolver::rebind_executor<Executor>::other resolver;
    bool expired = false;
  };
  auto lookup = std::make_shared<Lookup>(ex);
  Timer guard(ex, by);
  // The handler holds only a weak pointer, so a timer firing after the coroutine finished finds
  // nothing to cancel; ec is set when guard.cancel() ran first.
  guard.async_wait([weak = std::weak_ptr<Lookup>(lookup)](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto l = weak.lock()) {
      l->expired = true;
      l->resolver.cancel();
    }
  });
  auto [ec, results] = co_await lookup->resolver.async_resolve(ep.host, std::to_string(ep.port));
  guard.cancel();
  // Checked before ec, because a cancelled lookup reports an abort code that would otherwise read
  // as a resolve failure instead of a time-out.
  if (lookup->expired) co_return AppError::network("timed out");
  if (ec) co_return AppError::network(describe("resolve", ec));

  std::vector<tcp::endpoint> targets;
  for (const auto& r : results) {
    if (ep.tls || r.endpoint().address().is_loopback()) targets.push_back(r.endpoint());
  }
  // When a plain connection's name resolves only to non-loopback addresses, the call fails here
  // rather than connecting to nothing.
  if (targets.empty()) co_return AppError::network("resolve: no usable address");
  co_return targets;
}

}  // namespace net::detail
