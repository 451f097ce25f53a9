#include "platform/atomic_file.hpp"

#include <array>

namespace vyk::platform {

std::string WriteError::text() const {
  switch (step) {
    case Step::no_parent: return "no parent dir for " + detail;
    case Step::mkdir: return "mkdir " + folder.string() + ": " + detail;
    case Step::write_tmp: return "write tmp: " + detail;
    case Step::rename: return "rename: " + detail;
  }
  return detail;
}

std::optional<WriteError> write_stored_file(const std::filesystem::path& target, std::string_view content) {
  std::filesystem::path temporary = target;
  temporary.replace_extension("tmp");
  WriteOptions options;
  options.create_parent = true;
  return write_file_atomically(target, temporary, content, options);
}

ReadResult read_opened_file(std::uint64_t size, std::size_t max_bytes, const ReadSome& read_some) {
  ReadResult result;
  result.status = ReadResult::Status::failed;
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (size > max_bytes) {
    result.error = too_large;
    return result;
  }
  result.content.reserve(static_cast<std::size_t>(size));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto got = read_some(buffer.data(), buffer.size());
    if (!got) {
      result.error = got.error();
      result.content.clear();
      return result;
    }
    if (*got == 0) break;
    result.content.append(buffer.data(), *got);
    if (result.content.size() > max_bytes) {  // it grew while being read
      result.error = too_large;
      result.content.clear();
      return result;
    }
  }
  result.status = ReadResult::Status::ok;
  return result;
}

}  // namespace vyk::platform
