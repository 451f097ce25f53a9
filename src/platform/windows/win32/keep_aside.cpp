/*
 * Moves a file aside under "<path>.bad", or under ".bad.1" and the next numbers when earlier names
 * are taken. It reports whether the file was kept, was not there, or why the move failed.
 */
#include "platform/keep_aside.hpp"

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

KeptFile keep_as_bad(const std::filesystem::path& path) {
  KeptFile kept;
  DWORD error = ERROR_SUCCESS;
  for (int number = 0; number <= kMaxKeptCopies; ++number) {
    kept.bad_path = path;
    kept.bad_path += number == 0 ? std::string(".bad") : ".bad." + std::to_string(number);
    // Without MOVEFILE_REPLACE_EXISTING an earlier copy is never replaced.
    error =
        ::MoveFileExW(path.c_str(), kept.bad_path.c_str(), MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS : ::GetLastError();
    // Only "name taken" moves on to the next number. For example, if ".bad" and ".bad.1" exist,
    // the file becomes ".bad.2".
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  if (error == ERROR_SUCCESS) {
    kept.status = KeptFile::Status::kept;
  } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    kept.status = KeptFile::Status::nothing_there;
  } else {
    // If every name up to kMaxKeptCopies is taken, the error is "too many kept copies" rather than
    // the system's text.
    kept.error =
        error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? "too many kept copies" : win32::error_text(error);
  }
  return kept;
}

}  // namespace vyk::platform
