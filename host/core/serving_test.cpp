#include "serving.h"

#include <gtest/gtest.h>

#include "log.h"

namespace veldrane {
const BundleData& test_bundle();
namespace {

constexpr const char* kPolicy = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'";

struct ResolveCase {
  const char* path;
  const char* key;
};

TEST(Resolve, RoutesAndFallbacks) {
  AssetTable table(test_bundle());
  const ResolveCase cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/app", "/app.html"},
      {"/app/", "/app.html"},
      {"/app.html", "/app.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/docs/read%20me.md", "/docs/read me.md"},
      {"/nothing/here", "/index.html"},
      {"/404", "/index.html"},
      {"/%ZZ", "/index.html"},
      {"/static/app.js", "/static/app.js"},
      {"//static/app.js", "/index.html"},
  };
  for (const auto& c : cases) {
    ResolvedAsset out;
    ASSERT_TRUE(resolve_asset(table, c.path, out)) << c.path;
    EXPECT_EQ(out.key, c.key) << c.path;
  }
}

TEST(Resolve, FallbacksAreLoggedAtDebugLevel) {
  AssetTable table(test_bundle());
  std::vector<std::string> lines;
  set_debug_sink([&](const std::string& l) { lines.push_back(l); });
  ResolvedAsset out;
  ASSERT_TRUE(resolve_asset(table, "/app", out));
  set_debug_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/app"), std::string::npos);
  EXPECT_NE(lines[0].find("/app.html"), std::string::npos);
}

TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%C3"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%E2%82"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
}

TEST(ContentType, SignatureThenExtension) {
  auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(content_type_for("/a.woff2", bytes(std::string("wOF2\0\1", 6))), "application/font-woff");
  EXPECT_EQ(content_type_for("/a.bin", bytes("\x89PNG\r\n\x1a\n....")), "image/png");
  EXPECT_EQ(content_type_for("/a.svg", bytes("\x89PNG\r\n\x1a\n....")), "image/svg+xml");
  EXPECT_EQ(content_type_for("/a.js", bytes("let a")), "text/javascript");
  EXPECT_EQ(content_type_for("/a.mjs", bytes("let a")), "text/javascript");
  EXPECT_EQ(content_type_for("/a.css", bytes("a{}")), "text/css");
  EXPECT_EQ(content_type_for("/a.json", bytes("{}")), "application/json");
  EXPECT_EQ(content_type_for("/a.txt", bytes("x")), "text/plain");
  EXPECT_EQ(content_type_for("/manifest.webmanifest", bytes("{}")), "text/html");
  EXPECT_EQ(content_type_for("/samples/welcome.md", bytes("# x")), "text/html");
  EXPECT_EQ(content_type_for("/noext", bytes("x")), "text/html");
  EXPECT_EQ(content_type_for("/a.dir/file", bytes("x")), "text/html");
}

TEST(Serve, OnlyPagesCarryThePolicyWithGlobalThenPageHashes) {
  AssetTable table(test_bundle());
  auto root = serve_app_request(table, "/", kPolicy);
  auto index = serve_app_request(table, "/index.html", kPolicy);
  ASSERT_TRUE(root.header("Content-Security-Policy"));
  EXPECT_EQ(*root.header("Content-Security-Policy"), *index.header("Content-Security-Policy"));
  EXPECT_EQ(root.body, index.body);
  EXPECT_EQ(root.content_type, "text/html");

  const auto hashes = table.script_hashes("/index.html");
  std::string expected_script_src = "script-src 'self' 'unsafe-inline'";
  for (const auto& h : hashes) expected_script_src += std::string(" ") + h.text;
  EXPECT_NE(root.header("Content-Security-Policy")->find(expected_script_src + ";"), std::string::npos);

  for (const char* path : {"/static/app.js", "/static/site.css", "/pic.png", "/static/font.woff2",
                           "/manifest.webmanifest"}) {
    auto res = serve_app_request(table, path, kPolicy);
    EXPECT_EQ(res.header("Content-Security-Policy"), nullptr) << path;
  }
  EXPECT_EQ(serve_app_request(table, "/static/font.woff2", kPolicy).content_type, "application/font-woff");
  EXPECT_EQ(serve_app_request(table, "/pic.png", kPolicy).content_type, "image/png");
}

TEST(Csp, SelfIsAddedWhenMissingAndOtherDirectivesStay) {
  std::vector<ScriptHash> hashes = {{ScriptHash::Kind::Script, "'sha256-A'"},
                                    {ScriptHash::Kind::Style, "'sha256-B'"}};
  EXPECT_EQ(compose_csp("default-src 'self'; script-src 'unsafe-inline'", hashes),
            "default-src 'self'; script-src 'unsafe-inline' 'self' 'sha256-A'; style-src 'sha256-B'");
  EXPECT_EQ(compose_csp("script-src  'self'   x;;", {}), "script-src 'self' x");
}

}  // namespace
}  // namespace veldrane
