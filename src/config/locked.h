// One reader-writer lock around one value. Accessors are synchronous and
// short: nothing awaits or sends while a lock is held. (The settings lock is
// the one that also covers a file write, so that saves land in order.)
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace config {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T v) : value_(std::move(v)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // A copy taken under the read lock.
  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  void set(T v) {
    std::unique_lock lock(mutex_);
    value_ = std::move(v);
  }
  // Runs `f(const T&)` under the read lock and returns its result.
  template <class F>
  auto read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(static_cast<const T&>(value_));
  }
  // Runs `f(T&)` under the write lock and returns its result.
  template <class F>
  auto write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // One non-blocking write attempt; false when the lock is held elsewhere.
  bool try_set(T v) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    value_ = std::move(v);
    return true;
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace config
