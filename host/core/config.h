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

struct WindowRecord {
  std::string_view label = "main";
  std::string_view title = "Veldrane";
  std::string_view url = "index.html";
  double width = 1280, height = 860;
  double min_width = 980, min_height = 680;
  bool centered = true;
  bool resizable = true;
  bool file_drop_handling = false;
};

struct CspDirective {
  std::string_view name;
  std::string_view sources;
};

// The two loopback origins are the web forms of our schemes: the asset
// protocol (not offered, but named by the policy) and the bridge.
inline constexpr std::string_view kAssetLoopbackOrigin = "https://asset.localhost";
inline constexpr std::string_view kIpcLoopbackOrigin = "http://ipc.localhost";

struct AppConfig {
  std::string_view product_name = "Veldrane";
  std::string_view version = "0.1.0";
  std::string_view identifier = "org.tarnwick.veldrane";
  std::string_view package_name = "Veldrane";
  std::string_view package_description = "Veldrane desktop wrapper";
  std::string_view package_short_name = "veldrane";
  std::string_view authors = "Veldrane developers <veldrane@tarnwick.org>";
  WindowRecord window;
  std::string_view dev_server = "http://127.0.0.1:3008/";

  static const std::array<CspDirective, 11>& csp_directives();
  // The policy rendered as one header value.
  static std::string csp();
};

const AppConfig& app_config();

}  // namespace veldrane
