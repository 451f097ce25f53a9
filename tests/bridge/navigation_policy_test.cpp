// The window shows only the app's own pages; clicked links and new windows
// within the opener's scope go to the system's browser.
#include "bridge/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace vyk::bridge {
namespace {

using V = NavigationVerdict;

TEST(NavigationPolicy, WindowStaysOnTheAppsOwnPages) {
  struct Case {
    const char* url;
    bool clicked;
    bool app_shown;
    V expected;
  };
  const Case cases[] = {
      {"vyk://localhost/", false, true, V::allow},
      {"vyk://localhost/index.html?preview=settings", true, true, V::allow},
      {"about:blank", false, false, V::allow},  // the empty page the view starts on
      {"about:blank", false, true, V::refuse},  // "Back" after the start
      {"about:blank", true, true, V::refuse},
      {"vyk://localhost.evil/", false, true, V::refuse},
      {"https://example.com/a", false, true, V::refuse},  // a script may not leave
      {"https://example.com/a", true, true, V::open_outside},
      {"mailto:care@example.com", true, true, V::open_outside},
      {"tel:+15550100", true, true, V::open_outside},
      {"file:///etc/passwd", true, true, V::refuse},
      {"javascript:alert(1)", true, true, V::refuse},
      {"data:text/html,x", true, true, V::refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_navigation({c.url, c.clicked, c.app_shown}), c.expected) << c.url;
  }
  EXPECT_EQ(decide_navigation({"http://127.0.0.1:9/", false, true}, "http://127.0.0.1:9/"), V::allow);
  EXPECT_EQ(decide_navigation({"http://127.0.0.1:9/x", false, true}, "http://127.0.0.1:9/"), V::refuse);
}

TEST(NavigationPolicy, NewWindowsNeverOpenInsideTheProgram) {
  for (const char* url : {"https://example.com/", "http://a/b", "mailto:x@y", "tel:1"}) {
    EXPECT_EQ(decide_new_window(url), V::open_outside) << url;
  }
  for (const char* url : {"vyk://localhost/", "about:blank", "", "file:///tmp/x", "blob:vyk://localhost/1"}) {
    EXPECT_EQ(decide_new_window(url), V::refuse) << url;
  }
}

}  // namespace
}  // namespace vyk::bridge
