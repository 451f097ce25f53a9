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
  return result.error();
}

}  // namespace vyk::testing
