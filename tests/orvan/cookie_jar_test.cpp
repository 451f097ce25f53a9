// The jar's bounds, its replacement and removal of cookies, and the
// sign-out generation that keeps late replies out.
#include "orvan/cookie_jar.hpp"

#include <gtest/gtest.h>

namespace vyk::orvan {
namespace {

const UrlParts kService{"http", "127.0.0.1", "/api/auth/me"};
constexpr std::int64_t kNow = 1'000'000;

std::string header(const CookieJar& jar) {
  return jar.header_for(kService, kNow);
}

TEST(CookieJar, ReplacesNamesakesAndRemovesExpiredOnes) {
  CookieJar jar;
  const auto generation = jar.generation();
  // Every keep here passes the current generation, so none is refused as late. A second
  // vyk_session replaces the first rather than adding to it.
  jar.keep("vyk_session=old; Path=/", kService, generation, kNow);
  jar.keep("theme=dark; Path=/", kService, generation, kNow);
  jar.keep("vyk_session=new; Path=/", kService, generation, kNow);
  EXPECT_EQ(header(jar), "theme=dark; vyk_session=new");
  // Max-Age=0 removes the cookie of that name.
  jar.keep("vyk_session=; Path=/; Max-Age=0", kService, generation, kNow);
  EXPECT_EQ(header(jar), "theme=dark");
  jar.keep("x=1; Domain=other.example", kService, generation, kNow);  // refused
  EXPECT_EQ(jar.cookies().size(), 1u);
}

TEST(CookieJar, AReplyToARequestSentBeforeAClearPutsNothingBack) {
  CookieJar jar;
  const auto before = jar.generation();
  jar.keep("vyk_session=a; Path=/", kService, before, kNow);
  // clear() empties the jar and moves the generation on. The keep below, tagged with the older
  // generation, is ignored, while one tagged with the current generation is stored.
  jar.clear();
  jar.keep("vyk_session=refreshed; Path=/", kService, before, kNow);
  EXPECT_EQ(header(jar), "");
  jar.keep("vyk_session=b; Path=/", kService, jar.generation(), kNow);
  EXPECT_EQ(header(jar), "vyk_session=b");
}

TEST(CookieJar, HoldsAtMostItsCountAndBytesDroppingTheOldestFirst) {
  CookieJar jar;
  // Adds 1000 distinct cookies directly. The jar stays at kMaxCookies by dropping the oldest, so
  // the newest, n999, is last and the earliest survivor is n900.
  for (int i = 0; i < 1000; ++i) jar.add({"127.0.0.1", false, "/", false, 0, "n" + std::to_string(i), "v"});
  auto kept = jar.cookies();
  ASSERT_EQ(kept.size(), CookieJar::kMaxCookies);
  EXPECT_EQ(kept.front().name, "n900");
  EXPECT_EQ(kept.back().name, "n999");

  jar.clear();
  // Each value leaves 8 bytes below kMaxCookieBytes, room for the names here, which run at most
  // five characters. The byte total, counted as name plus value, then forces older cookies out
  // while the newest, big99, stays.
  const std::string big(kMaxCookieBytes - 8, 'v');
  for (int i = 0; i < 100; ++i) jar.add({"127.0.0.1", false, "/", false, 0, "big" + std::to_string(i), big});
  std::size_t bytes = 0;
  for (const auto& cookie : jar.cookies()) bytes += cookie.name.size() + cookie.value.size();
  EXPECT_LE(bytes, CookieJar::kMaxBytes);
  EXPECT_EQ(jar.cookies().back().name, "big99");
}

}  // namespace
}  // namespace vyk::orvan
