#include "system/amd.hpp"

#include "log/logging.hpp"
#include "platform/sources.hpp"

namespace vyk::system {
std::vector<AmdGpu> AmdReader::read() {
  AmdReadResult result = source_();
  std::lock_guard lock(mutex_);
  if (auto* gpus = std::get_if<std::vector<AmdGpu>>(&result); gpus != nullptr && !gpus->empty()) {
    availability_ = Availability::available;
    return std::move(*gpus);
  }
  if (availability_ == Availability::undecided) {
    const auto* error = std::get_if<std::string>(&result);
    log::debug(kAmdLogTarget, "ADL unavailable: {}", error != nullptr ? *error : std::string("no adapters"));
  }
  availability_ = Availability::unavailable;
  return {};
}

AmdReader::Availability AmdReader::availability() const {
  std::lock_guard lock(mutex_);
  return availability_;
}

}  // namespace vyk::system
