#include "platform/windows/win32/security.hpp"

#include <aclapi.h>
#include <sddl.h>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform::win32 {
namespace {

// The TOKEN_USER of `token`, in a buffer that holds its SID too.
std::vector<BYTE> token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

std::vector<BYTE> process_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  UniqueHandle owned(token);
  return token_user(token);
}

PSID sid_of(std::vector<BYTE>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

}  // namespace

std::optional<std::wstring> current_user_sid_text() {
  auto user = process_user(::GetCurrentProcess());
  if (user.empty()) return std::nullopt;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid_of(user), &text)) return std::nullopt;
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

bool same_user_as_us(HANDLE process) {
  auto ours = process_user(::GetCurrentProcess());
  auto theirs = process_user(process);
  return !ours.empty() && !theirs.empty() && ::EqualSid(sid_of(ours), sid_of(theirs));
}

OwnerOnlySecurity::OwnerOnlySecurity(bool folder) {
  auto sid = current_user_sid_text();
  if (!sid) return;
  // P: protected, nothing inherited; one rule: full access for the user.
  const std::wstring rule = std::wstring(L"D:P(A;") + (folder ? L"OICI" : L"") + L";FA;;;" + *sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rule.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

bool make_owner_only(HANDLE handle, bool folder) {
  OwnerOnlySecurity security(folder);
  if (!security.valid()) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted) || !present) return false;
  return ::SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

}  // namespace vyk::platform::win32
