#include "platform/linux/disks.hpp"

#include <sys/statvfs.h>

#include <charconv>
#include <set>
#include <utility>

#include "platform/linux/host.hpp"
#include "text/split.hpp"

namespace vyk::platform {
namespace {

// Undoes the kernel's octal escapes of space, tab, newline and backslash.
std::string unescape_octal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) &&
        is_octal(text[i + 3])) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) break;
    auto end = line.find(' ');
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  return fields;
}

std::string first_line(std::optional<std::string> text) {
  if (!text) return {};
  auto end = text->find('\n');
  return text->substr(0, end);
}

// Read-only images mounted from loop devices (snaps, flatpaks, composefs)
// are packages, not disks.
bool is_image_file_system(std::string_view file_system) {
  return file_system == "squashfs" || file_system == "erofs";
}

// The disk a block device folder belongs to: itself, or for a partition the
// disk above it.
std::filesystem::path disk_folder(const std::filesystem::path& device) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(device, error);
  if (error) return device;
  if (std::filesystem::exists(real / "partition", error)) return real.parent_path();
  return real;
}

// The kind of a disk's medium from its sysfs folder: its own rotation flag;
// for a device-mapper disk (LVM, LUKS) the kind its physical disks share;
// unknown for loop and RAM disks, which have no medium of their own.
DiskKind medium_kind(const std::filesystem::path& disk, int depth = 0) {
  std::error_code error;
  if (disk.string().find("/devices/virtual/") != std::string::npos) {
    if (depth >= 8 || !std::filesystem::is_directory(disk / "dm", error)) return DiskKind::unknown;
    std::optional<DiskKind> shared;
    for (const auto& slave : std::filesystem::directory_iterator(disk / "slaves", error)) {
      const DiskKind kind = medium_kind(disk_folder(slave.path()), depth + 1);
      if (kind == DiskKind::unknown || (shared && *shared != kind)) return DiskKind::unknown;
      shared = kind;
    }
    return shared.value_or(DiskKind::unknown);
  }
  const std::string rotational = first_line(read_small_file(disk / "queue/rotational"));
  if (rotational == "1") return DiskKind::hdd;
  if (rotational == "0") return DiskKind::ssd;
  return DiskKind::unknown;
}

struct BlockFacts {
  DiskKind kind = DiskKind::unknown;
  bool removable = false;
};

// Kind and removable flag of the disk holding a mount, from the block
// device's sysfs entry (the parent disk for a partition).
BlockFacts block_facts(const std::filesystem::path& root, const MountEntry& entry) {
  std::filesystem::path link;
  if (entry.major != 0) {
    link = root / "sys/dev/block" / (std::to_string(entry.major) + ":" + std::to_string(entry.minor));
  } else if (entry.source.starts_with("/dev/")) {
    link = root / "sys/class/block" / std::filesystem::path(entry.source).filename();
  } else {
    return {};
  }
  // The link names the device's sysfs folder; a partition's disk is the
  // folder above it.
  std::error_code error;
  if (!std::filesystem::is_symlink(link, error)) return {};
  const std::filesystem::path disk = disk_folder(link);
  BlockFacts facts;
  facts.removable = first_line(read_small_file(disk / "removable")) == "1";
  facts.kind = medium_kind(disk);
  return facts;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> entries;
  for (std::string_view line : text::split(text, '\n')) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    auto fields = split_spaces(line);
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (fields.size() >= 5 && separator + 2 < fields.size()) {
      std::string_view device = fields[2];
      auto colon = device.find(':');
      MountEntry entry;
      auto major =
          std::from_chars(device.data(), device.data() + (colon == std::string_view::npos ? 0 : colon), entry.major);
      auto minor = colon == std::string_view::npos
                       ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                       : std::from_chars(device.data() + colon + 1, device.data() + device.size(), entry.minor);
      if (major.ec == std::errc{} && minor.ec == std::errc{}) {
        entry.mount_point = unescape_octal(fields[4]);
        entry.file_system = unescape_octal(fields[separator + 1]);
        entry.source = unescape_octal(fields[separator + 2]);
        entries.push_back(std::move(entry));
      }
    }
  }
  return entries;
}

std::optional<SpaceInfo> query_space(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t fragment = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return SpaceInfo{static_cast<std::uint64_t>(info.f_blocks) * fragment,
                   static_cast<std::uint64_t>(info.f_bavail) * fragment};
}

std::vector<MountedDisk> read_mounted_disks(const std::filesystem::path& root, const SpaceQuery& space) {
  auto text = read_small_file(root / "proc/self/mountinfo");
  if (!text) return {};
  const auto entries = parse_mountinfo(*text);

  // One entry per device: the first mount of each, "/" taking its device's
  // place. Mounts that are not backed by a device node, and read-only package
  // images, are left out, except "/" itself, the system disk.
  std::vector<const MountEntry*> chosen;
  std::set<std::pair<unsigned, unsigned>> seen;
  const MountEntry* root_entry = nullptr;
  for (const auto& entry : entries) {
    if (entry.mount_point == "/") root_entry = &entry;
  }
  if (root_entry != nullptr) {
    chosen.push_back(root_entry);
    seen.insert({root_entry->major, root_entry->minor});
  }
  for (const auto& entry : entries) {
    if (&entry == root_entry || !entry.source.starts_with("/dev/")) continue;
    if (is_image_file_system(entry.file_system)) continue;
    if (!seen.insert({entry.major, entry.minor}).second) continue;
    chosen.push_back(&entry);
  }

  std::vector<MountedDisk> disks;
  for (const MountEntry* entry : chosen) {
    auto sizes = space(entry->mount_point);
    if (!sizes) continue;
    const BlockFacts facts = block_facts(root, *entry);
    disks.push_back({entry->mount_point, entry->source, facts.kind, entry->file_system, sizes->total_bytes,
                     sizes->available_bytes, facts.removable});
  }
  return disks;
}

std::vector<MountedDisk> read_mounted_disks() {
  return read_mounted_disks("/", query_space);
}

bool is_system_mount(std::string_view mount) {
  return mount == "/";
}

std::optional<SpaceInfo> read_system_disk_space(const SpaceQuery& space) {
  return space("/");
}

}  // namespace vyk::platform
