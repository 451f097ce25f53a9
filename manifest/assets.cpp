/*
 * Serves the page's embedded files. `serve_asset` normalises a request path and tries up to four
 * candidate keys through `lookup_asset`. That lookup scans the table in order and decompresses the
 * first entry whose key matches. `content_type_for` then takes the type from the key that
 * answered.
 */
#include "manifest/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace vyk::manifest {

std::optional<std::string> lookup_asset(AssetTable table, std::string_view key) {
  for (const AssetEntry& entry : table) {
    // The first entry with the key wins; a later duplicate is never reached.
    if (entry.key != key) continue;
    std::string decoded(entry.decoded_size, '\0');
    std::size_t decoded_size = decoded.size();
    auto* out = reinterpret_cast<std::uint8_t*>(decoded.data());
    // The buffer holds exactly the recorded size, so a stream that decodes longer fails, and one
    // that decodes shorter is caught by the size comparison.
    if (BrotliDecoderDecompress(entry.size, entry.data, &decoded_size, out) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded_size != entry.decoded_size) {
      return std::nullopt;
    }
    return decoded;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (key.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(AssetTable table, std::string_view path) {
  // With no "?" or "#", find_first_of gives npos and the whole path is kept.
  path = path.substr(0, path.find_first_of("?#"));
  // A false -Wrestrict of GCC 12 at -O3 (bug 105329): it sees an overlap in
  // the std::string insert that "literal" + string inlines, which cannot be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
#pragma GCC diagnostic pop
  if (key == "/") key = "/index.html";
  // For "/about": "/about", "/about.html", "/about/index.html", then "/index.html", so an unknown
  // path still gets the entry page.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    if (auto body = lookup_asset(table, candidate)) {
      return ServedAsset{candidate, content_type_for(candidate), std::move(*body)};
    }
  }
  return std::nullopt;
}

}  // namespace vyk::manifest
