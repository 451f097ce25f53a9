/*
 * Gives today's local calendar date from GetLocalTime, or nothing when its year, month and day do
 * not form a valid date.
 */
#include "platform/local_date.hpp"

#include <windows.h>

namespace vyk::platform {

std::optional<std::chrono::year_month_day> local_today() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  const std::chrono::year_month_day date(std::chrono::year(local.wYear), std::chrono::month(local.wMonth),
                                         std::chrono::day(local.wDay));
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace vyk::platform
