// Reads a record from text and writes it back compactly, or gives the
// reader's error text: one string to compare in table tests.
#pragma once

#include <string>
#include <string_view>

#include "json/record.hpp"

namespace vyk::records::testing {

template <class T>
std::string read_back(std::string_view text) {
  auto result = json::from_json<T>(text);
  return result ? json::to_compact(*result) : "error: " + result.error().message();
}

struct ReadCase {
  std::string (*read)(std::string_view);
  const char* text;
  const char* expected;
};

}  // namespace vyk::records::testing
