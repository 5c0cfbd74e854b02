#include "assets.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrane {
const BundleData& test_bundle();
namespace {

std::string as_text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(AssetTable, GetsEveryFileByExactKey) {
  AssetTable table(test_bundle());
  auto js = table.get("/static/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(as_text(*js), "console.log(\"app\")\n");
  EXPECT_FALSE(table.get("/static/app.j"));
  EXPECT_FALSE(table.get("static/app.js"));
  EXPECT_FALSE(table.get("/STATIC/APP.JS"));
  EXPECT_TRUE(table.get("/docs/read me.md"));
}

TEST(AssetTable, IdenticalContentsAreStoredOnce) {
  AssetTable table(test_bundle());
  const void* a = nullptr;
  const void* b = nullptr;
  for (const auto& item : table.items()) {
    if (item.key == "/static/app.js") a = item.data;
    if (item.key == "/static/copy.js") b = item.data;
  }
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(as_text(*table.get("/static/copy.js")), as_text(*table.get("/static/app.js")));
}

TEST(AssetTable, GlobalHashesKeepDuplicatesThenPageHashes) {
  AssetTable table(test_bundle());
  auto hashes = table.script_hashes("/index.html");
  // two .js files with equal contents give two equal entries, then the page's two inline scripts
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_STREQ(hashes[0].text, hashes[1].text);
  for (const auto& h : hashes) EXPECT_EQ(std::string(h.text).size(), 53u);
  EXPECT_EQ(table.script_hashes("/app.html").size(), 3u);
  EXPECT_EQ(table.script_hashes("/static/app.js").size(), 2u);
}

TEST(AssetTable, HashesCoverTheExactBytesAndInlineTextsInOrder) {
  AssetTable table(test_bundle());
  // SHA-256 in Base64 of app.js's bytes (global, twice: copy.js is equal),
  // then of "window.a=1" and "window.b=2", the page's inline scripts.
  const std::vector<std::string> expected = {
      "'sha256-Plt6tp+31nu9x9joiiRlGi1qbednJZCvlXrKij1yuqg='",
      "'sha256-Plt6tp+31nu9x9joiiRlGi1qbednJZCvlXrKij1yuqg='",
      "'sha256-WpNQcWxgTJamkluTtRGYllok20MyGquJpWh9YXWGA4E='",
      "'sha256-E4QrMNbv9pRB+LlR92wyLOTxXQ5hndbONllkHRKOYSc='",
  };
  std::vector<std::string> got;
  for (const auto& h : table.script_hashes("/index.html")) got.emplace_back(h.text);
  EXPECT_EQ(got, expected);
}

TEST(Brotli, CorruptOrTruncatedInputIsAbsent) {
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_FALSE(brotli_decompress(garbage, sizeof garbage));
  AssetTable table(test_bundle());
  for (const auto& item : table.items()) {
    if (item.size > 2) {
      EXPECT_FALSE(brotli_decompress(item.data, item.size - 1)) << item.key;
    }
  }
}

}  // namespace
}  // namespace veldrane
