// Character sets on Windows: the IANA name mapped to its code page and
// converted through UTF-16. Bytes a code page cannot map become U+FFFD.
#include "platform/charset.hpp"

#include <windows.h>

#include <array>
#include <climits>
#include <utility>

#include "platform/windows/win32/wide.hpp"
#include "text/ascii_case.hpp"

namespace vyk::platform {
namespace {

constexpr std::array<std::pair<std::string_view, UINT>, 36> kCodePages{{
    {"us-ascii", 20127},     {"ascii", 20127},       {"iso-8859-1", 28591},
    {"latin1", 28591},       {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},   {"iso-8859-5", 28595},  {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},   {"iso-8859-8", 28598},  {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},  {"iso-8859-15", 28605}, {"windows-1250", 1250},
    {"windows-1251", 1251},  {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254},  {"windows-1255", 1255}, {"windows-1256", 1256},
    {"windows-1257", 1257},  {"windows-1258", 1258}, {"koi8-r", 20866},
    {"koi8-u", 21866},       {"shift_jis", 932},     {"euc-jp", 20932},
    {"iso-2022-jp", 50220},  {"gb2312", 936},        {"gbk", 936},
    {"gb18030", 54936},      {"big5", 950},          {"euc-kr", 51949},
    {"ks_c_5601-1987", 949}, {"ibm437", 437},        {"ibm850", 850},
}};

std::optional<UINT> code_page(const std::string& charset) {
  const std::string name = text::ascii_lower(charset);
  for (const auto& [known, page] : kCodePages) {
    if (known == name) return page;
  }
  return std::nullopt;
}

// One code page's bytes as UTF-16; 0 characters means they do not convert.
std::wstring to_utf16(UINT page, std::string_view bytes, DWORD flags) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int length = static_cast<int>(bytes.size());
  const int needed = ::MultiByteToWideChar(page, flags, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(page, flags, bytes.data(), length, wide.data(), needed);
  return wide;
}

}  // namespace

std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  const auto page = code_page(charset);
  if (!page || !::IsValidCodePage(*page)) return std::nullopt;
  // Without MB_ERR_INVALID_CHARS Windows puts U+FFFD (or the code page's
  // default character) where bytes do not map.
  return win32::narrow(to_utf16(*page, bytes, 0));
}

}  // namespace vyk::platform
