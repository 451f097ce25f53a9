/*
 * Appends the program's folder name to the platform's per-user data root.
 */
#include "config/data_dir.hpp"

#include "platform/data_folder.hpp"

namespace vyk::config {

std::filesystem::path data_dir() {
  return platform::user_data_root() / kDataFolderName;
}

}  // namespace vyk::config
