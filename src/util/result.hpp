// The one shape of a fallible call's outcome: a value, or the error that kept
// it from being made. `Result<void>` is a call that makes no value: success,
// or the error.
//
// The error is a `vyk::Error` (its display text) unless the caller names a
// richer type (the web-service client's ClientError). An error is always made
// explicitly, `Error("disk full")`, so it can never be taken for a value and
// a value never for an error: a `Result<std::string>` made from a text is a
// success, one made from an Error a failure, and a `Result<bool>` or a
// `Result<int>` cannot be made from a text at all.
//
// Results must be looked at: ignoring one is a compile error, and a
// deliberate `(void)` says the caller has nothing to do with a failure.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vyk {

// Why an operation failed, as the text shown or logged for it.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  explicit Error(std::string_view message) : message_(message) {}
  explicit Error(const char* message) : message_(message) {}

  const std::string& message() const { return message_; }
  bool operator==(const Error&) const = default;

 private:
  std::string message_;
};

namespace result_detail {

template <class U>
concept Text = std::is_convertible_v<U, std::string_view>;

// A value of type T may be made from a U that converts to it, except a text
// turning into something that is not a text (a pointer into a bool).
template <class U, class T, class R, class E>
concept ValueFor = !std::same_as<std::remove_cvref_t<U>, R> && !std::same_as<std::remove_cvref_t<U>, E> &&
                   std::is_convertible_v<U&&, T> && (!Text<U> || std::is_constructible_v<T, std::string_view>);

}  // namespace result_detail

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  template <result_detail::ValueFor<T, Result, E> U = T>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}          // NOLINT: implicit on purpose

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
  Result(E error) : state_(std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return std::holds_alternative<std::monostate>(state_); }
  explicit operator bool() const { return ok(); }

  // The error; only when !ok().
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<std::monostate, E> state_;
};

}  // namespace vyk
