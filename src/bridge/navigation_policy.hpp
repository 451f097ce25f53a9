// What the window does with an address the page wants to go to. The window
// only ever shows the app's own pages: every other address is refused, and
// one that a person clicked, or that asks for a new window, goes to the
// system's browser instead when the opener's scope allows it. Pure and
// thread-safe.
#pragma once

#include <string_view>

namespace vyk::bridge {

enum class NavigationVerdict {
  allow,         // load it in the window
  refuse,        // stay on the current page
  open_outside,  // stay, and hand the address to the URL opener
};

struct NavigationRequest {
  std::string_view url;
  // A link followed by a person's click or key press (not a script).
  bool user_link_click = false;
  // A page has been shown: the empty page the view starts on is never
  // shown again after that.
  bool app_page_shown = false;
};

// A navigation inside the window. `also_allowed` is one more address the
// window may show (a test build's start page), empty for none.
NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view also_allowed = {});

// A request for a new window (window.open, a link with a target, a middle
// click): never a window of ours.
NavigationVerdict decide_new_window(std::string_view url);

}  // namespace vyk::bridge
