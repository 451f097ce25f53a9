// The page's files, embedded in the program compressed with brotli, and how
// the window's requests are served from them.
//
// Keys are paths with a leading "/" ("/index.html", "/assets/index-x.js").
// Every lookup decompresses the whole entry into a new buffer; an entry that
// does not decompress counts as absent. All functions are thread-safe: the
// tables are read-only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vyk::manifest {

struct AssetEntry {
  std::string_view key;
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t decoded_size;
};

using AssetTable = std::span<const AssetEntry>;

// The decoded bytes of the entry with exactly this key, or nullopt when there
// is no such entry or it does not decode to its recorded size.
std::optional<std::string> lookup_asset(AssetTable table, std::string_view key);

// "text/html", "text/javascript", "text/css", "image/svg+xml" by the key's
// extension; "application/octet-stream" for anything else.
std::string_view content_type_for(std::string_view key);

struct ServedAsset {
  std::string key;  // the entry that answered
  std::string_view content_type;
  std::string body;
};

// Serves a request path: a query or fragment is dropped, a missing leading
// "/" added, and the empty path means "/index.html". The path itself, then
// the path + ".html", the path + "/index.html" and last "/index.html" are
// tried in turn; nullopt only when the entry page is missing too. The content
// type follows the entry that answered.
std::optional<ServedAsset> serve_asset(AssetTable table, std::string_view path);

}  // namespace vyk::manifest
