// Host facts for the rig-health snapshot: the computer's name and the CPU
// model. Read fresh at every call; thread-safe.
#pragma once

#include <optional>
#include <string>

namespace vyk::system {

// The host name when it is valid UTF-8, else "(unknown)". Pure.
std::string host_name_from(const std::optional<std::string>& raw);

// The model name as the platform reports it (possibly empty); "(unknown)"
// when it names no processor. Pure.
std::string cpu_brand_from(const std::optional<std::string>& model_name);

std::string host_name();
std::string cpu_brand();

}  // namespace vyk::system
