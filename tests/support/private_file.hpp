// Whether a stored file or folder is the user's alone, as the system says it:
// on POSIX mode 0600 for a file and 0700 for a folder; on
// Windows a protected access list (nothing inherited) whose every entry
// grants to the user the tests run as, the system or the administrators.
// wine keeps no access list of a file: it shows one made from the file's
// mode bits, never protected, with entries for the user and the system and
// none for the administrators, so there the check is that no one else is
// granted anything. Also the opposite: a file or folder that others may
// write to.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <ostream>
#include <vector>

#include "support/under_wine.hpp"
#else
#include <sys/stat.h>
#endif

namespace vyk::testing {

#ifdef _WIN32

// One entry of an access list: its kind (ACCESS_ALLOWED_ACE_TYPE, ...), its
// inheritance flags, the rights and to whom: "user" (the test's own),
// "system", "administrators", or the SID's text.
struct AccessEntry {
  BYTE type = 0;
  BYTE flags = 0;
  ACCESS_MASK rights = 0;
  std::string who;
  bool operator==(const AccessEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const AccessEntry& entry) {
  return out << "{type " << int(entry.type) << ", flags 0x" << std::hex << int(entry.flags) << ", rights 0x"
             << entry.rights << std::dec << ", " << entry.who << "}";
}

// The test's own user, as the process token names it; empty when unreadable.
inline std::vector<BYTE> test_user() {
  std::vector<BYTE> user;
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    ::CloseHandle(token);
  }
  return user;
}

// The access list of `descriptor` in order; nothing when it has none.
inline std::optional<std::vector<AccessEntry>> access_entries(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr) {
    return std::nullopt;
  }
  std::vector<BYTE> user = test_user();
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return std::nullopt;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    AccessEntry entry{header->AceType, header->AceFlags};
    // Allowed and denied entries share one layout: mask, then the SID.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      PSID sid = const_cast<DWORD*>(&allowed->SidStart);  // NOLINT: the SID starts at SidStart
      entry.rights = allowed->Mask;
      if (!user.empty() && ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) {
        entry.who = "user";
      } else if (::IsWellKnownSid(sid, WinLocalSystemSid)) {
        entry.who = "system";
      } else if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
        entry.who = "administrators";
      } else {
        wchar_t* text = nullptr;
        ::ConvertSidToStringSidW(sid, &text);
        const std::wstring wide = text == nullptr ? L"?" : text;
        ::LocalFree(text);
        entry.who = std::string(wide.begin(), wide.end());
      }
    }
    entries.push_back(entry);
  }
  return entries;
}

inline bool is_protected(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  return ::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
}

// The security descriptor of `path` with its access list, freed at scope end.
struct StoredSecurity {
  explicit StoredSecurity(const std::filesystem::path& path) {
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
      descriptor = nullptr;
    }
  }
  ~StoredSecurity() { ::LocalFree(descriptor); }
  StoredSecurity(const StoredSecurity&) = delete;
  StoredSecurity& operator=(const StoredSecurity&) = delete;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

inline ::testing::AssertionResult only_owner_may_access(const std::filesystem::path& path) {
  const StoredSecurity stored(path);
  if (stored.descriptor == nullptr) return ::testing::AssertionFailure() << path << ": its access list cannot be read";
  if (test_user().empty()) return ::testing::AssertionFailure() << "the test's own user cannot be read";
  const auto entries = access_entries(stored.descriptor);
  if (!entries) return ::testing::AssertionFailure() << path << " has no access list: everyone may use it";
  if (!is_protected(stored.descriptor) && !under_wine()) {
    return ::testing::AssertionFailure() << path << " inherits entries from its folder";
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const AccessEntry& entry = (*entries)[i];
    if (entry.type == ACCESS_DENIED_ACE_TYPE) continue;
    const bool admitted = entry.who == "user" || entry.who == "system" || entry.who == "administrators";
    if (entry.type != ACCESS_ALLOWED_ACE_TYPE || !admitted) {
      return ::testing::AssertionFailure() << path << ": entry " << i << " grants to someone else: " << entry;
    }
  }
  return ::testing::AssertionSuccess();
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
