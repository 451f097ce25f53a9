#include "system/refreshed_value.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

// Answers the scripted results in order; an empty entry throws.
struct ScriptedIntQuery {
  std::deque<std::optional<std::optional<int>>> results;
  std::optional<int> operator()() {
    auto next = results.front();
    results.pop_front();
    if (!next) throw std::runtime_error("query failed");
    return *next;
  }
};

TEST(RefreshedValue, FirstQueryKeepsAnOldValueThenEveryTurnStoresWhatItFinds) {
  CachedValue<int> cache;
  cache.set(7);
  platform::ManualClock clock;
  ScriptedIntQuery query{
      {std::optional<int>(), 5, std::optional<int>(), std::optional<int>(), 9, std::optional<int>()}};
  std::vector<unsigned> misses_seen;
  std::vector<std::optional<int>> primed;
  Refresher<int> refresher(cache,
                           RefreshPlan<int>{std::ref(query),
                                            [&](unsigned misses) {
                                              misses_seen.push_back(misses);
                                              return std::chrono::milliseconds(1s) * (misses + 1);
                                            },
                                            [&](const std::optional<int>& first) { primed.push_back(first); }},
                           clock);

  refresher.prime();
  EXPECT_EQ(cache.get(), 7) << "a first query that finds nothing leaves the cache as it is";
  EXPECT_EQ(primed, (std::vector<std::optional<int>>{std::nullopt}));

  const std::vector<std::optional<int>> stored_after_each_turn = {5, std::nullopt, std::nullopt, 9, std::nullopt};
  for (const auto& expected : stored_after_each_turn) {
    refresher.step();
    EXPECT_EQ(cache.get(), expected);
  }
  EXPECT_EQ(misses_seen, (std::vector<unsigned>{0, 0, 1, 2, 0}))
      << "a value resets the count; the first query's miss does not count";
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{1s, 1s, 2s, 3s, 1s}));
  EXPECT_EQ(primed.size(), 1u);
}

TEST(RefreshedValue, AThrowingQueryLeavesTheValueAndTheCount) {
  CachedValue<int> cache;
  platform::ManualClock clock;
  ScriptedIntQuery query{{std::optional<int>(), std::nullopt, std::optional<int>()}};
  std::vector<unsigned> misses_seen;
  Refresher<int> refresher(cache,
                           RefreshPlan<int>{std::ref(query),
                                            [&](unsigned misses) {
                                              misses_seen.push_back(misses);
                                              return std::chrono::milliseconds(1s);
                                            },
                                            {}},
                           clock);
  refresher.prime();
  cache.set(3);
  EXPECT_THROW(refresher.step(), std::runtime_error);
  EXPECT_EQ(cache.get(), 3);
  refresher.step();
  EXPECT_EQ(misses_seen, (std::vector<unsigned>{0, 0}));
  EXPECT_EQ(clock.sleeps().size(), 2u) << "the failed turn waited before its query";
}

}  // namespace
}  // namespace vyk::system
