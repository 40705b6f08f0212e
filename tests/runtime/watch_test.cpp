/*
 * Tests a watch channel: one sender holds a single latest value, and every receiver tracks on its
 * own whether it has seen that value. Receivers are read directly, or awaited inside coroutines on
 * an app::Runtime through changed() and changed_for(). run_task spawns a coroutine and blocks the
 * test until it yields its result.
 */
#include "runtime/watch.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

template <class T, class F>
T run_task(app::Runtime& rt, F body) {
  std::promise<T> p;
  auto f = p.get_future();
  // f.get() blocks until the coroutine sets p, so p, captured by reference, outlives its use.
  rt.spawn([&p, body]() mutable -> asio::awaitable<void> { p.set_value(co_await body()); });
  return f.get();
}

TEST(Watch, SendReplacesTheValueAndCountsEqualValuesAsChanges) {
  auto [tx, rx] = app::watch_channel(false);
  EXPECT_FALSE(rx.has_changed());
  EXPECT_TRUE(tx.send(false));  // same value: still a change
  EXPECT_TRUE(rx.has_changed());
  // borrow_and_update both reads the value and marks it seen, which clears has_changed.
  EXPECT_FALSE(rx.borrow_and_update());
  EXPECT_FALSE(rx.has_changed());
  EXPECT_TRUE(tx.send(true));
  EXPECT_TRUE(tx.send(false));  // only the latest value is kept
  // borrow() reads without marking seen, so has_changed stays true.
  EXPECT_FALSE(rx.borrow());
  EXPECT_TRUE(rx.has_changed());
}

TEST(Watch, SendFailsWithoutAReceiverAndKeepsTheValue) {
  auto [tx, rx] = app::watch_channel(1);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.receiver_count(), 0u);
  // With no receiver, send() reports false and the stored value stays 1; a receiver made by
  // subscribe() makes sends succeed again.
  EXPECT_FALSE(tx.send(2));
  EXPECT_EQ(tx.borrow(), 1);
  auto again = tx.subscribe();
  EXPECT_TRUE(tx.send(3));
  EXPECT_EQ(again.borrow(), 3);
}

TEST(Watch, ReceiverCopiesCountAsReceivers) {
  auto [tx, rx] = app::watch_channel(0);
  // A copied receiver counts as one more, giving two.
  auto copy = rx;
  EXPECT_EQ(tx.receiver_count(), 2u);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.receiver_count(), 1u);
  EXPECT_TRUE(tx.send(5));
  EXPECT_EQ(copy.borrow(), 5);
}

TEST(Watch, ChangedWakesAWaitingTaskFromAnotherThread) {
  app::Runtime rt(2);
  auto [tx, rx] = app::watch_channel(false);
  std::promise<void> waiting;
  std::promise<std::pair<bool, bool>> result;
  rt.spawn([&, r = std::move(rx)]() mutable -> asio::awaitable<void> {
    waiting.set_value();
    bool open = co_await r.changed();
    result.set_value({open, r.borrow()});
  });
  waiting.get_future().wait();
  // The task may or may not be suspended in changed() yet; either way it returns true, because the
  // sent value is unseen.
  std::this_thread::yield();
  EXPECT_TRUE(tx.send(true));
  EXPECT_EQ(result.get_future().get(), std::make_pair(true, true));
}

TEST(Watch, ChangedReturnsAtOnceForAnUnseenValue) {
  app::Runtime rt(1);
  auto [tx, rx] = app::watch_channel(0);
  EXPECT_TRUE(tx.send(1));
  // tx.send(1) came first, so the copy of rx has an unseen value and the first changed() returns
  // at once.
  EXPECT_TRUE(run_task<bool>(rt, [r = rx]() mutable -> asio::awaitable<bool> {
    bool first = co_await r.changed();
    // Seen now: a second wait must time out.
    auto second = co_await r.changed_for(1ms);
    co_return first&& second == app::WaitOutcome::TimedOut;
  }));
}

TEST(Watch, ChangedForReportsChangeTimeoutAndClose) {
  app::Runtime rt(2);
  auto [tx, rx] = app::watch_channel(0);
  // The sender is held in a unique_ptr so it can be destroyed in the middle of the test to close
  // the channel.
  auto sender = std::make_unique<app::WatchSender<int>>(std::move(tx));

  // Nothing was sent since creation, so a 1 ms wait ends TimedOut.
  EXPECT_EQ(run_task<app::WaitOutcome>(rt, [r = rx]() mutable { return r.changed_for(1ms); }),
            app::WaitOutcome::TimedOut);

  std::promise<app::WaitOutcome> changed;
  std::promise<void> started;
  rt.spawn([&, r = rx]() mutable -> asio::awaitable<void> {
    started.set_value();
    changed.set_value(co_await r.changed_for(24h));
  });
  started.get_future().wait();
  sender->send(9);
  EXPECT_EQ(changed.get_future().get(), app::WaitOutcome::Changed);

  std::promise<app::WaitOutcome> closed;
  std::promise<void> started2;
  rt.spawn([&, r = rx]() mutable -> asio::awaitable<void> {
    // This copy of rx would see 9 as unseen and return Changed at once; marking it seen first
    // makes the wait depend on the close.
    r.borrow_and_update();
    started2.set_value();
    closed.set_value(co_await r.changed_for(24h));
  });
  started2.get_future().wait();
  // Destroying the only sender closes the channel, which wakes the wait with Closed.
  sender.reset();
  EXPECT_EQ(closed.get_future().get(), app::WaitOutcome::Closed);
}

TEST(Watch, ATimedOutWaitLeavesNoWaiterBehind) {
  app::Runtime rt(1);
  auto [tx, rx] = app::watch_channel(0);
  for (int i = 0; i < 50; ++i) {
    // Fifty zero-length waits, each of which must time out and remove its waiter.
    EXPECT_EQ(run_task<app::WaitOutcome>(rt, [r = rx]() mutable { return r.changed_for(0ms); }),
              app::WaitOutcome::TimedOut);
  }
  // The cancelled waits were removed; a send finds nobody stale to wake and
  // the pool can be joined (no outstanding work left behind).
  EXPECT_TRUE(tx.send(1));
  // join() returns only once no work is left, so a timed wait that left something behind would
  // show up here.
  rt.join();
}

}  // namespace
