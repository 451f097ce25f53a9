/*
 * Exercises the refresh plan that keeps a cached value current. A plan has a query, a function
 * that maps the count of consecutive misses to the next pause, and a hook given the first result.
 * The driver runs the first query on start and one more per step. The tests check what each turn
 * stores, how misses are counted, and the pauses that follow.
 */
#include "system/refreshed_value.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "support/refresh_driver.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

// Answers the scripted results in order; an empty entry throws.
struct ScriptedIntQuery {
  // The outer optional says whether the call answers or throws, and the inner one is the answer,
  // where empty means nothing was found.
  std::deque<std::optional<std::optional<int>>> results;
  std::optional<int> operator()() {
    // Reading front() on an empty deque is undefined, so every script must hold one entry per
    // query the test makes.
    auto next = results.front();
    results.pop_front();
    if (!next) throw std::runtime_error("query failed");
    return *next;
  }
};

TEST(RefreshedValue, FirstQueryKeepsAnOldValueThenEveryTurnStoresWhatItFinds) {
  CachedValue<int> cache;
  cache.set(7);
  ScriptedIntQuery query{
      {std::optional<int>(), 5, std::optional<int>(), std::optional<int>(), 9, std::optional<int>()}};
  std::vector<unsigned> misses_seen;
  std::vector<std::optional<int>> primed;
  vyk::testing::RefreshDriver<int> refresher(
      cache, RefreshPlan<int>{std::ref(query),
                              [&](unsigned misses) {
                                misses_seen.push_back(misses);
                                // The pause grows by one second per consecutive miss, so 0 misses
                                // give 1 s and 2 misses give 3 s.
                                return std::chrono::milliseconds(1s) * (misses + 1);
                              },
                              [&](const std::optional<int>& first) { primed.push_back(first); }});

  refresher.start();
  EXPECT_EQ(cache.get(), 7) << "a first query that finds nothing leaves the cache as it is";
  EXPECT_EQ(primed, (std::vector<std::optional<int>>{std::nullopt}));

  // Unlike the first query, a later one that finds nothing clears the cache instead of keeping the
  // old value.
  const std::vector<std::optional<int>> stored_after_each_turn = {5, std::nullopt, std::nullopt, 9, std::nullopt};
  for (const auto& expected : stored_after_each_turn) {
    refresher.step();
    EXPECT_EQ(cache.get(), expected);
  }
  // The pause function runs after every query, start included. The counts are 0 after the first
  // miss, 0 after 5, 1 and 2 after the two misses, 0 after 9, and 1 after the final miss.
  EXPECT_EQ(misses_seen, (std::vector<unsigned>{0, 0, 1, 2, 0, 1}))
      << "a value resets the count; the first query's miss does not count";
  // Each pause is one second more than the miss count seen above it.
  EXPECT_EQ(refresher.pauses(), (std::vector<std::chrono::nanoseconds>{1s, 1s, 2s, 3s, 1s, 2s}));
  // The hook is called only for the first query, never on later steps.
  EXPECT_EQ(primed.size(), 1u);
}

// A query that throws gives no reading: the value is cleared, the miss
// counted, and the schedule goes on.
TEST(RefreshedValue, AThrowingQueryGivesNoReadingAndTheScheduleGoesOn) {
  CachedValue<int> cache;
  // std::nullopt empties the outer optional, so the second call throws.
  ScriptedIntQuery query{{std::optional<int>(4), std::nullopt, std::optional<int>(6)}};
  std::vector<unsigned> misses_seen;
  vyk::testing::RefreshDriver<int> refresher(cache, RefreshPlan<int>{std::ref(query),
                                                                     [&](unsigned misses) {
                                                                       misses_seen.push_back(misses);
                                                                       return std::chrono::milliseconds(1s);
                                                                     },
                                                                     {}});
  refresher.start();
  EXPECT_EQ(cache.get(), 4);
  refresher.step();
  EXPECT_EQ(cache.get(), std::nullopt);
  refresher.step();
  EXPECT_EQ(cache.get(), 6);
  // The throw counts as one miss, and the 6 that follows resets the count to 0.
  EXPECT_EQ(misses_seen, (std::vector<unsigned>{0, 1, 0}));
}

}  // namespace
}  // namespace vyk::system
