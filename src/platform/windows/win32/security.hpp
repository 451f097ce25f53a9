// Access rules of the Win32 layer: the running user's identity, and the
// owner-only security that stands where Linux uses modes 0600 and 0700.
// Thread-safe.
#pragma once

#include <windows.h>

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
