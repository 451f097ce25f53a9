// Whether the tests run under wine, which lacks a few Windows facilities;
// tests skip those by name there and only there.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace vyk::testing {

inline bool under_wine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace vyk::testing
