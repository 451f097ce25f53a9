// Reading libcurl's cookie listing, choosing the cookies a URL gets, and
// replaying a stored Cookie header.
#include "orvan/cookie_rules.hpp"

#include <gtest/gtest.h>

namespace vyk::orvan {
namespace {

TEST(CookieListLine, ReadsNetscapeLinesWithHttpOnlyAndDomainForms) {
  auto cookie = parse_cookie_list_line("#HttpOnly_.example.com\tTRUE\t/api\tTRUE\t1700000000\tvyk_session\tabc=1");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->domain, "example.com");
  EXPECT_TRUE(cookie->include_subdomains);
  EXPECT_EQ(cookie->path, "/api");
  EXPECT_TRUE(cookie->secure);
  EXPECT_EQ(cookie->expires, 1700000000);
  EXPECT_EQ(cookie->name, "vyk_session");
  EXPECT_EQ(cookie->value, "abc=1");

  auto empty_value = parse_cookie_list_line("127.0.0.1\tFALSE\t/\tFALSE\t0\tn\t");
  ASSERT_TRUE(empty_value);
  EXPECT_EQ(empty_value->value, "");
  EXPECT_FALSE(parse_cookie_list_line("127.0.0.1\tFALSE\t/\tFALSE\tsoon\tn\tv"));
  EXPECT_FALSE(parse_cookie_list_line("not a cookie line"));
}

TEST(CookieHeader, FollowsHostPathSecureAndExpiry) {
  const std::int64_t now = 1'000'000;
  const std::vector<StoredCookie> jar = {
      {"127.0.0.1", false, "/", false, 0, "a", "1"},
      {"127.0.0.1", false, "/api", false, 0, "scoped", "2"},
      {"127.0.0.1", false, "/", true, 0, "secure", "3"},
      {"127.0.0.1", false, "/", false, now - 1, "expired", "4"},
      {"127.0.0.1", false, "/", false, now + 60, "later", "5"},
      {"example.com", true, "/", true, 0, "domain", "6"},
      {"api.example.com", false, "/", false, 0, "host", "7"},
  };
  struct Case {
    UrlParts url;
    std::string header;
  };
  const Case cases[] = {
      // Loopback counts as a secure context, like libcurl treats it.
      {{"http", "127.0.0.1", "/"}, "a=1; secure=3; later=5"},
      {{"http", "127.0.0.1", "/api/x"}, "a=1; scoped=2; secure=3; later=5"},
      {{"http", "127.0.0.1", "/apix"}, "a=1; secure=3; later=5"},
      {{"https", "api.example.com", "/"}, "domain=6; host=7"},
      {{"http", "api.example.com", "/"}, "host=7"},
      {{"https", "badexample.com", "/"}, ""},
      {{"http", "127.0.0.2", "/"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cookie_header(jar, c.url, now), c.header) << c.url.scheme << "://" << c.url.host << c.url.path;
  }
}

TEST(CookieHeader, OnlyPrintableAsciiIsKept) {
  EXPECT_TRUE(is_visible_ascii("a=1; b=two\tthree"));
  EXPECT_FALSE(is_visible_ascii("a=caf\xC3\xA9"));
  EXPECT_FALSE(is_visible_ascii("a=1\x7F"));
}

TEST(ReplayCookies, SplitsTrimsAndSkipsWhatIsNotACookie) {
  struct Case {
    std::string text;
    std::vector<CookiePair> cookies;
  };
  const Case cases[] = {
      {"vyk_session=abc; theme=dark", {{"vyk_session", "abc"}, {"theme", "dark"}}},
      {" a = 1 ;b=2;", {{"a", "1"}, {"b", "2"}}},
      {";; ;", {}},
      {"k=v=w", {{"k", "v=w"}}},
      {"=v; noequals; #c=1; ok=1", {{"ok", "1"}}},
      {"tab=a\tb; cr=a\rb; lf=x\ny; fine=", {{"fine", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(replay_cookies(c.text), c.cookies) << c.text;
  EXPECT_EQ(host_only_cookie_line("127.0.0.1", {"n", "v"}), "127.0.0.1\tFALSE\t/\tFALSE\t0\tn\tv");
}

}  // namespace
}  // namespace vyk::orvan
