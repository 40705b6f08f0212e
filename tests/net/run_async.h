// Runs one coroutine to completion on a private io_context.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace nettest {

// Runs the awaitable that fn returns on a fresh io_context; it returns the awaitable's value or
// rethrows whatever it threw.
template <class Fn>
auto run_async(Fn fn) {
  boost::asio::io_context io;
  using Awaitable = decltype(fn(boost::asio::any_io_executor(io.get_executor())));
  using T = typename Awaitable::value_type;
  std::optional<T> out;
  std::exception_ptr failure;
  bool done = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // Awaiting inside a wrapper coroutine puts the value into out before the completion
        // handler runs.
        out.emplace(co_await fn(boost::asio::any_io_executor(io.get_executor())));
      },
      [&](std::exception_ptr e) {
        failure = e;
        done = true;
      });
  while (!done) {
    // When run_one returns 0 there is no work left, so the loop stops instead of spinning even if
    // done was never set.
    if (io.run_one() == 0) break;
  }
  if (failure) std::rethrow_exception(failure);
  // Reached when the io_context ran out of work before the coroutine finished.
  if (!out) throw std::runtime_error("coroutine did not finish");
  return std::move(*out);
}

}  // namespace nettest
