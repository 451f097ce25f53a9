// Access rules of the Win32 layer: the running user's identity, and the
// private security that stands where Linux uses modes 0600 and 0700.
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

// Whether `path` (itself, not what a link leads to) belongs to the running
// user, the administrators or the system.
bool belongs_to_us(const std::wstring& path);

// What a private security descriptor guards, and so whom it admits.
enum class Guarded {
  // A pipe, a mutex or a file being staged: the running user alone.
  user_object,
  // One of the program's stored files: the running user, the system and the
  // administrators, the entries the user's own profile folder grants (backup
  // and security tools run as the system or as an administrator).
  stored_file,
  // A folder of stored files: as a stored file, and the entries are
  // inherited by what is created inside.
  stored_folder,
};

// Security attributes that give full access to those `Guarded` names and
// none to anyone else (no entry for everyone, users or authenticated users),
// inheriting nothing from the parent folder. Check `valid()`.
class PrivateSecurity {
 public:
  explicit PrivateSecurity(Guarded what);
  ~PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return valid() ? &attributes_ : nullptr; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace vyk::platform::win32
