#pragma once
// The application configuration: fixed at build time, compiled in, immutable.
#include <array>
#include <string>
#include <string_view>

#include "result.h"

namespace veldrane {

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};

Result<SemanticVersion> parse_semver(std::string_view text);

// The one window: what the host sets on it. Everything else (resizable,
// decorated, not full screen, not on top, no native file drop handling and
// so on) is the platform default, and is not configured.
struct WindowRecord {
  std::string_view label = "main";  // the permission policy is keyed to it
  std::string_view title = "Veldrane";
  std::string_view url = "index.html";  // relative to the app origin
  double width = 1280, height = 860;
  double min_width = 740, min_height = 480;
};

struct CspDirective {
  std::string_view name;
  std::string_view sources;
};

// The two loopback origins are the web forms our schemes would take where a
// web view maps a custom scheme "<name>://localhost" to an ordinary origin
// "http(s)://<name>.localhost": the asset protocol (not offered, but named
// by the policy) in its secure form, the bridge's `ipc` scheme in its plain
// form.
inline constexpr std::string_view kAssetLoopbackOrigin = "https://asset.localhost";
inline constexpr std::string_view kIpcLoopbackOrigin = "http://ipc.localhost";

struct AppConfig {
  // Identity
  std::string_view product_name = "Veldrane";  // also the window title and menu name
  std::string_view version = VELDRANE_VERSION;  // the build's (package.json), parsed at start
  std::string_view identifier = "org.tarnwick.veldrane";

  // The About panel
  std::string_view package_description = "Veldrane desktop wrapper";
  std::string_view authors = "Ilse Varga <ilse.varga@tarnwick.org>";

  WindowRecord window;  // exactly one

  // The interface's static export is embedded as the bundle; only
  // development builds load from the development server.
  std::string_view dev_server = "http://127.0.0.1:3008/";  // where `npm run dev` listens

  static const std::array<CspDirective, 11>& csp_directives();
  // The policy rendered as one header value.
  static std::string csp();
};

const AppConfig& app_config();

}  // namespace veldrane
