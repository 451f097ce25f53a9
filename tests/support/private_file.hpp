// Whether a stored file or folder is the user's alone, as the system says it:
// on POSIX mode 0600 for a file and 0700 for a folder; on
// Windows a protected access list (nothing inherited) whose every entry
// grants to the user the tests run as. wine keeps no access list of a file:
// it shows one made from the file's mode bits, never protected and always
// with an entry for the system, so there the check is that no one but the
// user and the system is granted anything. Also the opposite: a file or
// folder that others may write to.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "support/under_wine.hpp"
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
  } else if ((control & SE_DACL_PROTECTED) == 0 && !under_wine()) {
    result = ::testing::AssertionFailure() << path << " inherits entries from its folder";
  } else {
    const PSID own = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* entry = nullptr;
      if (!::GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      PSID granted = const_cast<DWORD*>(&allowed->SidStart);  // NOLINT: the SID starts at SidStart
      if (under_wine() && header->AceType == ACCESS_ALLOWED_ACE_TYPE && ::IsWellKnownSid(granted, WinLocalSystemSid)) {
        continue;
      }
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || !::EqualSid(granted, own)) {
        wchar_t* text = nullptr;
        ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr);
        std::wstring list = text == nullptr ? L"?" : text;
        ::LocalFree(text);
        result = ::testing::AssertionFailure() << path << ": entry " << i << " grants to someone else ("
                                               << std::string(list.begin(), list.end()) << ")";
        break;
      }
    }
  }
  ::LocalFree(descriptor);
  return result;
}

// Lets everyone write to `path`, or takes that right back: on Windows an
// entry for everyone with write access, on POSIX the others' write bit.
inline void let_others_write(const std::filesystem::path& path, bool allowed) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  std::vector<BYTE> everyone(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(everyone.size());
  ::CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &size);
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = FILE_GENERIC_WRITE;
  access.grfAccessMode = allowed ? GRANT_ACCESS : REVOKE_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone.data());
  PACL changed = nullptr;
  DWORD result = ::SetEntriesInAclW(1, &access, dacl, &changed);
  if (result == ERROR_SUCCESS) {
    result = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, changed, nullptr);
    ::LocalFree(changed);
  }
  ::LocalFree(descriptor);
  EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS)) << path;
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

inline void let_others_write(const std::filesystem::path& path, bool allowed) {
  std::filesystem::permissions(path, std::filesystem::perms::others_write,
                               allowed ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove);
}

#endif

}  // namespace vyk::testing
