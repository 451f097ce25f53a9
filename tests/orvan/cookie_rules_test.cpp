// Reading a Set-Cookie header, choosing the cookies a URL gets, and
// replaying a stored Cookie header.
#include "orvan/cookie_rules.hpp"

#include <gtest/gtest.h>

namespace vyk::orvan {
namespace {

// Each header is parsed at a fixed now, and every stored field is compared; nullopt means the
// header must be refused. The default path is the request path up to its last slash, so
// "/v1/auth/me" gives "/v1/auth". A Domain attribute loses its leading dot, is lowercased and sets
// include_subdomains. Max-Age wins over Expires and gives now + 60. Max-Age=0 stores 1, which is
// already past, while 0 means no expiry. A lone Expires becomes Unix seconds. The value keeps any
// later '='. A value that alone fills kMaxCookieBytes is refused.
TEST(SetCookie, ReadsAttributesAndRefusesWhatTheHostMayNotSet) {
  const std::int64_t now = 1'000'000;
  const UrlParts api{"https", "api.example.com", "/v1/auth/me"};
  const UrlParts loopback{"http", "127.0.0.1", "/api/auth/login"};
  struct Case {
    std::string header;
    UrlParts url;
    std::optional<StoredCookie> cookie;
  };
  const Case cases[] = {
      {"vyk_session=abc=1; Path=/; HttpOnly", api,
       StoredCookie{"api.example.com", false, "/", false, 0, "vyk_session", "abc=1"}},
      {" a = 1 ", api, StoredCookie{"api.example.com", false, "/v1/auth", false, 0, "a", "1"}},
      {"d=1; Domain=.Example.com; Secure", api, StoredCookie{"example.com", true, "/v1/auth", true, 0, "d", "1"}},
      {"m=1; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", api,
       StoredCookie{"api.example.com", false, "/v1/auth", false, now + 60, "m", "1"}},
      {"e=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", api,
       StoredCookie{"api.example.com", false, "/v1/auth", false, 1623233894, "e", "1"}},
      {"gone=; Max-Age=0", api, StoredCookie{"api.example.com", false, "/v1/auth", false, 1, "gone", ""}},
      // Loopback counts as a secure context over plain http, as libcurl has it.
      {"vyk_session=t; Secure; Path=/", loopback, StoredCookie{"127.0.0.1", false, "/", true, 0, "vyk_session", "t"}},
      {"s=1; Secure", UrlParts{"http", "api.example.com", "/"}, std::nullopt},
      {"x=1; Domain=other.example", api, std::nullopt},
      {"x=1; Domain=0.0.1", loopback, std::nullopt},
      {"noequals", api, std::nullopt},
      {"=v", api, std::nullopt},
      {"c=a\x01b", api, std::nullopt},
      {"big=" + std::string(kMaxCookieBytes, 'x'), api, std::nullopt},
  };
  // ASSERT ends the test on a presence mismatch, so c.cookie is never dereferenced while empty.
  for (const auto& c : cases) {
    auto cookie = parse_set_cookie(c.header, c.url, now);
    ASSERT_EQ(cookie.has_value(), c.cookie.has_value()) << c.header;
    if (!cookie) continue;
    EXPECT_EQ(cookie->domain, c.cookie->domain) << c.header;
    EXPECT_EQ(cookie->include_subdomains, c.cookie->include_subdomains) << c.header;
    EXPECT_EQ(cookie->path, c.cookie->path) << c.header;
    EXPECT_EQ(cookie->secure, c.cookie->secure) << c.header;
    EXPECT_EQ(cookie->expires, c.cookie->expires) << c.header;
    EXPECT_EQ(cookie->name, c.cookie->name) << c.header;
    EXPECT_EQ(cookie->value, c.cookie->value) << c.header;
  }
}

// The jar is matched against each URL at now. A host-only entry needs the exact host, while an
// include_subdomains entry matches its domain and any subdomain but not "badexample.com". A stored
// path matches only whole segments, so "/api" covers "/api/x" but not "/apix". Secure entries need
// https or loopback. An expiry before now drops the cookie, and an expiry of 0 is never dropped.
// Matches keep jar order, joined by "; ", and no match gives "".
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
  // On plain http at api.example.com, "domain=6" is left out only because it is secure. "host=7"
  // still goes out because it sits on the exact host.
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

// Tab passes along with printable ASCII. DEL (0x7F) and every byte of 0x80 and above fail.
TEST(CookieHeader, OnlyPrintableAsciiIsKept) {
  EXPECT_TRUE(is_visible_ascii("a=1; b=two\tthree"));
  EXPECT_FALSE(is_visible_ascii("a=caf\xC3\xA9"));
  EXPECT_FALSE(is_visible_ascii("a=1\x7F"));
}

// The header is split on ';' and each name and value is trimmed. A value keeps everything after
// the first '='. An empty value is kept. A piece is skipped when it is empty, has no '=', has an
// empty name, has a name with '#', or holds a tab, CR or LF.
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
  // With a limit of 2, "a=3" replaces "a=1" and "c=4" is the last new name, so "b" falls off the
  // front.
  for (const auto& c : cases) EXPECT_EQ(replay_cookies(c.text), c.cookies) << c.text;
  // A name that repeats keeps its last value; past the limit, the last names.
  EXPECT_EQ(replay_cookies("a=1; b=2; a=3; c=4", 2), (std::vector<CookiePair>{{"a", "3"}, {"c", "4"}}));
}

}  // namespace
}  // namespace vyk::orvan
