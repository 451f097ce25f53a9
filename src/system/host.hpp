// Host facts for the rig-health snapshot: the computer's name and the CPU
// model. Read fresh at every call; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vyk::system {

// The host name when it is valid UTF-8, else "(unknown)". Pure.
std::string host_name_from(const std::optional<std::string>& raw);

// The first processor's "model name" of a /proc/cpuinfo text, trimmed
// (possibly empty); "(unknown)" when the text lists no processor. Pure.
std::string cpu_brand_from(std::string_view cpuinfo);

std::string host_name();
std::string cpu_brand(const std::filesystem::path& root = "/");

}  // namespace vyk::system
