#include "config/rig_id.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <system_error>

#include "config/data_dir.hpp"
#include "config/unicode_space.hpp"
#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "platform/atomic_file.hpp"

namespace vyk::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "vyk_zelt_lib::config";

// Why a new id cannot be written over rig_id.txt, or nothing when it can.
std::optional<std::string> keep_unusable_file(const fs::path& path, const platform::ReadResult& file) {
  if (file.status == platform::ReadResult::Status::missing) return std::nullopt;
  if (!file.ok()) return fmt::format("{} cannot be read: {}", path.string(), file.error);
  if (json::is_valid_utf8(file.content)) return std::nullopt;  // blank: nothing to keep
  fs::path aside = path;
  aside += ".bad";
  std::error_code error;
  fs::rename(path, aside, error);
  if (error) return fmt::format("{} is not UTF-8 and cannot be kept aside: {}", path.string(), error.message());
  log::warn(kLogTarget, "{} is not valid UTF-8; kept as {}", path.string(), aside.string());
  return std::nullopt;
}

}  // namespace

std::string generate_rig_id(std::chrono::system_clock::time_point now) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::uint64_t n = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
  return fmt::format("rig-{:016x}", n);
}

std::string load_or_create_rig_id(const fs::path& folder, const platform::Clock& clock) {
  fs::path path = folder / "rig_id.txt";
  auto file = platform::read_file(path);
  if (file.ok() && json::is_valid_utf8(file.content)) {
    std::string_view id = trim_unicode_space(file.content);
    if (!id.empty()) return std::string(id);
  }

  std::string id = generate_rig_id(clock.wall_now());
  std::optional<std::string> problem = keep_unusable_file(path, file);
  if (!problem) {
    platform::WriteOptions options;
    options.create_parent = true;
    if (auto error = platform::write_file_atomically(path, folder / "rig_id.tmp", id, options)) {
      problem = fmt::format("{}: {}", path.string(), error->text());
    }
  }
  if (problem) {
    log::warn(kLogTarget, "generated new rig_id: {} (not persisted, used for this run only: {})", id, *problem);
  } else {
    log::info(kLogTarget, "generated new rig_id: {} (persisted to {})", id, path.string());
  }
  return id;
}

std::string load_or_create_rig_id() {
  return load_or_create_rig_id(data_dir(), platform::system_clock());
}

}  // namespace vyk::config
