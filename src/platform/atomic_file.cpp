#include "platform/atomic_file.hpp"

namespace vyk::platform {

std::string WriteError::text() const {
  switch (step) {
    case Step::no_parent: return "no parent dir for " + detail;
    case Step::mkdir: return "mkdir " + folder.string() + ": " + detail;
    case Step::write_tmp: return "write tmp: " + detail;
    case Step::rename: return "rename: " + detail;
  }
  return detail;
}

}  // namespace vyk::platform
