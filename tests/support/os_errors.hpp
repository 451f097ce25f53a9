// The operating system's own texts for the failures that tests cause, as
// the program reports them: POSIX's strerror texts, or on Windows the
// system's message for the error that the same act gives there.
#pragma once

#include <string>

#ifdef _WIN32
#include "platform/windows/win32/wide.hpp"
#endif

namespace vyk::testing {

// Moving a file over a folder.
inline std::string os_text_renamed_over_folder() {
#ifdef _WIN32
  return platform::win32::error_text(ERROR_ACCESS_DENIED);
#else
  return "Is a directory";
#endif
}

// Making a folder inside a file.
inline std::string os_text_folder_inside_file() {
#ifdef _WIN32
  return platform::win32::error_text(ERROR_DIRECTORY);
#else
  return "Not a directory";
#endif
}

// Creating a file in a folder that is not there.
inline std::string os_text_missing_folder() {
#ifdef _WIN32
  return platform::win32::error_text(ERROR_PATH_NOT_FOUND);
#else
  return "No such file or directory";
#endif
}

}  // namespace vyk::testing
