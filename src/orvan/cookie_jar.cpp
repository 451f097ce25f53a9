/*
 * Keeps the cookies in a vector ordered by when each was last stored, with bytes_ holding their
 * summed weight. Every public method takes the one mutex, and store does the replace, expiry and
 * eviction work under it. A caller reads generation() before sending and hands it to keep with the
 * reply.
 */
#include "orvan/cookie_jar.hpp"

#include <algorithm>

namespace vyk::orvan {
namespace {

std::size_t weight(const StoredCookie& cookie) {
  return cookie.name.size() + cookie.value.size();
}

}  // namespace

std::uint64_t CookieJar::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::string CookieJar::header_for(const UrlParts& url, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  return cookie_header(cookies_, url, now);
}

void CookieJar::keep(std::string_view set_cookie, const UrlParts& url, std::uint64_t generation, std::int64_t now) {
  // Parsing happens before the lock is taken, so a slow or refused header holds up no other
  // thread.
  auto cookie = parse_set_cookie(set_cookie, url, now);
  if (!cookie) return;
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;  // signed out since the request went out
  store(std::move(*cookie), now);
}

void CookieJar::add(StoredCookie cookie) {
  std::lock_guard lock(mutex_);
  // With now at 0, only a cookie whose expires is negative counts as expired; any positive expiry
  // is kept.
  store(std::move(cookie), 0);
}

std::vector<StoredCookie> CookieJar::cookies() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

void CookieJar::clear() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
  bytes_ = 0;
  ++generation_;
}

void CookieJar::store(StoredCookie cookie, std::int64_t now) {
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const StoredCookie& kept) {
    return kept.name == cookie.name && kept.domain == cookie.domain && kept.path == cookie.path;
  });
  if (same != cookies_.end()) {
    bytes_ -= weight(*same);
    cookies_.erase(same);
  }
  if (cookie.expires != 0 && cookie.expires <= now) return;  // it only removed its namesake
  bytes_ += weight(cookie);
  cookies_.push_back(std::move(cookie));
  // The bounds: the cookies set longest ago go first.
  std::size_t drop = 0;
  // Example: with 100 cookies kept, storing a 101st new one gives drop 1 and the front entry goes;
  // a replaced cookie was re-appended at the back, so it counts as newest.
  while (cookies_.size() - drop > kMaxCookies || bytes_ > kMaxBytes) {
    bytes_ -= weight(cookies_[drop]);
    ++drop;
  }
  cookies_.erase(cookies_.begin(), cookies_.begin() + static_cast<std::ptrdiff_t>(drop));
}

}  // namespace vyk::orvan
