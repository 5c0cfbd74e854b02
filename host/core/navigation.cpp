#include "navigation.h"

namespace veldrane {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto path = url.find('/', scheme_end + 3);
  return std::string(url.substr(0, path));
}

NavigationVerdict decide_navigation(std::string_view uri, std::string_view page_origin, NavigationKind kind,
                                    bool user_gesture) {
  // about:srcdoc is the document of a frame written inline in our own pages;
  // it inherits the page's origin and policy and gets no bridge. about:blank
  // is refused: a new frame starts on it without asking, so the only
  // navigation to it that asks is one that would empty a frame already
  // showing something (the whole application, for the top frame).
  const bool own = (starts_with(uri, page_origin) && uri.substr(page_origin.size(), 1) == "/") ||
                   uri == "about:srcdoc";
  if (kind == NavigationKind::Navigation && own) return NavigationVerdict::Allow;
  if ((starts_with(uri, "http://") || starts_with(uri, "https://")) && user_gesture)
    return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

}  // namespace veldrane
