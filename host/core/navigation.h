#pragma once
// Where the one web view may go: only the app's own pages; an http(s) link
// the user follows opens in their browser; everything else is refused.
#include <string>
#include <string_view>

namespace veldrane {

// "http://127.0.0.1:3008/a/b" -> "http://127.0.0.1:3008"; a text with no
// scheme is its own origin.
std::string origin_of(std::string_view url);

enum class NavigationKind { Navigation, NewWindow };
enum class NavigationVerdict { Allow, OpenInBrowser, Refuse };

// `page_origin` is the origin the app's pages come from.
NavigationVerdict decide_navigation(std::string_view uri, std::string_view page_origin, NavigationKind kind,
                                    bool user_gesture);

}  // namespace veldrane
