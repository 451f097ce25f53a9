// The JSON conformance corpus read through the library itself: every y_ case
// accepted and its compact text read back as the same value, every n_ case
// rejected with a positioned error, every i_ case decided without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace vyk::json {
namespace {

namespace fs = std::filesystem;

const fs::path kCases = fs::path(VYK_SHARED_DIR) / "conformance" / "json" / "cases";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The corpus lives beside the checkout (../shared); a plain clone without it
// skips these tests and says where it looked.
class JsonConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCases)) GTEST_SKIP() << "JSON conformance corpus not found at " << kCases;
  }
};

std::vector<fs::path> cases_with_prefix(char prefix) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(kCases)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 2 && name[0] == prefix && name[1] == '_') out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

const std::regex kPositioned(".* at line [0-9]+ column [0-9]+");

TEST_F(JsonConformance, AcceptsEveryValidCaseAndWritesItBackReadably) {
  auto cases = cases_with_prefix('y');
  ASSERT_FALSE(cases.empty()) << "no cases under " << kCases;
  for (const auto& path : cases) {
    auto read = parse(read_file(path));
    ASSERT_TRUE(read) << path.filename() << ": " << read.error().message();
    const std::string compact = to_text(*read);
    auto again = parse(compact);
    ASSERT_TRUE(again) << path.filename() << ": " << again.error().message();
    EXPECT_EQ(*again, *read) << path.filename() << " -> " << compact;
    EXPECT_EQ(to_text(*again), compact) << path.filename();
  }
}

TEST_F(JsonConformance, RejectsEveryInvalidCaseWithAPosition) {
  auto cases = cases_with_prefix('n');
  ASSERT_FALSE(cases.empty());
  for (const auto& path : cases) {
    auto read = parse(read_file(path));
    EXPECT_FALSE(read) << path.filename() << " accepted as " << to_text(*read);
    EXPECT_TRUE(std::regex_match(read.error().message(), kPositioned))
        << path.filename() << ": " << read.error().message();
  }
}

// Our decisions on the cases the standard leaves open: integers beyond 64 bits
// and exponents that underflow read as floats; exponents that overflow, lone
// surrogates, bytes that are not UTF-8, byte-order marks, UTF-16 and nesting
// deeper than the cap are refused.
TEST_F(JsonConformance, DecidesEveryImplementationDefinedCaseAsChosen) {
  const std::set<std::string> accepted = {"i_number_double_huge_neg_exp.json", "i_number_real_underflow.json",
                                          "i_number_too_big_neg_int.json", "i_number_too_big_pos_int.json",
                                          "i_number_very_big_negative_int.json"};
  auto cases = cases_with_prefix('i');
  ASSERT_FALSE(cases.empty());
  for (const auto& path : cases) {
    const std::string name = path.filename().string();
    auto read = parse(read_file(path));
    EXPECT_EQ(static_cast<bool>(read), accepted.count(name) == 1) << name << ": " << read.error().message();
    if (read) {
      auto again = parse(to_text(*read));
      ASSERT_TRUE(again) << name;
      EXPECT_EQ(*again, *read) << name;
    } else {
      EXPECT_TRUE(std::regex_match(read.error().message(), kPositioned)) << name << ": " << read.error().message();
    }
  }
}

}  // namespace
}  // namespace vyk::json
