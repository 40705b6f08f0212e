// Counts the times free memory is given back to the system while it lives,
// and waits for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/memory.h"

namespace testsupport {

class TrimWatch {
 public:
  TrimWatch() {
    app::testing::set_trim_observer([this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    });
  }
  ~TrimWatch() { app::testing::set_trim_observer({}); }
  TrimWatch(const TrimWatch&) = delete;
  TrimWatch& operator=(const TrimWatch&) = delete;

  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // True once there have been `n`; the limit only guards against a hang.
  bool wait_for(int n, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= n; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace testsupport
