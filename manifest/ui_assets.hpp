// The page built from ui/ and the bridge script, embedded at build time by
// manifest/tools/pack_assets. Only the program links them (library
// vyk_ui_assets); tests use tables of their own. Thread-safe: read-only data.
#pragma once

#include <string_view>

#include "manifest/assets.hpp"

namespace vyk::manifest {

// The page's files, compressed with brotli, keyed by "/"-rooted path.
AssetTable ui_assets();

// The page-side bridge script (ui/bridge/bridge.js), as plain text.
std::string_view bridge_script();

}  // namespace vyk::manifest
