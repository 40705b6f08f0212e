// The task runtime: a worker pool running C++20 coroutines.
//
// Every command body, the session restore and the live-feed tasks run here.
// Each spawned task gets a strand of its own, so the pieces of one task (its
// timers, the branches of a wait-with-time-out, completions posted to it)
// never run at the same time on two workers. Nothing here blocks the caller.
//
//   app::Runtime& rt = app::Runtime::global();
//   rt.spawn(my_task(state, args));            // Task<void>, detached
//   rt.spawn([s = state]() -> app::Task<void> { ... });
//
// A lambda coroutine must be handed to spawn() itself (not called first):
// spawn keeps the lambda, and so its captures, alive until the task ends.
// Inside a task:
//   co_await app::sleep_for(std::chrono::seconds(1));
//   auto r = co_await app::with_timeout(op(), std::chrono::seconds(5));  // nullopt on time-out
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/memory.h"
#include "runtime/task.h"

namespace app {

using Duration = std::chrono::steady_clock::duration;

class Runtime {
 public:
  using executor_type = boost::asio::thread_pool::executor_type;

  // threads == 0 means the default: one worker per hardware thread (at least one).
  explicit Runtime(std::size_t threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process runtime, created on first use with the default thread count.
  static Runtime& global();

  executor_type executor() { return pool_.get_executor(); }
  std::size_t thread_count() const { return threads_; }

  // Starts a detached task on a new strand and returns at once. An exception
  // escaping the task is written to the diagnostic log (debug) and dropped.
  void spawn(Task<void> task) {
    auto strand = boost::asio::make_strand(pool_.get_executor());
    boost::asio::co_spawn(strand, std::move(task), task_end(strand));
  }
  // Same, for a callable returning Task<void>; the callable is kept
  // alive until the task ends.
  template <class F>
  requires std::is_invocable_r_v<Task<void>, F>
  void spawn(F&& f) {
    auto strand = boost::asio::make_strand(pool_.get_executor());
    boost::asio::co_spawn(strand, std::forward<F>(f), task_end(strand));
  }

  // Abandons queued work, lets running handlers finish and joins the
  // workers. Safe to call more than once and from any thread but a worker.
  void stop();
  // Waits until every task has ended (no work left), then joins the workers.
  // For tests and tools; the program itself never waits for its tasks.
  void join();

 private:
  using Strand = boost::asio::strand<executor_type>;

  // The completion of a task. It holds the task's memory account, which
  // ends with it, after the task's frame and all it held are gone.
  struct TaskEnd {
    TaskMemory::Running memory;
    void operator()(std::exception_ptr e) const { on_task_end(std::move(e)); }
  };
  static TaskEnd task_end(const Strand& strand) {
    return TaskEnd{TaskMemory::open([strand] { return strand.running_in_this_thread(); })};
  }
  static void on_task_end(std::exception_ptr e);

  std::size_t threads_;
  boost::asio::thread_pool pool_;
  std::once_flag stopped_;
};

// Waits `d` on the current task's executor. Returns early, without an
// exception, when the waiting task is cancelled.
inline Task<void> sleep_for(Duration d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

// Runs `op` for at most `d`. On time-out `op` is cancelled (per-operation
// cancellation: Asio I/O, timers and watch waits honour it) and, once it has
// stopped, the result is empty. An exception of `op` is rethrown.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> op, Duration d) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  auto r = co_await (std::move(op) || timer.async_wait(boost::asio::use_awaitable));
  if (r.index() == 0) co_return std::optional<T>(std::move(std::get<0>(r)));
  co_return std::nullopt;
}

// For an operation without a result: true when it finished in time.
inline Task<bool> with_timeout(Task<void> op, Duration d) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  auto r = co_await (std::move(op) || timer.async_wait(boost::asio::use_awaitable));
  co_return r.index() == 0;
}

}  // namespace app
