// The one shape of a fallible call's outcome: a value, or the error that kept
// it from being made. The error is a display text unless the caller names a
// richer type (the web-service client's ClientError). `Result<void>` is a call
// that makes no value: success, or the error.
//
// A failure is built with `fail(...)`, which reads the same whatever the value
// type is; a plain error is accepted too wherever it cannot be mistaken for a
// value. Results must be looked at: ignoring one is a compile error, and a
// deliberate `(void)` says the caller has nothing to do with a failure.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vyk {

// The error half of a result under construction.
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

inline Failure<std::string> fail(const char* text) {
  return {std::string(text)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  template <std::convertible_to<E> F>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT: implicit
  // A plain error, where it cannot be taken for a value.
  template <class Error = E, std::enable_if_t<!std::is_constructible_v<T, const Error&>, int> = 0>
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // The error; only when !ok().
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <std::convertible_to<E> F>
  Result(Failure<F> failure) : error_(std::move(failure.error)), failed_(true) {}  // NOLINT: implicit on purpose

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  // The error; only when !ok().
  const E& error() const { return error_; }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace vyk
