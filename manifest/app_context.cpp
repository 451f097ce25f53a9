/*
 * Builds the program's one AppContext record from build settings and literals. `app_context` keeps
 * it in a function-local static built on the first call, and `build_app_context` takes the updater
 * JSON and the drawn icon from statics of their own. Each part is therefore made only once, and
 * the record's string views and icon span point at storage that lives until the program exits.
 */
#include "manifest/app_context.hpp"

#include <array>
#include <cmath>
#include <string>

#include "build_settings.hpp"
#include "json/writer.hpp"

namespace vyk::manifest {
namespace {

constexpr std::uint32_t kIconSize = 32;

// The 32 x 32 icon: a white "V" on a black rounded square, drawn once.
std::array<std::uint8_t, kIconSize * kIconSize * 4> draw_icon() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
  // Centre 15.5 for a 32-pixel side.
  const double centre = (kIconSize - 1) / 2.0;
  for (std::uint32_t y = 0; y < kIconSize; ++y) {
    for (std::uint32_t x = 0; x < kIconSize; ++x) {
      // Distance past the inner 22 x 22 square (±11 from the centre); inside it dx and dy are 0.
      // At pixel (0,0) both are 4.5, so 40.5 > 20.25 cuts the corner, while (0,15) gives exactly
      // 20.25 and stays in.
      const double dx = std::max(std::abs(x - centre) - 11.0, 0.0);
      const double dy = std::max(std::abs(y - centre) - 11.0, 0.0);
      const bool inside = dx * dx + dy * dy <= 20.25;  // corner radius 4.5
      // The two strokes of the "V": from (8,7) and (23,7) down to (15.5,25).
      const double t = (y - 7.0) / 18.0;
      const double left = 8.0 + 7.5 * t;
      const double right = 23.0 - 7.5 * t;
      const bool stroke = t >= 0.0 && t <= 1.0 && (std::abs(x - left) < 1.8 || std::abs(x - right) < 1.8);
      std::uint8_t* p = &pixels[(y * kIconSize + x) * 4];
      // Pixels outside the square stay fully transparent black; inside they are opaque, light on
      // the strokes and near-black elsewhere.
      const std::uint8_t level = stroke ? 0xF2 : 0x0A;
      p[0] = p[1] = p[2] = inside ? level : 0;
      p[3] = inside ? 0xFF : 0;
    }
  }
  return pixels;
}

const std::array<std::uint8_t, kIconSize * kIconSize * 4>& icon_pixels() {
  static const auto pixels = draw_icon();
  return pixels;
}

std::string updater_config() {
  json::Writer w;
  w.begin_object();
  w.key("active");
  w.boolean(true);
  w.key("dialog");
  w.boolean(false);
  w.key("endpoints");
  w.begin_array();
  w.string(build::update_endpoint);
  w.end_array();
  w.key("pubkey");
  w.string(build::update_pubkey);
  w.end_object();
  return w.take();
}

AppContext build_app_context() {
  // Static so the JSON text outlives the view stored at `updater_config_json`.
  static const std::string updater = updater_config();
  AppContext context;
  context.product_name = "VYK ZELT";
  context.version_text = build::version;
  context.version = SemanticVersion{build::version_major, build::version_minor, build::version_patch};
  context.identifier = build::app_id;
  context.package_name = "vyk-zelt";
  context.description = "VYK ZELT — turn idle PC resources into monthly earnings";
  context.authors = "VYK ZELT makers <hello@vyk-zelt.example>";
  context.window = WindowSection{.label = "main",
                                 .title = "VYK ZELT",
                                 .page = "index.html",
                                 .width = 1280,
                                 .height = 800,
                                 .min_width = 1024,
                                 .min_height = 700,
                                 .background_rgba = 0x000000FF,  // opaque black, the page's --vyk-bg-base
                                 .visible = true,
                                 .focused = true};
  context.tray = TraySection{.tooltip = "VYK ZELT"};
  context.updater_config_json = updater;
  context.icon = IconImage{kIconSize, kIconSize, icon_pixels()};
  return context;
}

}  // namespace

const AppContext& app_context() {
  static const AppContext context = build_app_context();
  return context;
}

}  // namespace vyk::manifest
