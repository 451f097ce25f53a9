/*
 * Builds the write errors' texts, writes stored files through `write_file_atomically`, finds and
 * deletes the temporaries that killed writes left behind, and finishes a read once the file is
 * open. The cleanup recognises a temporary by its name through `is_temporary_of`, then checks its
 * kind, age and owner before deleting. Reads stop at `max_bytes`, whether from the reported size
 * or from growth during reading.
 */
#include "platform/atomic_file.hpp"

#include <algorithm>
#include <array>

#include "platform/private_path.hpp"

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

Result<void, WriteError> write_stored_file(const std::filesystem::path& target, std::string_view content) {
  std::filesystem::path temporary = target;
  // "settings.json" becomes "settings.tmp"; write_file_atomically adds the six-character unique
  // suffix.
  temporary.replace_extension("tmp");
  WriteOptions options;
  options.create_parent = true;
  return write_file_atomically(target, temporary, content, options);
}

bool is_temporary_of(std::string_view name, const std::vector<std::string>& temporaries) {
  constexpr std::size_t kUniqueLength = 6;
  for (const std::string& base : temporaries) {
    // For the base "settings.tmp" (12 characters) the name must be 19 long: the base, a dot, then
    // six characters.
    if (name.size() != base.size() + 1 + kUniqueLength || !name.starts_with(base) || name[base.size()] != '.') continue;
    const std::string_view unique = name.substr(base.size() + 1);
    if (std::all_of(unique.begin(), unique.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
      return true;
    }
  }
  return false;
}

std::size_t remove_leftover_temporaries(const std::filesystem::path& folder,
                                        const std::vector<std::string>& temporaries,
                                        std::filesystem::file_time_type started) {
  namespace fs = std::filesystem;
  std::vector<fs::path> leftovers;
  std::error_code error;
  // A folder that cannot be opened, or an error while listing, ends the loop, so nothing further
  // is removed.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    if (!is_temporary_of(path.filename().string(), temporaries)) continue;
    std::error_code ignored;
    // symlink_status judges a link itself rather than what it points to, so links and folders are
    // skipped.
    if (!fs::is_regular_file(fs::symlink_status(path, ignored))) continue;
    const auto changed = fs::last_write_time(path, ignored);
    // Files changed at or after `started` may belong to writes of this run and are left; so are
    // files whose time cannot be read.
    if (ignored || changed >= started || !is_private_to_user(path)) continue;
    leftovers.push_back(path);
  }
  std::size_t removed = 0;
  // Deleting only after the listing is done keeps the directory unchanged while it is being
  // iterated.
  for (const fs::path& path : leftovers) {
    if (remove_file(path)) ++removed;
  }
  return removed;
}

ReadResult read_opened_file(std::uint64_t size, std::size_t max_bytes, const ReadSome& read_some) {
  ReadResult result;
  result.status = ReadResult::Status::failed;
  // One text serves both refusals: the stated size and growth during the read.
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (size > max_bytes) {
    result.error = too_large;
    return result;
  }
  // The size is known here to be at most max_bytes, so the reservation is bounded.
  result.content.reserve(static_cast<std::size_t>(size));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto got = read_some(buffer.data(), buffer.size());
    if (!got) {
      result.error = got.error().message();
      // A failed result carries no partial bytes.
      result.content.clear();
      return result;
    }
    // A read of zero bytes marks the end of the file.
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
