// The steps of a replacement that are the same on every system, built on
// each system's own staged file and swap.
#include "platform/self_update.hpp"

namespace vyk::platform {

std::variant<std::filesystem::path, std::string> stage_executable(const std::filesystem::path& executable,
                                                                  std::string_view contents) {
  auto created = StagedFile::create(executable);
  if (auto* error = std::get_if<std::string>(&created)) return std::move(*error);
  auto& staged = std::get<StagedFile>(created);
  if (auto error = staged.append(contents)) return std::move(*error);
  if (auto error = staged.finish()) return std::move(*error);
  staged.keep();
  return staged.path();
}

std::optional<std::string> replace_executable(const std::filesystem::path& executable, std::string_view contents) {
  auto staged = stage_executable(executable, contents);
  if (auto* error = std::get_if<std::string>(&staged)) return std::move(*error);
  const auto& staged_file = std::get<std::filesystem::path>(staged);
  auto swapped = swap_in_executable(staged_file, executable);
  if (auto* error = std::get_if<std::string>(&swapped)) {
    discard_file(staged_file);
    return std::move(*error);
  }
  discard_file(std::get<std::filesystem::path>(swapped));
  return std::nullopt;
}

}  // namespace vyk::platform
