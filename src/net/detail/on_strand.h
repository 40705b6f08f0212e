// Runs a coroutine on another executor (a strand) and resumes the caller on
// its own. Internal to src/net.
#pragma once

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace net::detail {

template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> a) {
  co_return std::optional<T>(co_await std::move(a));
}

// co_spawn needs a default-constructible result; Result<T> is not one.
template <class Executor, class T>
boost::asio::awaitable<T> on_strand(const Executor& strand, boost::asio::awaitable<T> a) {
  auto out = co_await boost::asio::co_spawn(strand, as_optional(std::move(a)), boost::asio::use_awaitable);
  co_return std::move(*out);
}

}  // namespace net::detail
