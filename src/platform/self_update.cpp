// The steps of a replacement that are the same on every system, built on
// each system's own staged file and swap.
#include "platform/self_update.hpp"

namespace vyk::platform {

Result<std::filesystem::path> stage_executable(const std::filesystem::path& executable, std::string_view contents) {
  auto staged = StagedFile::create(executable);
  if (!staged) return staged.error();
  if (auto appended = staged->append(contents); !appended) return appended.error();
  if (auto finished = staged->finish(); !finished) return finished.error();
  staged->keep();
  return staged->path();
}

Result<void> replace_executable(const std::filesystem::path& executable, std::string_view contents) {
  auto staged = stage_executable(executable, contents);
  if (!staged) return staged.error();
  auto swapped = swap_in_executable(*staged, executable);
  if (!swapped) {
    discard_file(*staged);
    return swapped.error();
  }
  discard_file(*swapped);
  return {};
}

}  // namespace vyk::platform
