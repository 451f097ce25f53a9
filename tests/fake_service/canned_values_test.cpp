// The stand-in service's demo answers stay inside the value sets of the
// records they carry, so what the page shows from them is what the real
// service could send: each answer is read with the program's own reader and
// every value with a fixed set is checked against it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_service/fake_orvan.hpp"
#include "json/record.hpp"
#include "records/news_records.hpp"
#include "records/referral_records.hpp"

namespace vyk::fake {
namespace {

const std::set<std::string> kReferredStatuses = {"pending", "earned", "paid", "void"};
const std::set<std::string> kNewsSources = {"patch", "agent", "blog"};

// The code points of a UTF-8 text, or nothing when it is not UTF-8.
std::optional<std::vector<std::uint32_t>> code_points(const std::string& text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(point);
    i += length;
  }
  return out;
}

// A badge's pictograph: empty, or symbols and emoji only (with their
// variation selector and joiner), never a word.
bool is_pictograph(const std::string& text) {
  const auto points = code_points(text);
  if (!points) return false;
  for (std::uint32_t point : *points) {
    const bool symbol = (point >= 0x2190 && point <= 0x2BFF) || (point >= 0x1F000 && point <= 0x1FAFF);
    const bool joiner = point == 0x200D || point == 0xFE0F;
    if (!symbol && !joiner) return false;
  }
  return true;
}

TEST(CannedValues, PictographRule) {
  struct Case {
    std::string text;
    bool pictograph;
  };
  for (const Case& c : std::initializer_list<Case>{{"", true},
                                                   {"🚀", true},
                                                   {"🛠️", true},
                                                   {"🧑‍🔧", true},
                                                   {"rocket", false},
                                                   {"ROCKET", false},
                                                   {"🚀x", false},
                                                   {"\xF0\x9F", false}}) {
    EXPECT_EQ(is_pictograph(c.text), c.pictograph) << c.text;
  }
}

class CannedValuesTest : public ::testing::Test {
 protected:
  CannedValuesTest() : client_("127.0.0.1", service_.port()) {
    const auto login = client_.Post(
        "/api/auth/login", std::string(R"({"email":")") + kDemoEmail + R"(","password":")" + kDemoPassword + R"("})",
        "application/json");
    EXPECT_TRUE(login && login->status == 200);
    if (login) {
      const std::string cookie = login->get_header_value("Set-Cookie");
      headers_.emplace("Cookie", cookie.substr(0, cookie.find(';')));
    }
  }

  std::string get(const std::string& path) {
    const auto reply = client_.Get(path, headers_);
    EXPECT_TRUE(reply && reply->status == 200) << path;
    return reply ? reply->body : std::string();
  }

  FakeOrvan service_;
  httplib::Client client_;
  httplib::Headers headers_;
};

TEST_F(CannedValuesTest, ReferredRigsCarryAKnownStatusAndAgreeWithIt) {
  const auto summary = json::from_json<records::VykZeltReferralSummary>(get("/api/vyk-zelt/referrals"));
  ASSERT_TRUE(summary) << summary.error().message();
  ASSERT_FALSE(summary->referred.empty());
  bool some_pending = false;
  for (const auto& rig : summary->referred) {
    SCOPED_TRACE(rig.referral_id);
    EXPECT_TRUE(kReferredStatuses.contains(rig.status)) << rig.status;
    EXPECT_GE(rig.progress, 0.0);
    EXPECT_LE(rig.progress, 1.0);
    EXPECT_DOUBLE_EQ(rig.progress, std::min(1.0, rig.earned_hours / rig.threshold_hours));
    if (rig.status == "pending") {
      some_pending = true;
      EXPECT_LT(rig.progress, 1.0);
      EXPECT_FALSE(rig.qualified_at.has_value());
    }
    if (rig.status == "paid") {
      EXPECT_TRUE(rig.paid_at.has_value());
    }
  }
  // The drawer's "clocking up hours" count has something to count.
  EXPECT_TRUE(some_pending);
}

TEST_F(CannedValuesTest, NewsItemsCarryAKnownSourceAndAPictograph) {
  const auto feed = json::from_json<records::NewsFeedResponse>(get("/api/vyk-zelt/news"));
  ASSERT_TRUE(feed) << feed.error().message();
  ASSERT_FALSE(feed->items.empty());
  for (const auto& item : feed->items) {
    SCOPED_TRACE(item.id);
    EXPECT_TRUE(kNewsSources.contains(item.source)) << item.source;
    EXPECT_FALSE(item.source_label.empty());
    EXPECT_TRUE(is_pictograph(item.source_icon)) << item.source_icon;
  }
}

}  // namespace
}  // namespace vyk::fake
