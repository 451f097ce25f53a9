// The PDH calls behind the GPU engine counters. Thread-safe as PDH is.
#pragma once

#include "platform/windows/pdh_engine_counters.hpp"

namespace vyk::platform::win32 {

class Win32PdhApi final : public windows::PdhApi {
 public:
  std::uint32_t open_query(Handle* query) override;
  std::uint32_t add_english_counter(Handle query, std::u16string_view path, Handle* counter) override;
  std::uint32_t collect_query_data(Handle query) override;
  FormattedArray formatted_counter_array(Handle counter, std::uint32_t buffer_size) override;
  void close_query(Handle query) override;
};

}  // namespace vyk::platform::win32
