/*
 * Reads the user SID from a process token and the owner and access list of a path, and builds
 * private security descriptors from SDDL text. Token data comes back as a byte buffer holding
 * TOKEN_USER and its SID, and sid_of points into that buffer, so a SID lives only as long as its
 * buffer. Path checks open the path itself, not a link's target, and compare its owner and write
 * grants with the running user and the well-known SIDs that `trusted` accepts.
 */
#include "platform/windows/win32/security.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform::win32 {
namespace {

// The TOKEN_USER of `token`, in a buffer that holds its SID too.
std::vector<BYTE> token_user(HANDLE token) {
  // The first call only learns the needed size and fails by design, so its result is ignored and
  // only a zero size counts as failure.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  // An empty vector is the failure signal each caller tests before it calls sid_of.
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

std::vector<BYTE> process_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  // Closes the token on every return; the buffer returned does not depend on the handle.
  UniqueHandle owned(token);
  return token_user(token);
}

// Precondition: a non-empty buffer from token_user, which must outlive the returned SID.
PSID sid_of(std::vector<BYTE>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

}  // namespace

std::optional<std::wstring> current_user_sid_text() {
  auto user = process_user(::GetCurrentProcess());
  if (user.empty()) return std::nullopt;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid_of(user), &text)) return std::nullopt;
  // Copied before LocalFree releases the system-allocated text.
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

bool same_user_as_us(HANDLE process) {
  auto ours = process_user(::GetCurrentProcess());
  auto theirs = process_user(process);
  // An unreadable token on either side counts as a different user.
  return !ours.empty() && !theirs.empty() && ::EqualSid(sid_of(ours), sid_of(theirs));
}

std::optional<std::uint32_t> user_relative_id(HANDLE process) {
  auto user = process_user(process);
  if (user.empty()) return std::nullopt;
  PSID sid = sid_of(user);
  const UCHAR count = *::GetSidSubAuthorityCount(sid);
  if (count == 0) return std::nullopt;
  // For S-1-5-21-a-b-c-1001 the count is 5, and index 4 gives 1001.
  return static_cast<std::uint32_t>(*::GetSidSubAuthority(sid, count - 1));
}

namespace {

// The running user, the administrators and the system may control a path.
bool trusted(PSID sid, PSID user) {
  return ::EqualSid(sid, user) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinCreatorOwnerSid);
}

}  // namespace

namespace {

// The owner and, when asked, the access list of `path` itself (not what a
// link leads to), held in the descriptor that they point into.
struct PathSecurity {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  // Owns the block that owner and dacl point into, so those pointers are valid only while it
  // lives.
  std::unique_ptr<void, decltype(&::LocalFree)> descriptor{nullptr, &::LocalFree};
};

std::optional<PathSecurity> read_security(const std::wstring& path, SECURITY_INFORMATION what) {
  // READ_CONTROL is enough to read owner and DACL; backup semantics lets folders open, and the
  // reparse-point flag opens a link itself.
  UniqueHandle handle(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
  if (!handle) return std::nullopt;
  PathSecurity security;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL* dacl = (what & DACL_SECURITY_INFORMATION) != 0 ? &security.dacl : nullptr;
  if (::GetSecurityInfo(handle.get(), SE_FILE_OBJECT, what, &security.owner, nullptr, dacl, nullptr, &descriptor) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  security.descriptor.reset(descriptor);
  return security;
}

}  // namespace

bool is_private_path(const std::wstring& path) {
  auto ours = process_user(::GetCurrentProcess());
  if (ours.empty()) return false;
  const auto security = read_security(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  if (!security) return false;
  const PACL dacl = security->dacl;
  // A null DACL grants everyone access, so it fails the check, and the loop below then never runs.
  bool private_path = security->owner != nullptr && trusted(security->owner, sid_of(ours)) && dacl != nullptr;
  constexpr ACCESS_MASK kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; private_path && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      private_path = false;
      break;
    }
    const auto* header = static_cast<ACE_HEADER*>(ace);
    // Deny entries only narrow access and inherit-only entries apply to children, so neither can
    // grant a write on this object.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    // Example: Users holding FILE_APPEND_DATA makes the path not private; Users holding only
    // FILE_READ_DATA does not.
    if ((allowed->Mask & kWrite) != 0 && !trusted(sid, sid_of(ours))) private_path = false;
  }
  return private_path;
}

bool belongs_to_us(const std::wstring& path) {
  auto ours = process_user(::GetCurrentProcess());
  if (ours.empty()) return false;
  const auto security = read_security(path, OWNER_SECURITY_INFORMATION);
  // Unlike is_private_path, write grants to other users are not examined.
  return security && security->owner != nullptr && trusted(security->owner, sid_of(ours));
}

namespace {

// The access list of `what` in the security descriptor language: "P"
// protects it from the parent folder's entries, "FA" is full access, "OICI"
// hands an entry down to files and folders created inside, "SY" and "BA" are
// the system and the administrators.
std::wstring access_rules(Guarded what, const std::wstring& user) {
  if (what == Guarded::user_object) return L"D:P(A;;FA;;;" + user + L")";
  const std::wstring inherit = what == Guarded::stored_folder ? L"OICI" : L"";
  std::wstring rules = L"D:P";
  // For a folder and user S-1-5-21-7 this gives
  // D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-7).
  for (const std::wstring& who : {std::wstring(L"SY"), std::wstring(L"BA"), user}) {
    rules += L"(A;" + inherit + L";FA;;;" + who + L")";
  }
  return rules;
}

}  // namespace

PrivateSecurity::PrivateSecurity(Guarded what) {
  auto sid = current_user_sid_text();
  // Without a SID descriptor_ stays null, so valid() is false and attributes() returns null.
  if (!sid) return;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(access_rules(what, *sid).c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PrivateSecurity::~PrivateSecurity() {
  // The SDDL conversion allocates with LocalAlloc; copying is deleted so the block is freed once.
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

}  // namespace vyk::platform::win32
