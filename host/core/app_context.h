#pragma once
// Everything the host's runtime is handed at start: the configuration, the
// asset table with its hashes, and the per-run bridge key.
#include <memory>
#include <string>

#include "assets.h"
#include "config.h"
#include "result.h"

namespace veldrane {

struct AppContext {
  const AppConfig* config = nullptr;
  SemanticVersion version;
  AssetTable assets;
  std::string csp;
  std::string run_key;
};

Result<std::shared_ptr<const AppContext>> build_app_context(const AppConfig& config,
                                                            const BundleData& bundle);

}  // namespace veldrane
