// Awaiting an operation that reports through a callback on any thread.
//
//   Status st = co_await app::from_callback<Status>([&](auto done) {
//     opener.open(url, std::move(done));   // done(Status) may run on any thread
//   });
//
// The task resumes on its own executor. `done` must be called exactly once.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/task.h"

namespace app {

template <class T, class Start>
Task<T> from_callback(Start start) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
      [](auto handler, Start start) {
        using Handler = decltype(handler);
        auto work = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                        boost::asio::execution::outstanding_work.tracked);
        auto h = std::make_shared<Handler>(std::move(handler));
        std::function<void(T)> done = [h, work](T value) mutable {
          boost::asio::post(work, boost::asio::append(std::move(*h), std::move(value)));
        };
        start(std::move(done));
      },
      boost::asio::use_awaitable,
      std::move(start));
}

}  // namespace app
