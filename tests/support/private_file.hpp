// Whether a stored file or folder is the user's alone, as the system says it:
// on POSIX mode 0600 for a file and 0700 for a folder; on
// Windows a protected access list (nothing inherited) whose every entry
// grants to the user the tests run as.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>

#include <vector>
#else
#include <sys/stat.h>
#endif

namespace vyk::testing {

#ifdef _WIN32

inline ::testing::AssertionResult only_owner_may_access(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << path << ": its access list cannot be read";
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);

  std::vector<BYTE> user;
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    ::CloseHandle(token);
  }

  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (user.empty()) {
    result = ::testing::AssertionFailure() << "the test's own user cannot be read";
  } else if (dacl == nullptr) {
    result = ::testing::AssertionFailure() << path << " has no access list: everyone may use it";
  } else if ((control & SE_DACL_PROTECTED) == 0) {
    result = ::testing::AssertionFailure() << path << " inherits entries from its folder";
  } else {
    const PSID own = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* entry = nullptr;
      if (!::GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
          !::EqualSid(const_cast<DWORD*>(&allowed->SidStart), own)) {  // NOLINT: the SID starts at SidStart
        result = ::testing::AssertionFailure() << path << ": entry " << i << " grants to someone else";
        break;
      }
    }
  }
  ::LocalFree(descriptor);
  return result;
}

#else

inline ::testing::AssertionResult only_owner_may_access(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ::testing::AssertionFailure() << path << " cannot be read";
  const unsigned mode = info.st_mode & 0777;
  const unsigned expected = S_ISDIR(info.st_mode) ? 0700 : 0600;
  if (mode != expected) {
    return ::testing::AssertionFailure() << path << " has mode 0" << std::oct << mode << ", not 0" << expected;
  }
  return ::testing::AssertionSuccess();
}

#endif

}  // namespace vyk::testing
