// Text in a named character set converted to UTF-8. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyk::platform {

// `bytes` in the character set `charset` (an IANA name such as
// "iso-8859-1", any case) as UTF-8, each byte that cannot be converted
// replaced by U+FFFD. Nothing when the system does not know the charset.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset);

}  // namespace vyk::platform
