// Posting to a main context: order kept, work run on the context's thread,
// and work that never runs still freed.
#include "glib/main_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "glib/ptr.h"

namespace {

// Runs `context` until `done` holds (each wait is bounded by GLib's own
// wake-ups; nothing here depends on speed).
template <class Pred>
void iterate_until(GMainContext* context, Pred done) {
  while (!done()) g_main_context_iteration(context, TRUE);
}

// The poster is joined before the context is iterated, so ran and threads are only touched on this
// thread afterwards. The test checks FIFO order and that every closure ran on the iterating
// thread, not on the poster.
TEST(MainThread, PostedWorkRunsInPostingOrderOnTheContextsThread) {
  glib::MainContext context{g_main_context_new()};
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      glib::post(context.get(), [&ran, &threads, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  poster.join();
  // Each iteration may block until a source is ready and may dispatch several closures.
  iterate_until(context.get(), [&] { return ran.size() == 50; });
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(threads[static_cast<std::size_t>(i)], std::this_thread::get_id());
  }
}

TEST(MainThread, HigherPriorityWorkRunsFirst) {
  glib::MainContext context{g_main_context_new()};
  std::vector<std::string> ran;
  glib::post(context.get(), [&] { ran.push_back("default"); });
  // Posted second, yet expected to run first: priority decides dispatch before posting order does.
  glib::post(
      context.get(), [&] { ran.push_back("high"); }, G_PRIORITY_HIGH);
  iterate_until(context.get(), [&] { return ran.size() == 2; });
  EXPECT_EQ(ran, (std::vector<std::string>{"high", "default"}));
}

TEST(MainThread, WorkThatNeverRunsIsFreedWithItsContext) {
  auto alive = std::make_shared<int>(1);
  std::weak_ptr<int> watch = alive;
  bool ran = false;
  {
    glib::MainContext context{g_main_context_new()};
    // The closure holds the only shared_ptr. Destroying the context while that work is still
    // pending must release it: watch expires and ran stays false.
    glib::post(context.get(), [held = std::move(alive), &ran] { ran = true; });
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

TEST(MainThread, RunMainRunsAtOnceOnTheMainThreadAndQueuesElsewhere) {
  GMainContext* main = g_main_context_default();
  // Acquiring the default context makes this thread its owner, which on_main_thread is expected to
  // report as true. It is released at the end so later tests can acquire it.
  ASSERT_TRUE(g_main_context_acquire(main));
  EXPECT_TRUE(glib::on_main_thread());
  bool at_once = false;
  glib::run_main([&] { at_once = true; });
  EXPECT_TRUE(at_once);

  bool from_worker = false;
  std::thread::id ran_on;
  std::thread worker([&] {
    EXPECT_FALSE(glib::on_main_thread());
    glib::run_main([&] {
      from_worker = true;
      ran_on = std::this_thread::get_id();
    });
    // The main thread is not iterating at this moment, so a closure that had been queued cannot
    // have run yet.
    EXPECT_FALSE(from_worker);  // queued, not run on the worker
  });
  worker.join();
  // The worker's closure runs only when the owning thread iterates the default context.
  iterate_until(main, [&] { return from_worker; });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  g_main_context_release(main);
}

}  // namespace
