/*
 * Hands closures from any thread to the main context through one mutex-guarded FIFO. post_main
 * appends to it and schedules an idle drain only when none is pending, and drain then runs items
 * until the queue is empty.
 */
#include "shell/main_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace shell {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue();  // never destroyed: worker threads may post during exit
  return *q;
}

gboolean drain(gpointer) {
  Queue& q = queue();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(q.mutex);
      // Clearing scheduled under the lock, in the same step that finds the queue empty, lets the
      // next post schedule a fresh drain.
      if (q.items.empty()) {
        q.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      fn = std::move(q.items.front());
      q.items.pop_front();
    }
    // Runs outside the lock, so fn may post more work without deadlocking.
    fn();
  }
}

}  // namespace

void post_main(std::function<void()> fn) {
  Queue& q = queue();
  bool schedule = false;
  {
    std::lock_guard lock(q.mutex);
    q.items.push_back(std::move(fn));
    if (!q.scheduled) {
      q.scheduled = true;
      schedule = true;
    }
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace shell
