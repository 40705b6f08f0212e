// One reader-writer lock around one value. Accessors are synchronous and
// short: nothing awaits or sends while a lock is held. (The settings lock is
// the one that also covers a file write, so that saves land in order.)
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace config {

// Orders the commands that ask the marketplace for one value, so that a slow
// answer never undoes a later change. A change takes a turn and its answer
// is adopted unless a later change (or an overtake) came after it; a look
// (a read of the marketplace's value) is adopted only when no change ran
// alongside it at all, since its answer may predate the change.
class TurnOrder {
 public:
  class Turn {
   public:
    Turn(Turn&& o) noexcept
        : order_(std::exchange(o.order_, nullptr)), number_(o.number_), change_(o.change_), quiet_(o.quiet_) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (order_ != nullptr) {
        std::lock_guard lock(order_->mutex_);
        release();
      }
    }

    // Runs `f()` when the answer may be adopted, under the order's lock, so
    // that no change starts in between; false when it was overtaken. Once.
    template <class F>
    bool adopt(F&& f) {
      if (order_ == nullptr) return false;
      std::lock_guard lock(order_->mutex_);
      const bool latest = number_ == order_->latest_ && (change_ || quiet_);
      release();
      if (latest) std::forward<F>(f)();
      return latest;
    }

   private:
    friend class TurnOrder;
    Turn(TurnOrder* order, std::uint64_t number, bool change, bool quiet)
        : order_(order), number_(number), change_(change), quiet_(quiet) {}
    // Under the order's lock.
    void release() {
      if (change_) --order_->open_changes_;
      order_ = nullptr;
    }

    TurnOrder* order_;
    std::uint64_t number_;
    bool change_;
    bool quiet_;
  };

  Turn change() {
    std::lock_guard lock(mutex_);
    ++open_changes_;
    return Turn(this, ++latest_, true, false);
  }
  Turn look() {
    std::lock_guard lock(mutex_);
    return Turn(this, latest_, false, open_changes_ == 0);
  }
  // Runs `f()` as a change that needs no answer, under the lock: every
  // earlier turn is overtaken.
  template <class F>
  void overtake(F&& f) {
    std::lock_guard lock(mutex_);
    ++latest_;
    std::forward<F>(f)();
  }

 private:
  std::mutex mutex_;
  std::uint64_t latest_ = 0;
  std::uint64_t open_changes_ = 0;
};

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
