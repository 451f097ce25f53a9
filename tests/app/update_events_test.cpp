// The period rule and the progress figures of the update events.
#include "app/update_events.hpp"

#include <gtest/gtest.h>

namespace vyk::app {
namespace {

TEST(UpdateEvents, PeriodRule) {
  // Every value that is not plain digits with an optional leading plus, or that lies below 30 or
  // beyond 2^64 − 1, falls back to 120; leading zeros and the largest 64-bit value are accepted as
  // they are.
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {std::nullopt, 120},
      {"", 120},
      {"+", 120},
      {"-5", 120},
      {" 60", 120},
      {"60s", 120},
      {"29", 120},
      {"0", 120},
      {"\xff", 120},
      {"18446744073709551616", 120},
      {"30", 30},
      {"+45", 45},
      {"3600", 3600},
      {"0000045", 45},
      {"18446744073709551615", 18446744073709551615u},
  };
  // The failure message names the input, with "(unset)" for the missing value.
  for (const auto& [value, period] : cases) EXPECT_EQ(update_period_secs(value), period) << value.value_or("(unset)");
}

TEST(UpdateEvents, ProgressCountsRunningTotalsOnlyWithAnAnnouncedSize) {
  DownloadProgress progress;
  // Each add grows the running total, and the percent is downloaded × 100 / total: here 40 × 100 /
  // 100 gives 40.
  EXPECT_EQ(progress.add(40, 100), R"({"downloaded":40,"percent":40,"total":100})");
  EXPECT_EQ(progress.add(40, 100), R"({"downloaded":80,"percent":80,"total":100})");
  EXPECT_EQ(progress.add(20, 100), R"({"downloaded":100,"percent":100,"total":100})");

  DownloadProgress unannounced;
  // Without a total no payload is made, yet the bytes still count.
  EXPECT_EQ(unannounced.add(40, std::nullopt), std::nullopt);
  EXPECT_EQ(unannounced.downloaded(), 40u);

  // A total of 0 divides by 1; a product beyond 2^64 − 1 saturates.
  EXPECT_EQ(progress_payload(3, 0), R"({"downloaded":3,"percent":300,"total":0})");
  // 1844674407370955161 × 100 saturates to 2^64 − 1, and dividing that by 1844674407370955161
  // gives 10.
  EXPECT_EQ(progress_payload(UINT64_MAX / 10, UINT64_MAX / 10),
            R"({"downloaded":1844674407370955161,"percent":10,"total":1844674407370955161})");
}

TEST(UpdateEvents, PayloadsKeepTheirMemberOrder) {
  // In each expected string the members stand in name order.
  EXPECT_EQ(found_payload("0.10.1", "0.11.0"), R"({"fromVersion":"0.10.1","version":"0.11.0"})");
  // The quotes in the error come out escaped.
  EXPECT_EQ(failed_payload("a \"quoted\" text"), R"({"error":"a \"quoted\" text"})");
}

}  // namespace
}  // namespace vyk::app
