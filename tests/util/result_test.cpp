#include "util/result.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace vyk {
namespace {

// An error text never becomes a value, nor a value an error: an error is
// made only as an Error, and a text reaches a value of another kind (a bool,
// a number) by no conversion.
static_assert(!std::is_convertible_v<std::string, Error>);
static_assert(!std::is_convertible_v<const char*, Error>);
static_assert(!std::is_convertible_v<Error, std::string>);
static_assert(!std::is_constructible_v<std::string, Error>);
static_assert(!std::is_convertible_v<const char*, Result<bool>>);
static_assert(!std::is_convertible_v<std::string, Result<bool>>);
static_assert(!std::is_convertible_v<std::string_view, Result<bool>>);
static_assert(!std::is_convertible_v<std::string, Result<int>>);
static_assert(!std::is_convertible_v<std::string, Result<void>>);
static_assert(!std::is_convertible_v<const char*, Result<void>>);
static_assert(!std::is_convertible_v<std::string, Result<std::unique_ptr<int>>>);
static_assert(std::is_convertible_v<Error, Result<bool>>);
static_assert(std::is_convertible_v<Error, Result<void>>);
// A text is a value only where the value is a text.
static_assert(std::is_convertible_v<std::string, Result<std::string>>);
static_assert(std::is_convertible_v<const char*, Result<std::filesystem::path>>);

Result<std::string> text_or_failure(bool succeed) {
  if (!succeed) return Error("no text");
  return std::string("text");
}

// A check that answers false as a value, or fails with a reason.
Result<bool> is_even(int number) {
  if (number < 0) return Error("negative");
  return number % 2 == 0;
}

TEST(Result, ValueAndErrorOfTheSameTypeStayApart) {
  auto good = text_or_failure(true);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, "text");
  auto bad = text_or_failure(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no text");
  EXPECT_EQ(bad.value_or("fallback"), "fallback");

  // A text result made from an error text is a success holding that text.
  Result<std::string> value = std::string("no text");
  EXPECT_TRUE(value.ok());
}

TEST(Result, AFalseValueIsNotAFailure) {
  const struct {
    int number;
    std::optional<bool> value;
    std::optional<std::string> error;
  } cases[] = {{2, true, std::nullopt}, {3, false, std::nullopt}, {-1, std::nullopt, "negative"}};
  for (const auto& c : cases) {
    const auto even = is_even(c.number);
    ASSERT_EQ(even.ok(), c.value.has_value()) << c.number;
    if (even) {
      EXPECT_EQ(*even, *c.value) << c.number;
    } else {
      EXPECT_EQ(even.error().message(), *c.error) << c.number;
    }
  }
}

TEST(Result, MoveOnlyValuesAndRicherErrors) {
  struct Refusal {
    int code;
  };
  Result<std::unique_ptr<int>, Refusal> made = std::make_unique<int>(7);
  ASSERT_TRUE(made.ok());
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 7);

  Result<std::unique_ptr<int>, Refusal> refused = Refusal{502};
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, 502);
}

TEST(Result, VoidResultIsSuccessUntilFailed) {
  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed = Error(std::string("disk full"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error("disk full"));
}

}  // namespace
}  // namespace vyk
