/*
 * Checks the navigation verdicts as a table of address, kind and user gesture, and the cutting of
 * an address down to its origin. Both are plain functions, so no web view is needed.
 */
#include "navigation.h"

#include <gtest/gtest.h>

namespace veldrane {
namespace {

TEST(Navigation, OnlyOwnPagesStayAndUserLinksOpenOutside) {
  constexpr std::string_view app = "veldrane://localhost";
  using K = NavigationKind;
  using V = NavigationVerdict;
  struct Case {
    const char* uri;
    K kind;
    bool gesture;
    V verdict;
  } cases[] = {
      {"veldrane://localhost/index.html", K::Navigation, false, V::Allow},
      {"veldrane://localhost/", K::Navigation, false, V::Allow},
      {"about:srcdoc", K::Navigation, false, V::Allow},
      {"veldrane://localhost/index.html", K::NewWindow, false, V::Refuse},
      {"veldrane://localhost/index.html", K::NewWindow, true, V::Refuse},
      {"veldrane://localhost.evil/index.html", K::Navigation, false, V::Refuse},
      {"veldrane://localhost", K::Navigation, false, V::Refuse},
      {"veldrane://localhostx/", K::Navigation, false, V::Refuse},
      {"about:blank", K::Navigation, true, V::Refuse},
      {"https://example.org/", K::Navigation, true, V::OpenInBrowser},
      {"http://example.org/", K::NewWindow, true, V::OpenInBrowser},
      {"https://example.org/", K::Navigation, false, V::Refuse},
      {"file:///etc/passwd", K::Navigation, true, V::Refuse},
      {"javascript:alert(1)", K::Navigation, true, V::Refuse},
      {"", K::Navigation, true, V::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.uri, app, c.kind, c.gesture), c.verdict) << c.uri;
}

TEST(Navigation, OriginOf) {
  EXPECT_EQ(origin_of("http://127.0.0.1:3008/"), "http://127.0.0.1:3008");
  // The search for the path starts after "://", at index 11, and finds the slash at 20, so the
  // first 20 characters remain.
  EXPECT_EQ(origin_of("veldrane://localhost/index.html?x#y"), "veldrane://localhost");
  EXPECT_EQ(origin_of("veldrane://localhost"), "veldrane://localhost");
  // Without "://" the whole text comes back.
  EXPECT_EQ(origin_of("about:blank"), "about:blank");
}

}  // namespace
}  // namespace veldrane
