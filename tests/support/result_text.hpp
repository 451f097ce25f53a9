// A result's error as an optional text, so one expectation states both
// whether a call failed and why: nullopt for success.
#pragma once

#include <optional>
#include <string>

#include "util/result.hpp"

namespace vyk::testing {

template <class T>
std::optional<std::string> error_of(const Result<T>& result) {
  if (result.ok()) return std::nullopt;
  return result.error().message();
}

// A result's value as an optional, so one expectation states both whether a
// call succeeded and what it gave: nullopt for a failure.
template <class T>
std::optional<T> value_of(const Result<T>& result) {
  if (!result.ok()) return std::nullopt;
  return result.value();
}

}  // namespace vyk::testing
