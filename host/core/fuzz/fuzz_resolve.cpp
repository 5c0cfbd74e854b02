// Request-path resolution and the whole response over the test bundle: the
// input is the URL path. Whatever it is, the answer names an asset that
// exists, and only pages carry the policy.
#include <cstddef>
#include <cstdint>
#include <string>

#include "serving.h"

namespace veldrane {
const BundleData& fuzz_bundle();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veldrane;
  static const AssetTable table(fuzz_bundle());
  const std::string path(reinterpret_cast<const char*>(data), size);
  ResolvedAsset asset;
  if (!resolve_asset(table, path, asset) || !table.contains(asset.key)) __builtin_trap();
  const HttpResponse res = serve_app_request(table, path, "default-src 'self'; script-src 'self'");
  const bool page = asset.key.size() >= 5 && asset.key.compare(asset.key.size() - 5, 5, ".html") == 0;
  if ((res.header("Content-Security-Policy") != nullptr) != page) __builtin_trap();
  return 0;
}
