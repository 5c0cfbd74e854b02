#include "app_context.h"

#include "bridge.h"

namespace veldrane {

Result<std::shared_ptr<const AppContext>> build_app_context(const AppConfig& config,
                                                            const BundleData& bundle) {
  auto version = parse_semver(config.version);
  if (!version) return version.error();
  auto ctx = std::make_shared<AppContext>(AppContext{&config, std::move(version).value(),
                                                     AssetTable(bundle), AppConfig::csp(),
                                                     CommandPolicy::resolved(), &app_icon(),
                                                     generate_run_key()});
  return std::shared_ptr<const AppContext>(std::move(ctx));
}

}  // namespace veldrane
