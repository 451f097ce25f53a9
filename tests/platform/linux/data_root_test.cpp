/*
 * Checks how the data root is chosen from the XDG data variable, the HOME variable and the
 * account's home folder, in that order, ending in the current folder.
 */
#include "platform/linux/data_root.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

TEST(DataRoot, ResolutionOrderTable) {
  using O = std::optional<std::string_view>;
  struct Case {
    O xdg, home, account;
    fs::path expected;
  };
  // An empty or relative XDG value is skipped, and so is an empty HOME. Each home gains
  // `.local/share`, and nothing usable at all gives `.`.
  const std::vector<Case> cases = {
      {"/x/data", "/home/r", "/home/a", "/x/data"},
      {"", "/home/r", "/home/a", "/home/r/.local/share"},
      {"relative/data", "/home/r", "/home/a", "/home/r/.local/share"},
      {std::nullopt, "/home/r", "/home/a", "/home/r/.local/share"},
      {std::nullopt, std::nullopt, "/home/a", "/home/a/.local/share"},
      {std::nullopt, "", "/home/a", "/home/a/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt, "."},
      {"", "", "", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(data_root_from(c.xdg, c.home, c.account), c.expected);
}

}  // namespace
}  // namespace vyk::platform
