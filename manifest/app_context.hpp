// The program's compiled-in description of itself: identity, the one window,
// the tray, the updater's configuration and the icon. Every value is fixed
// when the program is built; nothing reads disk or the environment. The
// record is read-only, so any thread may read it without a lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vyk::manifest {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

struct WindowSection {
  std::string_view label;
  std::string_view title;
  std::string_view page;  // served from the embedded assets
  int width = 0;          // inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::uint32_t background_rgba = 0;  // 0xRRGGBBAA
  bool visible = true;
  bool focused = true;
};

struct TraySection {
  std::string_view tooltip;
};

struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // four bytes per pixel, row by row
};

struct AppContext {
  std::string_view product_name;
  std::string_view version_text;
  SemanticVersion version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
  std::string_view authors;
  WindowSection window;
  TraySection tray;
  // The "updater" configuration as JSON text, members in the order active,
  // dialog, endpoints, pubkey.
  std::string_view updater_config_json;
  IconImage icon;  // the window icon and the tray image
};

// The one record, built from literals. Thread-safe.
const AppContext& app_context();

}  // namespace vyk::manifest
