// How the process hands memory back to the system. glibc gives each thread
// that allocates under contention an arena of its own (up to eight per core)
// and keeps what is freed in it for later use, and the many small pieces of
// a large reply (its records, its parsed values) leave arenas fragmented, so
// a program that sits in the tray all day would keep the high-water mark of
// every large reply it ever read. glibc also raises its threshold for
// mapping a block on its own each time a mapped block is freed, so that later
// large buffers land in an arena, where a freed one at the top of a thread's
// heap is out of malloc_trim's reach. The arenas are capped and the threshold
// fixed at start-up, and the free memory goes back once the task that read a
// large buffer has ended: by then the buffer and all that was made from it
// are gone.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace app {

// Caps the allocator's arenas and maps every block of 1 MiB or more on its
// own, so that freeing it gives it back at once. Called once by main() before
// any other thread exists; a MALLOC_ARENA_MAX or MALLOC_MMAP_THRESHOLD_ set
// in the environment is left to rule.
void configure_allocator();

// The memory account of one runtime task, which the runtime opens for each
// task it spawns. When a task that read a large buffer ends, the free memory
// of every arena goes back to the system; the end of any other task leaves
// the heap alone, whatever another task still holds.
class TaskMemory {
 public:
  // No task's: notes are dropped.
  TaskMemory() = default;

  // Keeps a task's account open and found by current() while the task runs;
  // the runtime holds it until the task's completion is done.
  class Running {
   public:
    struct Entry;
    Running() = default;

   private:
    friend class TaskMemory;
    explicit Running(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };

  // Opens the account of a task whose pieces run on this thread exactly
  // while `runs_here` is true (its strand). The account ends, and gives the
  // memory back when a large buffer was noted, once the Running and every
  // copy taken by current() are gone.
  static Running open(std::function<bool()> runs_here);

  // The account of the runtime task running on this thread; none outside
  // one. Take it where the task itself runs, before handing work elsewhere.
  static TaskMemory current();

  // Notes a buffer of `bytes` that the task had, whatever became of it (a
  // reply body read whole, refused or cut short). Only one of 1 MiB or more
  // counts.
  void note_buffer(std::size_t bytes) const;

  // For a task that never ends (the live feed's poll loop), once a cycle of
  // its work is over: gives the memory back now when a large buffer was
  // noted since the last time.
  void release() const;

  explicit operator bool() const { return account_ != nullptr; }

 private:
  struct Account;
  explicit TaskMemory(std::shared_ptr<Account> account) : account_(std::move(account)) {}
  std::shared_ptr<Account> account_;
};

namespace testing {
// Called after each time free memory is given back; an empty function
// removes the observer.
void set_trim_observer(std::function<void()> observer);
}  // namespace testing

}  // namespace app
