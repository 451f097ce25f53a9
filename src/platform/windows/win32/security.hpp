// Access rules of the Win32 layer: the running user's identity, and the
// owner-only security that stands where Linux uses modes 0600 and 0700.
// Thread-safe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyk::platform::win32 {

// The running user's SID in its text form ("S-1-5-21-..."); nothing when
// the process token cannot be read.
std::optional<std::wstring> current_user_sid_text();

// Whether the process behind `process` (a handle with query access) runs
// as the same user as this one.
bool same_user_as_us(HANDLE process);

// The last part of the SID of the user running `process` (its relative id),
// the number the process list compares; nothing when unreadable.
std::optional<std::uint32_t> user_relative_id(HANDLE process);

// Whether `path` (itself, not what a link leads to) belongs to the running
// user, the administrators or the system, and grants no one else write
// access.
bool is_private_path(const std::wstring& path);

// Security attributes that give the running user full access and no one
// else any, inheriting nothing from the parent folder. `folder`: the rule is
// also inherited by what is created inside. Check `valid()`.
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(bool folder);
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return valid() ? &attributes_ : nullptr; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Replaces the access rules of the open file or folder `handle` (opened with
// WRITE_DAC) by owner-only ones. True on success.
bool make_owner_only(HANDLE handle, bool folder);

}  // namespace vyk::platform::win32
