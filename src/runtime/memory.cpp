#include "runtime/memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace app {
namespace {

// Two arenas keep contention low for a handful of workers that mostly wait
// on the network, and bound what fragmentation can hold.
constexpr int kArenas = 2;
// A body this large leaves enough behind to be worth a trim, which walks
// every arena; the usual reply of a few kilobytes never causes one. Blocks
// this large are mapped on their own: one mapping more per large reply.
constexpr std::size_t kLargeBuffer = std::size_t{1} << 20;

std::mutex g_observer_mutex;
std::function<void()> g_observer;

void give_back_free_memory() {
  malloc_trim(0);
  std::lock_guard lock(g_observer_mutex);
  if (g_observer) g_observer();
}

}  // namespace

struct TaskMemory::Account {
  std::atomic<bool> large{false};

  Account() = default;
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;
  // The task has ended and nothing of it reads on: what it made is freed.
  ~Account() {
    if (large.load(std::memory_order_relaxed)) give_back_free_memory();
  }
};

// What tells the running task's account apart. It lives no longer than the
// task's completion, so the strand that `runs_here` holds never outlives
// its runtime; the account may.
struct TaskMemory::Running::Entry {
  std::function<bool()> runs_here;
  std::shared_ptr<Account> account;
};

namespace {

// The tasks that may be running, for current(). Never destroyed: detached
// tasks may still end while the process leaves main().
struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<TaskMemory::Running::Entry>> open;
};
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

}  // namespace

void configure_allocator() {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kArenas);
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBuffer));
}

TaskMemory::Running TaskMemory::open(std::function<bool()> runs_here) {
  auto entry = std::make_shared<Running::Entry>(Running::Entry{std::move(runs_here), std::make_shared<Account>()});
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.open, [](const auto& e) { return e.expired(); });
  r.open.push_back(entry);
  return Running(std::move(entry));
}

TaskMemory TaskMemory::current() {
  std::shared_ptr<Running::Entry> found;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& weak : r.open) {
      std::shared_ptr<Running::Entry> e = weak.lock();
      if (e && e->runs_here()) {
        found = std::move(e);
        break;
      }
    }
  }
  return TaskMemory(found ? found->account : nullptr);
}

void TaskMemory::note_buffer(std::size_t bytes) const {
  if (account_ && bytes >= kLargeBuffer) account_->large.store(true, std::memory_order_relaxed);
}

void TaskMemory::release() const {
  if (account_ && account_->large.exchange(false, std::memory_order_relaxed)) give_back_free_memory();
}

namespace testing {
void set_trim_observer(std::function<void()> observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}
}  // namespace testing

}  // namespace app
