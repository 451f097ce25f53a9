#include "platform/linux/update_names.hpp"

namespace vyk::platform {

std::string hidden_name(const std::filesystem::path& executable, std::string_view mark) {
  // A false -Wrestrict of GCC 12 at -O3 (bug 105329): it sees an overlap in
  // the std::string insert that "literal" + string inlines, which cannot be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return "." + executable.filename().string() + std::string(mark);
#pragma GCC diagnostic pop
}

std::filesystem::path update_file(const std::filesystem::path& executable, std::string_view mark,
                                  std::string_view owner) {
  return executable.parent_path() / (hidden_name(executable, mark) + std::string(owner));
}

}  // namespace vyk::platform
