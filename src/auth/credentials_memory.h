// An in-memory SecretStore for tests: entries in a map, failures injected
// per user name and stage, and a log of the operations.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/credentials.h"

namespace auth {

// A map-backed store whose public operations each take the mutex, so tests may call it from
// several threads.
class MemorySecretStore final : public SecretStore {
 public:
  std::optional<StoreError> read(std::string_view user, std::optional<std::string>& secret) override {
    std::lock_guard lock(mutex_);
    // Every call is logged before its fault check, so failed operations also appear in the log.
    log_.push_back("read " + std::string(user));
    // Cleared first, so a failed read or a missing entry leaves the caller's secret empty.
    secret.reset();
    if (auto e = fault(user, Op::Read)) return e;
    auto it = entries_.find(std::string(user));
    if (it != entries_.end()) secret = it->second;
    return std::nullopt;
  }
  std::optional<StoreError> write(std::string_view user, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    log_.push_back("write " + std::string(user));
    if (auto e = fault(user, Op::Write)) return e;
    entries_[std::string(user)] = std::string(secret);
    return std::nullopt;
  }
  std::optional<StoreError> remove(std::string_view user) override {
    std::lock_guard lock(mutex_);
    log_.push_back("remove " + std::string(user));
    if (auto e = fault(user, Op::Remove)) return e;
    // Removing a missing entry fails at the Use stage, which the SecretStore contract allows.
    if (entries_.erase(std::string(user)) == 0) return StoreError{StoreError::Stage::Use, "no matching entry"};
    return std::nullopt;
  }

  enum class Op { Read, Write, Remove };
  // Every later `op` on `user` fails at `stage` with `text`.
  void fail(std::string_view user, Op op, StoreError::Stage stage, std::string text) {
    std::lock_guard lock(mutex_);
    faults_[{std::string(user), op}] = StoreError{stage, std::move(text)};
  }
  // Every operation on every entry fails at `stage` (the store is unreachable).
  void fail_all(StoreError::Stage stage, std::string text) {
    std::lock_guard lock(mutex_);
    all_ = StoreError{stage, std::move(text)};
  }
  // Drops every injected fault but keeps the entries and the log.
  void heal() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    all_.reset();
  }

  // Seeds an entry without logging and without any fault check.
  void put(std::string_view user, std::string_view secret) {
    std::lock_guard lock(mutex_);
    entries_[std::string(user)] = std::string(secret);
  }
  std::optional<std::string> get(std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(user));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

 private:
  std::optional<StoreError> fault(std::string_view user, Op op) const {
    // A store-wide failure takes precedence over any per-user fault.
    if (all_) return all_;
    auto it = faults_.find({std::string(user), op});
    if (it != faults_.end()) return it->second;
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  // Keyed by user name and operation, so one user's reads can fail while its writes succeed.
  std::map<std::pair<std::string, Op>, StoreError> faults_;
  std::optional<StoreError> all_;
  std::vector<std::string> log_;
};

}  // namespace auth
