#include "runtime/runtime.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/result.h"
#include "runtime/memory.h"
#include "support/trim_watch.h"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Runs `body` as a task and waits (without a time limit) for its result.
template <class T, class F>
T run_task(app::Runtime& rt, F body) {
  std::promise<T> p;
  auto f = p.get_future();
  rt.spawn([&p, body]() -> asio::awaitable<void> { p.set_value(co_await body()); });
  return f.get();
}

// The allocator's heaps, counted in its own report.
int heap_count() {
  char* text = nullptr;
  size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  malloc_info(0, report);
  fclose(report);
  const std::string xml(text, size);
  free(text);
  int count = 0;
  for (auto at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++count;
  return count;
}

// Threads that hold memory at the same time, as the workers do while each
// handles a reply, share one heap: at most the main thread's and one more.
// (A process whose earlier threads left heaps behind reuses those first.)
TEST(ThreadHeaps, OtherThreadsShareOneHeap) {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) GTEST_SKIP() << "MALLOC_ARENA_MAX rules here";
  const int before = heap_count();
  app::configure_allocator();
  constexpr int kThreads = 8;
  std::vector<std::string> held(kThreads);
  std::latch all_hold(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      held[static_cast<std::size_t>(i)] = std::string(4096, 'x');
      all_hold.arrive_and_wait();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(heap_count(), std::max(before, 2));
  for (const auto& h : held) EXPECT_EQ(h.size(), 4096u);
}

constexpr std::size_t kLarge = std::size_t{1} << 20;

// What a task that never ends (the live feed's poll loop) relies on: the
// account is found where the task runs, and release() gives back what a
// cycle left, once.
TEST(TaskMemory, ALargeBufferIsGivenBackOnceWhereverItsTaskLetsItGo) {
  const struct {
    const char* name;
    std::size_t bytes;
    bool release;
    int while_running;
    int after_the_end;
  } cases[] = {
      {"small, released", kLarge - 1, true, 0, 0},
      {"large, at the end", kLarge, false, 0, 1},
      {"large, released by the task", kLarge, true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TrimWatch trims;
    app::Runtime rt(1);
    const int while_running = run_task<int>(rt, [&c, &trims]() -> app::Task<int> {
      const app::TaskMemory memory = app::TaskMemory::current();
      EXPECT_TRUE(memory);
      memory.note_buffer(c.bytes);
      if (c.release) memory.release();
      co_return trims.count();
    });
    rt.join();
    EXPECT_EQ(while_running, c.while_running);
    EXPECT_EQ(trims.count(), c.after_the_end);
  }
}

// Outside a task nothing is noted; an account kept past the end of its task
// (a read still finishing) ends with its last copy.
TEST(TaskMemory, TheAccountEndsWithItsLastHolder) {
  testsupport::TrimWatch trims;
  EXPECT_FALSE(app::TaskMemory::current());
  app::TaskMemory::current().note_buffer(kLarge);
  app::TaskMemory::current().release();
  EXPECT_EQ(trims.count(), 0);

  app::TaskMemory kept;
  {
    app::Runtime rt(2);
    kept = run_task<app::TaskMemory>(rt, []() -> app::Task<app::TaskMemory> {
      app::TaskMemory memory = app::TaskMemory::current();
      memory.note_buffer(kLarge);
      co_return memory;
    });
    rt.join();
  }
  EXPECT_EQ(trims.count(), 0);
  kept = {};
  EXPECT_EQ(trims.count(), 1);
}

TEST(Runtime, DefaultThreadCountIsAtLeastOne) {
  app::Runtime rt;
  EXPECT_GE(rt.thread_count(), 1u);
  app::Runtime two(2);
  EXPECT_EQ(two.thread_count(), 2u);
}

TEST(Runtime, SpawnedTasksRunConcurrentlyAndJoinWaitsForThem) {
  app::Runtime rt(2);
  std::atomic<int> done{0};
  // Two tasks that each need the other to have started: they can only both
  // finish when they run side by side.
  std::promise<void> a_started, b_started;
  auto fa = a_started.get_future().share();
  auto fb = b_started.get_future().share();
  std::thread::id ida, idb;
  rt.spawn([&]() -> asio::awaitable<void> {
    ida = std::this_thread::get_id();
    a_started.set_value();
    fb.wait();
    ++done;
    co_return;
  });
  rt.spawn([&]() -> asio::awaitable<void> {
    idb = std::this_thread::get_id();
    b_started.set_value();
    fa.wait();
    ++done;
    co_return;
  });
  rt.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_NE(ida, idb);
}

TEST(Runtime, AnEscapingExceptionDoesNotTakeThePoolDown) {
  app::Runtime rt(1);
  rt.spawn([]() -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  });
  EXPECT_EQ(run_task<int>(rt, []() -> asio::awaitable<int> { co_return 7; }), 7);
}

TEST(Runtime, WithTimeoutReturnsTheResultOrNothing) {
  app::Runtime rt(2);
  auto quick = []() -> asio::awaitable<int> { co_return 42; };
  auto never = []() -> asio::awaitable<int> {
    co_await app::sleep_for(24h);
    co_return 1;
  };
  EXPECT_EQ(run_task<std::optional<int>>(rt, [=] { return app::with_timeout(quick(), 24h); }), 42);
  EXPECT_EQ(run_task<std::optional<int>>(rt, [=] { return app::with_timeout(never(), 1ms); }), std::nullopt);
  // A result type without a default constructor.
  auto status = []() -> asio::awaitable<Result<int>> { co_return AppError::msg("failed"); };
  auto r = run_task<std::optional<Result<int>>>(rt, [=] { return app::with_timeout(status(), 24h); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->error().message(), "failed");
  EXPECT_TRUE(run_task<bool>(rt, [] { return app::with_timeout(app::sleep_for(0ms), 24h); }));
  EXPECT_FALSE(run_task<bool>(rt, [] { return app::with_timeout(app::sleep_for(24h), 1ms); }));
}

TEST(Runtime, StopAbandonsPendingWorkAndIsIdempotent) {
  auto rt = std::make_unique<app::Runtime>(1);
  std::atomic<bool> finished{false};
  rt->spawn([&]() -> asio::awaitable<void> {
    co_await app::sleep_for(24h);
    finished = true;
  });
  rt->stop();
  rt->stop();
  rt.reset();
  EXPECT_FALSE(finished.load());
}

}  // namespace
