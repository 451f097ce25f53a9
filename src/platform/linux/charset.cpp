/*
 * Converts bytes in a named charset to UTF-8 with iconv, putting U+FFFD in place of each byte that
 * cannot be converted.
 */
#include "platform/charset.hpp"

#include <errno.h>
#include <iconv.h>

#include <memory>

namespace vyk::platform {

std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  // An unknown charset name gives nothing.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, ::iconv_close);
  std::string out;
  // The input is copied because iconv advances a non-const char pointer.
  std::string input(bytes);
  char* in = input.data();
  std::size_t in_left = input.size();
  char buffer[4096];
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    std::size_t done = ::iconv(cd, &in, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (done != static_cast<std::size_t>(-1)) continue;
    // E2BIG only means the buffer filled; its output was already appended, so the loop runs again.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut at the end): replace one byte.
    out += "\xEF\xBF\xBD";
    ++in;
    --in_left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace vyk::platform
