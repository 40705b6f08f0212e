// A latest-value channel of one value (the live-feed switch uses it).
//
//   auto [tx, rx] = app::watch_channel(false);
//   tx.send(true);                        // false when no receiver exists
//   bool v = rx.borrow_and_update();      // read and mark as seen
//   bool open = co_await rx.changed();    // next change; false once the sender is gone
//   auto w = co_await rx.changed_for(std::chrono::seconds(2));  // Changed / TimedOut / Closed
//
// A send replaces the value and counts as a change even when the value is
// equal. A receiver starts having seen the value current at its creation.
// Sender and receivers may live on different threads; waits complete on the
// waiting task's executor and honour Asio per-operation cancellation.
// A pending wait keeps its task's executor: where a Runtime is destroyed
// before the channel (tests, tools), drop the sender first so that the wait
// completes while its executor still exists.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace app {

enum class WaitOutcome { Changed, TimedOut, Closed };

namespace detail {

// A pending wait, type-erased; completed exactly once.
struct WatchWaiter {
  virtual ~WatchWaiter() = default;
  virtual void complete(boost::system::error_code ec) = 0;
};

template <class Handler>
class WatchWaiterImpl final : public WatchWaiter {
 public:
  explicit WatchWaiterImpl(Handler h)
      : work_(boost::asio::prefer(boost::asio::get_associated_executor(h),
                                  boost::asio::execution::outstanding_work.tracked)),
        handler_(std::move(h)) {}
  void complete(boost::system::error_code ec) override {
    auto ex = std::move(work_);
    boost::asio::post(ex, boost::asio::append(std::move(handler_), ec));
  }

 private:
  std::decay_t<decltype(boost::asio::prefer(boost::asio::get_associated_executor(std::declval<Handler&>()),
                                            boost::asio::execution::outstanding_work.tracked))>
      work_;
  Handler handler_;
};

template <class T>
struct WatchCore {
  explicit WatchCore(T v) : value(std::move(v)) {}

  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  std::size_t receivers = 0;
  bool closed = false;  // the sender is gone
  std::uint64_t next_waiter = 1;
  std::vector<std::pair<std::uint64_t, std::unique_ptr<WatchWaiter>>> waiters;

  // Call with the lock held; returns the waiters to complete after unlocking.
  std::vector<std::pair<std::uint64_t, std::unique_ptr<WatchWaiter>>> take_waiters() {
    return std::exchange(waiters, {});
  }

  void cancel(std::uint64_t id) {
    std::unique_ptr<WatchWaiter> w;
    {
      std::lock_guard lock(mutex);
      for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (it->first == id) {
          w = std::move(it->second);
          waiters.erase(it);
          break;
        }
      }
    }
    if (w) w->complete(boost::asio::error::operation_aborted);
  }
};

}  // namespace detail

template <class T>
class WatchReceiver;

template <class T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::WatchCore<T>> core) : core_(std::move(core)) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& o) noexcept {
    if (this != &o) {
      close();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { close(); }

  // Replaces the value and wakes every waiting receiver. Fails (false, value
  // unchanged) when no receiver exists.
  bool send(T v) {
    if (!core_) return false;
    decltype(core_->take_waiters()) woken;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->receivers == 0) return false;
      core_->value = std::move(v);
      ++core_->version;
      woken = core_->take_waiters();
    }
    for (auto& [id, w] : woken) w->complete({});
    return true;
  }

  // The current value.
  T borrow() const {
    std::lock_guard lock(core_->mutex);
    return core_->value;
  }
  std::size_t receiver_count() const {
    std::lock_guard lock(core_->mutex);
    return core_->receivers;
  }
  // A new receiver that has seen the current value.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(core_); }

 private:
  void close() {
    if (!core_) return;
    decltype(core_->take_waiters()) woken;
    {
      std::lock_guard lock(core_->mutex);
      core_->closed = true;
      woken = core_->take_waiters();
    }
    for (auto& [id, w] : woken) w->complete({});
    core_.reset();
  }

  std::shared_ptr<detail::WatchCore<T>> core_;
};

template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchCore<T>> core) : core_(std::move(core)) {
    std::lock_guard lock(core_->mutex);
    ++core_->receivers;
    seen_ = core_->version;
  }
  WatchReceiver(const WatchReceiver& o) : core_(o.core_), seen_(o.seen_) {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->receivers;
  }
  WatchReceiver(WatchReceiver&& o) noexcept : core_(std::move(o.core_)), seen_(o.seen_) {}
  WatchReceiver& operator=(WatchReceiver o) noexcept {
    std::swap(core_, o.core_);
    std::swap(seen_, o.seen_);
    return *this;
  }
  ~WatchReceiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    --core_->receivers;
  }

  // The current value, without marking it seen.
  T borrow() const {
    std::lock_guard lock(core_->mutex);
    return core_->value;
  }
  // The current value, marked seen.
  T borrow_and_update() {
    std::lock_guard lock(core_->mutex);
    seen_ = core_->version;
    return core_->value;
  }
  // A send happened since the value was last marked seen.
  bool has_changed() const {
    std::lock_guard lock(core_->mutex);
    return core_->version != seen_;
  }

  // Initiating function: completes with no error once a change not yet seen
  // exists or the sender is gone; with operation_aborted when cancelled.
  template <class CompletionToken>
  auto async_wait_change(CompletionToken&& token) {
    return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
        [core = core_, seen = seen_](auto handler) {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          std::unique_ptr<detail::WatchWaiter> w =
              std::make_unique<detail::WatchWaiterImpl<decltype(handler)>>(std::move(handler));
          std::uint64_t id = 0;
          {
            std::lock_guard lock(core->mutex);
            if (core->version == seen && !core->closed) {
              id = core->next_waiter++;
              core->waiters.emplace_back(id, std::move(w));
            }
          }
          if (w) {  // nothing to wait for
            w->complete({});
            return;
          }
          if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<detail::WatchCore<T>>(core), id](boost::asio::cancellation_type) {
              if (auto c = weak.lock()) c->cancel(id);
            });
          }
        },
        token);
  }

  // Waits for the next change and marks it seen: true, or false when the
  // sender is gone and no unseen value is left.
  boost::asio::awaitable<bool> changed() {
    co_await async_wait_change(boost::asio::use_awaitable);
    std::lock_guard lock(core_->mutex);
    if (core_->version != seen_) {
      seen_ = core_->version;
      co_return true;
    }
    co_return false;
  }

  // changed() bounded by a time-out.
  boost::asio::awaitable<WaitOutcome> changed_for(std::chrono::steady_clock::duration d) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    auto r = co_await (changed() || timer.async_wait(boost::asio::use_awaitable));
    if (r.index() == 1) co_return WaitOutcome::TimedOut;
    co_return std::get<0>(r) ? WaitOutcome::Changed : WaitOutcome::Closed;
  }

 private:
  std::shared_ptr<detail::WatchCore<T>> core_;
  std::uint64_t seen_ = 0;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
  auto core = std::make_shared<detail::WatchCore<T>>(std::move(initial));
  WatchReceiver<T> rx(core);
  return {WatchSender<T>(std::move(core)), std::move(rx)};
}

}  // namespace app
