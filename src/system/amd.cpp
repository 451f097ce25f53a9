/*
 * Runs the AMD source outside the lock, then records under the lock whether it returned any
 * adapters.
 */
#include "system/amd.hpp"

#include "log/logging.hpp"
#include "platform/sources.hpp"

namespace vyk::system {
std::vector<AmdGpu> AmdReader::read() {
  AmdReadResult result = source_();
  std::lock_guard lock(mutex_);
  if (result && !result->empty()) {
    availability_ = Availability::available;
    return std::move(result).value();
  }
  // Only a failure while still undecided is logged. A source that succeeds with an empty list is
  // logged as "no adapters".
  if (availability_ == Availability::undecided) {
    log::debug(kAmdLogTarget, "ADL unavailable: {}", result ? std::string("no adapters") : result.error().message());
  }
  availability_ = Availability::unavailable;
  return {};
}

AmdReader::Availability AmdReader::availability() const {
  std::lock_guard lock(mutex_);
  return availability_;
}

}  // namespace vyk::system
