/*
 * Reads or makes the rig id. load_or_create_rig_id reads rig_id.txt, trims it and returns it when
 * it is a valid token. Otherwise it generates an id from the wall clock, lets keep_unusable_file
 * move bad content aside, and then writes the new id. Any failure on that path only turns the info
 * line into a warning, and the generated id is returned either way.
 */
#include "config/rig_id.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "config/data_dir.hpp"
#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "platform/atomic_file.hpp"
#include "platform/keep_aside.hpp"
#include "text/split.hpp"

namespace vyk::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRigIdLogTarget = "vyk_zelt_lib::config";

// Keeps a rig_id.txt whose content cannot serve as the id aside, so a new
// id may be written. Success when the new id can be written over it, else
// why not. `unusable` says what is wrong with the content, if anything.
Result<void> keep_unusable_file(const fs::path& path, const platform::ReadResult& file,
                                const std::optional<std::string>& unusable) {
  // A missing file needs nothing kept aside; writing the new id creates it.
  if (file.status == platform::ReadResult::Status::missing) return {};
  // A file that exists but cannot be read is left alone, and the new id is not written over it.
  if (!file.ok()) return Error(fmt::format("{} cannot be read: {}", path.string(), file.error));
  // unusable is empty only for readable content that trims to nothing, so a plain overwrite is
  // enough.
  if (!unusable) return {};  // blank: nothing to keep
  const platform::KeptFile kept = platform::keep_as_bad(path);
  switch (kept.status) {
    case platform::KeptFile::Status::kept:
      log::warn(kRigIdLogTarget, "{} {}; kept as {}", path.string(), *unusable, kept.bad_path.string());
      return {};
    // The file is already gone, so the write can go ahead.
    case platform::KeptFile::Status::nothing_there: return {};
    case platform::KeptFile::Status::failed: break;
  }
  return Error(fmt::format("{} {} and cannot be kept aside: {}", path.string(), *unusable, kept.error));
}

}  // namespace

bool is_rig_id_token(std::string_view text) {
  // The length is in bytes, but every allowed character is one ASCII byte, so bytes and characters
  // agree.
  if (text.empty() || text.size() > kMaxRigIdLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::string generate_rig_id(std::chrono::system_clock::time_point now) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Instants before 1970 clamp to 0, giving rig-0000000000000000; 255 ns after the epoch gives
  // rig-00000000000000ff.
  std::uint64_t n = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
  return fmt::format("rig-{:016x}", n);
}

std::string load_or_create_rig_id(const fs::path& folder, const platform::Clock& clock) {
  fs::path path = folder / "rig_id.txt";
  auto file = platform::read_file(path);
  std::optional<std::string> unusable;
  if (file.ok() && !json::is_valid_utf8(file.content)) {
    unusable = "is not valid UTF-8";
  } else if (file.ok()) {
    std::string_view stored = text::trim(file.content, text::Space::unicode);
    if (is_rig_id_token(stored)) return std::string(stored);
    // Content that trims to nothing leaves unusable empty, so it is overwritten without being kept
    // aside.
    if (!stored.empty()) unusable = "does not hold a valid rig id";
  }

  std::string id = generate_rig_id(clock.wall_now());
  // The id is written only when the old file was dealt with; a write error then replaces the
  // success, so the warning below reports it.
  Result<void> stored = keep_unusable_file(path, file, unusable);
  if (stored) {
    if (auto written = platform::write_stored_file(path, id); !written) {
      stored = Error(fmt::format("{}: {}", path.string(), written.error().text()));
    }
  }
  if (!stored) {
    log::warn(kRigIdLogTarget, "generated new rig_id: {} (not persisted, used for this run only: {})", id,
              stored.error().message());
  } else {
    log::info(kRigIdLogTarget, "generated new rig_id: {} (persisted to {})", id, path.string());
  }
  return id;
}

std::string load_or_create_rig_id() {
  return load_or_create_rig_id(data_dir(), platform::system_clock());
}

}  // namespace vyk::config
