/*
 * Pins the exact policy text, the version grammar, the application context built from the
 * configuration, and the embedded icon. The context test starts from a default configuration and
 * then spoils only its version, so the second build can fail for that reason alone.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app_context.h"
#include "app_icon.h"

namespace veldrane {
// Declared outside the unnamed namespace: inside it, this would name a different function, local
// to this file.
const BundleData& test_bundle();
namespace {

TEST(Config, PolicyHasTheElevenDirectivesInOrder) {
  EXPECT_EQ(AppConfig::csp(),
            "default-src 'self'; base-uri 'self'; object-src 'none'; frame-ancestors 'none'; "
            "img-src 'self' data: blob: asset: https://asset.localhost https:; font-src 'self' data:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; worker-src 'self'; "
            "connect-src ipc: http://ipc.localhost; form-action 'self'");
}

TEST(Config, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"0.1.0", true},       {"1.2.3-rc.1+build.5", true}, {"01.0.0", false},
               {"1.0", false},        {"1.0.0-", false},            {"1.0.0+a..b", false},
               {"v1.0.0", false},     {"1.0.0 ", false},            {"4294967296.0.0", false}};
  // Streaming the text names the failing case, since all share one line.
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).ok(), c.ok) << c.text;
  auto v = parse_semver("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().minor, 2u);
  EXPECT_EQ(v.value().pre_release, "rc.1");
  EXPECT_EQ(v.value().build, "build.5");
}

TEST(AppContext, BuildsFromTheConfigurationOrFailsOnABadVersion) {
  AppConfig config;
  auto ctx = build_app_context(config, test_bundle());
  ASSERT_TRUE(ctx.ok());
  EXPECT_EQ(ctx.value()->version.minor, 1u);
  EXPECT_EQ(ctx.value()->run_key.size(), 32u);
  // Compares addresses: the context must point at the one shared icon, not at a copy.
  EXPECT_EQ(ctx.value()->icon, &app_icon());
  EXPECT_TRUE(ctx.value()->permissions.check("plugin:fs|read_dir", Caller{}).ok());
  // Two numbers only: after the minor number no dot follows, so the parse stops there.
  config.version = "0.1";
  auto bad = build_app_context(config, test_bundle());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid semantic version: 0.1");
}

TEST(AppIcon, IsTheDecodedPicture) {
  const RgbaImage& icon = app_icon();
  EXPECT_EQ(icon.width, 512);
  EXPECT_EQ(icon.height, 512);
  // 512 x 512 pixels of four bytes each.
  EXPECT_EQ(icon.size, 1048576u);
  // The picture is not blank: its middle is opaque and not all one colour.
  const std::uint8_t* mid = icon.pixels + (256 * 512 + 256) * 4;
  // The fourth byte of a pixel is its alpha.
  EXPECT_EQ(mid[3], 255);
  bool varied = false;
  // Compares each later pixel with the first and stops at the first that differs.
  for (std::size_t i = 4; i < icon.size && !varied; i += 4)
    varied = std::memcmp(icon.pixels, icon.pixels + i, 4) != 0;
  EXPECT_TRUE(varied);
}

}  // namespace
}  // namespace veldrane
