/*
 * Carries the PDH interface over to the Windows PDH calls, passing query and counter handles as
 * opaque Handle values and statuses as unsigned numbers. A query is opened, given counters,
 * collected, read counter by counter, then closed.
 */
#include "platform/windows/win32/pdh_api.hpp"

#include <windows.h>

#include <pdh.h>

#include <vector>

namespace vyk::platform::win32 {
namespace {

PDH_HQUERY query_of(windows::PdhApi::Handle handle) {
  return reinterpret_cast<PDH_HQUERY>(handle);
}

}  // namespace

std::uint32_t Win32PdhApi::open_query(Handle* query) {
  PDH_HQUERY opened = nullptr;
  const PDH_STATUS status = ::PdhOpenQueryW(nullptr, 0, &opened);
  *query = reinterpret_cast<Handle>(opened);
  return static_cast<std::uint32_t>(status);
}

std::uint32_t Win32PdhApi::add_english_counter(Handle query, std::u16string_view path, Handle* counter) {
  // Each char16_t unit is widened to one wchar_t, which copies the UTF-16 path unchanged on
  // Windows.
  const std::wstring wide(path.begin(), path.end());
  PDH_HCOUNTER added = nullptr;
  const PDH_STATUS status = ::PdhAddEnglishCounterW(query_of(query), wide.c_str(), 0, &added);
  *counter = reinterpret_cast<Handle>(added);
  return static_cast<std::uint32_t>(status);
}

std::uint32_t Win32PdhApi::collect_query_data(Handle query) {
  return static_cast<std::uint32_t>(::PdhCollectQueryData(query_of(query)));
}

windows::PdhApi::FormattedArray Win32PdhApi::formatted_counter_array(Handle counter, std::uint32_t buffer_size) {
  FormattedArray answer;
  DWORD size = buffer_size;
  DWORD count = 0;
  // Doubles align the items, so the buffer is of 8-byte units.
  std::vector<std::uint64_t> buffer((buffer_size + 7) / 8);
  // The rounding up keeps every byte asked for, e.g. 20 bytes gives 3 units (24 bytes); a size of
  // 0 gives no buffer, and the null pointer asks PDH only for the size it needs.
  auto* items = buffer.empty() ? nullptr : reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buffer.data());
  const PDH_STATUS status =
      ::PdhGetFormattedCounterArrayW(reinterpret_cast<PDH_HCOUNTER>(counter), PDH_FMT_DOUBLE, &size, &count, items);
  answer.status = static_cast<std::uint32_t>(status);
  // The size PDH reports back is kept even on failure, so a buffer that was too small can be
  // retried at this size.
  answer.required_size = size;
  // Items are read only when the call succeeded into a real buffer.
  if (status != 0 || items == nullptr) return answer;
  for (DWORD i = 0; i < count; ++i) {
    windows::PdhCounterItem item;
    if (items[i].szName != nullptr) {
      for (const wchar_t* c = items[i].szName; *c != L'\0'; ++c) item.name.push_back(static_cast<char16_t>(*c));
    }
    item.status = items[i].FmtValue.CStatus;
    item.value = items[i].FmtValue.doubleValue;
    answer.items.push_back(std::move(item));
  }
  return answer;
}

void Win32PdhApi::close_query(Handle query) {
  ::PdhCloseQuery(query_of(query));
}

}  // namespace vyk::platform::win32
