// Opens addresses with GIO's default handler for the scheme: no shell, the
// address passed as one argument. Thread-safe.
#pragma once

#include "platform/url_opener.hpp"

namespace vyk::gui {

class GioUrlOpener final : public platform::UrlOpener {
 public:
  Result<void> open(std::string_view url) override;
};

}  // namespace vyk::gui
