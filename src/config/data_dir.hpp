// The per-user data folder in which every file of the program lives: the
// platform's data root plus "VYK Zelt" (on Linux $XDG_DATA_HOME/VYK Zelt,
// else ~/.local/share/VYK Zelt, else "./VYK Zelt"). Thread-safe; nothing is
// cached and nothing is created here (whoever writes into the folder creates
// it, mode 0700).
#pragma once

#include <filesystem>
#include <string_view>

namespace vyk::config {

inline constexpr std::string_view kDataFolderName = "VYK Zelt";

// The data folder for the current process, computed afresh on every call.
std::filesystem::path data_dir();

}  // namespace vyk::config
