// The per-user data folder in which every file of the program lives:
// $XDG_DATA_HOME/VYK Zelt, else ~/.local/share/VYK Zelt, else "./VYK Zelt".
// Thread-safe; nothing is cached and nothing is created here (whoever writes
// into the folder creates it, mode 0700).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vyk::config {

inline constexpr std::string_view kDataFolderName = "VYK Zelt";

// Where the folder lies given the value of XDG_DATA_HOME, of HOME and the
// account's home folder from the user database (nullopt when absent). Only
// absolute values count, as the XDG base directory rules ask. Pure.
std::filesystem::path data_dir_from(std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
                                    std::optional<std::string_view> account_home);

// The data folder for the current process, computed afresh on every call.
std::filesystem::path data_dir();

}  // namespace vyk::config
