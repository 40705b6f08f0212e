// A value or an AppError; nothing is thrown across module boundaries.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "error/app_error.h"

namespace error {

// Holds exactly one of a T or an AppError, and ok() tells which from the variant's index. Calling
// value(), operator* or operator-> on an error, or error() or take_error() on a value, makes
// std::get throw std::bad_variant_access.
template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function returning Result<T> can return either a T or an
  // AppError directly.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}     // NOLINT(implicit)
  Result(AppError err) : v_(std::in_place_index<1>, std::move(err)) {}  // NOLINT(implicit)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const AppError& error() const { return std::get<1>(v_); }
  // Moves the error out; the Result still reports an error afterwards, now holding a moved-from
  // AppError.
  AppError&& take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

// Success without a value.
using Status = Result<Unit>;
// Unit{} converts through the implicit value constructor into a successful Status.
inline Status ok_status() { return Unit{}; }

}  // namespace error

using error::Result;
using error::Status;
