// The heartbeat's own HTTP client on libcurl: no cookie store, no user
// agent, no redirect followed (the key header must never reach another
// host), a total deadline per request. Only absolute http and https URLs are
// sent; a header value with a control character is a send error. The reply's
// head is awaited and its body never read. One request at a time; the
// client may move between threads.
#pragma once

#include <chrono>
#include <memory>

#include "orvan/heartbeat_send.hpp"

namespace vyk::orvan {

inline constexpr std::chrono::milliseconds kHeartbeatDeadline{30'000};

class CurlPlainHttp final : public PlainHttp {
 public:
  // Throws std::runtime_error when libcurl cannot make a handle.
  explicit CurlPlainHttp(std::chrono::milliseconds deadline = kHeartbeatDeadline);
  ~CurlPlainHttp() override;
  CurlPlainHttp(const CurlPlainHttp&) = delete;
  CurlPlainHttp& operator=(const CurlPlainHttp&) = delete;

  PlainReply post(const PlainRequest& request) override;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::chrono::milliseconds deadline_;
};

// True when `value` may be sent as a header value: no byte below 0x20 other
// than tab, and no 0x7F. Pure.
bool is_sendable_header_value(std::string_view value);

}  // namespace vyk::orvan
