/*
 * Checks path resolution, percent-decoding, content types, policy composition and whole responses.
 * The pure functions get literal inputs, while the resolve and serve tests build an AssetTable,
 * mostly over test_bundle(), and so depend on the keys that bundle holds. The policy tests compare
 * exact text, which fixes the order of directives, nonces and hashes as well as their presence.
 */
#include "serving.h"

#include <gtest/gtest.h>

#include "log.h"

namespace veldrane {
// Declared outside the unnamed namespace so that it keeps external linkage; inside, it would name
// a different function, local to this file.
const BundleData& test_bundle();
namespace {

// Both script-src and style-src already hold 'self', so a second one must not appear, and nonces
// and hashes are expected right after 'unsafe-inline'.
constexpr const char* kPolicy = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'";

struct ResolveCase {
  const char* path;
  const char* key;
};

TEST(Resolve, RoutesAndFallbacks) {
  AssetTable table(test_bundle());
  // "/app/" reaches /app.html because the trailing slash is removed before the candidates are
  // built, and "/docs" gets as far as the third candidate. "/%ZZ" is not a valid escape, stays
  // literal, matches nothing and ends at the root page, as other unknown paths do.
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
    // ASSERT stops at the first path that does not resolve, since out would then hold no key worth
    // comparing.
    ASSERT_TRUE(resolve_asset(table, c.path, out)) << c.path;
    EXPECT_EQ(out.key, c.key) << c.path;
  }
}

TEST(Resolve, NoIndexPageGivesAnErrorResponse) {
  const BundleData empty{};
  AssetTable table(empty);
  ResolvedAsset out;
  // An empty bundle misses all four candidates, the root page included.
  EXPECT_FALSE(resolve_asset(table, "/", out));
  const auto res = serve_app_request(table, "/anything", kPolicy);
  EXPECT_EQ(res.status, 500);
  // The error response returns before the policy step, so the header is absent although a policy
  // was passed in.
  EXPECT_EQ(res.header("Content-Security-Policy"), nullptr);
}

TEST(Resolve, FallbacksAreLoggedAtDebugLevel) {
  AssetTable table(test_bundle());
  std::vector<std::string> lines;
  set_debug_sink([&](const std::string& l) { lines.push_back(l); });
  ResolvedAsset out;
  ASSERT_TRUE(resolve_asset(table, "/app", out));
  // The sink refers to lines, a local of this test, so it must be removed before that goes out of
  // scope.
  set_debug_sink(nullptr);
  // One line is expected: the exact key /app misses and is logged together with its successor,
  // then /app.html hits and logs nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/app"), std::string::npos);
  EXPECT_NE(lines[0].find("/app.html"), std::string::npos);
}

TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%C3"), "\xEF\xBF\xBD");
  // E2 82 is the valid start of a three-byte character cut short, so its two bytes share one
  // replacement.
  EXPECT_EQ(percent_decode("%E2%82"), "\xEF\xBF\xBD");
  // A0 is out of range after ED, where it would begin a surrogate, so the three bytes are replaced
  // one by one.
  EXPECT_EQ(percent_decode("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
}

TEST(ContentType, SignatureThenExtension) {
  struct Case {
    const char* key;
    // A std::string because some rows contain zero bytes. Those are built with an explicit length,
    // as a plain literal would end at the first zero.
    std::string bytes;
    const char* type;
  } cases[] = {
      {"/a.woff2", std::string("wOF2\0\1", 6), "application/font-woff"},
      {"/a.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/a.svg", "\x89PNG\r\n\x1a\n....", "image/svg+xml"},  // no sniffing for .svg
      {"/a.md", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/a.js", "GIF89a", "image/gif"},
      {"/a", std::string("\0\0\0\x18" "ftypmp42", 12), "video/mp4"},
      {"/a.dmg", "%PDF-1.7", "application/pdf"},
      {"/a.zip", "PK\x03\x04", "application/zip"},
      {"/a.html", "<!doctype html>", "text/html"},  // text kinds go by extension
      {"/a.txt", "<?xml version", "text/plain"},
      {"/a.js", "#!/bin/sh", "text/javascript"},
      {"/a.js", "let a", "text/javascript"},
      {"/a.mjs", "let a", "text/javascript"},
      {"/a.css", "a{}", "text/css"},
      {"/a.LESS", "a{}", "text/css"},
      {"/a.csv", "a,b", "text/csv"},
      {"/a.ico", "x", "image/vnd.microsoft.icon"},
      {"/a.json", "{}", "application/json"},
      {"/a.jsonld", "{}", "application/ld+json"},
      {"/a.mp4", "x", "video/mp4"},
      {"/a.rtf", "{\\rtf", "application/rtf"},
      {"/a.svg", "<svg/>", "image/svg+xml"},
      {"/a.txt", "x", "text/plain"},
      {"/a.bin", "x", "application/octet-stream"},
      {"/manifest.webmanifest", "{}", "text/html"},
      {"/samples/welcome.md", "# x", "text/html"},
      {"/downloads/veldrane.dmg", "koly", "text/html"},
      {"/noext", "x", "text/html"},
      {"/a.dir/file", "x", "text/html"},
      {"/empty.png", "", "text/html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type_for(c.key, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())), c.type)
        << c.key;
  }
}

TEST(Serve, OnlyPagesCarryThePolicyWithGlobalThenPageHashes) {
  AssetTable table(test_bundle());
  auto root = serve_app_request(table, "/", kPolicy);
  auto index = serve_app_request(table, "/index.html", kPolicy);
  ASSERT_TRUE(root.header("Content-Security-Policy"));
  // Both paths resolve to the same key. Comparing policy and body for equality also needs a page
  // without nonce placeholders, whose values would differ from one request to the next.
  EXPECT_EQ(*root.header("Content-Security-Policy"), *index.header("Content-Security-Policy"));
  EXPECT_EQ(root.body, index.body);
  EXPECT_EQ(root.content_type, "text/html");

  const auto hashes = table.script_hashes("/index.html");
  std::string expected_script_src = "script-src 'self' 'unsafe-inline'";
  for (const auto& h : hashes) expected_script_src += std::string(" ") + h.text;
  // style-src follows script-src in kPolicy, so including the ';' in the search shows that nothing
  // comes after the last hash.
  EXPECT_NE(root.header("Content-Security-Policy")->find(expected_script_src + ";"), std::string::npos);

  // Each path has to exist in the bundle, since a miss would serve the root page with its policy.
  // The manifest shows that the key decides and not the type: its extension maps to text/html, yet
  // it gets no header.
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
  // 'self' goes at the end of the existing script-src, and style-src is created because there is a
  // style hash to list.
  EXPECT_EQ(compose_csp("default-src 'self'; script-src 'unsafe-inline'", hashes),
            "default-src 'self'; script-src 'unsafe-inline' 'self' 'sha256-A'; style-src 'self' 'sha256-B'");
  // Repeated spaces and empty directives disappear when the policy is split and joined again.
  EXPECT_EQ(compose_csp("script-src  'self'   x;;", {}), "script-src 'self' x");
  // No style hashes and no style nonces: style-src stays as configured.
  EXPECT_EQ(compose_csp("style-src 'unsafe-inline'", {}), "style-src 'unsafe-inline'; script-src 'self'");
  // Nonces come before the hashes.
  EXPECT_EQ(compose_csp("script-src 'self'; style-src 'self'", hashes, PageNonces{{"n1", "n2"}, {"s1"}}),
            "script-src 'self' 'nonce-n1' 'nonce-n2' 'sha256-A'; style-src 'self' 'nonce-s1' 'sha256-B'");
}

TEST(Serve, EachPlaceholderGetsAFreshNonceListedInThePolicy) {
  AssetTable table(test_bundle());
  auto first = serve_app_request(table, "/nonce.html", kPolicy);
  auto second = serve_app_request(table, "/nonce.html", kPolicy);
  const std::string body(first.body.begin(), first.body.end());
  const std::string csp = *first.header("Content-Security-Policy");
  EXPECT_EQ(body.find("__VELDRANE_"), std::string::npos);

  std::vector<std::string> values;
  // The 7 added to at is the length of the text searched for, so start is the first character of
  // the value, which runs to the closing quote.
  for (std::size_t at = body.find("nonce=\""); at != std::string::npos; at = body.find("nonce=\"", at + 1)) {
    const auto start = at + 7;
    values.push_back(body.substr(start, body.find('"', start) - start));
  }
  // The page holds three placeholders: the first value found is the style nonce, the other two are
  // script nonces.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_NE(values[1], values[2]);
  for (const auto& v : values) EXPECT_EQ(v.size(), 24u) << v;  // 16 bytes in Base64
  const auto script_src = csp.substr(csp.find("script-src"));
  // Equal positions mean that the first nonce in script-src begins the expected run: both script
  // nonces in page order, directly followed by a hash.
  EXPECT_EQ(script_src.find("'nonce-" + values[1] + "' 'nonce-" + values[2] + "' 'sha256-"),
            script_src.find("'nonce-"));
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline' 'nonce-" + values[0] + "'"), std::string::npos);
  // The same page served twice differs, because the nonces are drawn anew for each request.
  EXPECT_NE(first.body, second.body);
}

}  // namespace
}  // namespace veldrane
