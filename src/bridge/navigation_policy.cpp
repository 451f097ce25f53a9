/*
 * Each navigation is decided by checks in a fixed order, the first match winning; anything that no
 * check allows is refused.
 */
#include "bridge/navigation_policy.hpp"

#include "bridge/page_envelopes.hpp"
#include "bridge/permissions.hpp"

namespace vyk::bridge {

NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view also_allowed) {
  if (is_app_url(request.url)) return NavigationVerdict::allow;
  // The blank page the view starts on passes only before an app page has been shown, so nothing
  // can return to it later.
  if (request.url == "about:blank" && !request.app_page_shown) return NavigationVerdict::allow;
  if (!also_allowed.empty() && request.url == also_allowed) return NavigationVerdict::allow;
  if (request.user_link_click && is_url_in_opener_scope(request.url)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

NavigationVerdict decide_new_window(std::string_view url) {
  return is_url_in_opener_scope(url) ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
}

}  // namespace vyk::bridge
