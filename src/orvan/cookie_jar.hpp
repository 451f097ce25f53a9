// The program's one cookie jar: the cookies the web service sets, sent back
// with the requests that take the jar. It holds at most kMaxCookies cookies
// and kMaxBytes of names and values; past either, the cookies set longest
// ago go first.
//
// Sign-out wins over replies in flight: `clear` starts a new generation,
// and a reply to a request sent before it can no longer put a cookie back.
//
// Thread-safe: one lock, held only while the list is read or changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvan/cookie_rules.hpp"

namespace vyk::orvan {

class CookieJar {
 public:
  static constexpr std::size_t kMaxCookies = 100;
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  // The generation a request starts in; `clear` ends it.
  std::uint64_t generation() const;

  // The Cookie header for a request to `url` at Unix time `now`; empty when
  // no cookie applies.
  std::string header_for(const UrlParts& url, std::int64_t now) const;

  // Keeps the cookie of one Set-Cookie header of a reply from `url`, unless
  // the jar was cleared since `generation` or the cookie is refused. An
  // expired cookie removes its namesake.
  void keep(std::string_view set_cookie, const UrlParts& url, std::uint64_t generation, std::int64_t now);

  // Adds (or replaces) one cookie.
  void add(StoredCookie cookie);

  // Every cookie, set longest ago first.
  std::vector<StoredCookie> cookies() const;

  // Forgets every cookie and starts a new generation.
  void clear();

 private:
  void store(StoredCookie cookie, std::int64_t now);

  mutable std::mutex mutex_;
  std::vector<StoredCookie> cookies_;
  std::size_t bytes_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace vyk::orvan
