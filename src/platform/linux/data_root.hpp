// Where the XDG base directory rules put a user's data files. Pure.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vyk::platform {

// The data root given XDG_DATA_HOME, HOME and the account's home folder from
// the user database (nullopt when absent): $XDG_DATA_HOME, else
// {home}/.local/share, else ".". Only absolute values count.
std::filesystem::path data_root_from(std::optional<std::string_view> xdg_data_home,
                                     std::optional<std::string_view> home,
                                     std::optional<std::string_view> account_home);

}  // namespace vyk::platform
