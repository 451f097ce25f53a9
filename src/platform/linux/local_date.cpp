#include "platform/local_date.hpp"

#include <time.h>

namespace vyk::platform {

// Today's date in the local time zone; tm_year counts from 1900 and tm_mon from 0, so a tm_mon of
// 0 becomes month 1.
std::optional<std::chrono::year_month_day> local_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return std::nullopt;
  return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

}  // namespace vyk::platform
