#pragma once
// Everything the host's runtime is handed at start: the configuration, the
// asset table with its hashes, the resolved permission set, the window icon
// and the per-run bridge key.
#include <memory>
#include <string>

#include "app_icon.h"
#include "assets.h"
#include "command_policy.h"
#include "config.h"
#include "result.h"

namespace veldrane {

struct AppContext {
  const AppConfig* config = nullptr;
  SemanticVersion version;
  AssetTable assets;
  std::string csp;
  CommandPolicy permissions;
  const RgbaImage* icon = nullptr;
  std::string run_key;  // never logged
};

Result<std::shared_ptr<const AppContext>> build_app_context(const AppConfig& config,
                                                            const BundleData& bundle);

}  // namespace veldrane
