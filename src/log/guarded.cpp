#include "log/guarded.hpp"

#include "log/logging.hpp"

namespace vyk::log {

void log_caught(std::string_view target, std::string_view what) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& error) {
      log::error(target, "{} failed: {}", what, error.what());
    } catch (...) {
      log::error(target, "{} failed", what);
    }
  } catch (...) {  // the log line itself could not be made; nothing more can be said
  }
}

}  // namespace vyk::log
