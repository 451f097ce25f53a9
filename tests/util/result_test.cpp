#include "util/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vyk {
namespace {

Result<std::string> text_or_failure(bool succeed) {
  if (!succeed) return fail("no text");
  return std::string("text");
}

TEST(Result, ValueAndErrorOfTheSameTypeStayApart) {
  auto good = text_or_failure(true);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, "text");
  auto bad = text_or_failure(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no text");
  EXPECT_EQ(bad.value_or("fallback"), "fallback");
}

TEST(Result, MoveOnlyValuesAndRicherErrors) {
  struct Refusal {
    int code;
  };
  Result<std::unique_ptr<int>, Refusal> made = std::make_unique<int>(7);
  ASSERT_TRUE(made.ok());
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 7);

  Result<std::unique_ptr<int>, Refusal> refused = Refusal{502};  // a plain error where it cannot be a value
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, 502);
}

TEST(Result, VoidResultIsSuccessUntilFailed) {
  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed = fail(std::string("disk full"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
}

}  // namespace
}  // namespace vyk
