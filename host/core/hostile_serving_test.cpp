// Hostile request paths against the app origin: whatever the path, the answer
// is one of the bundle's own assets (the table is the only source of bytes),
// and nothing crashes or hangs.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "assets.h"
#include "serving.h"

namespace veldrane {
// Declared outside the unnamed namespace: inside it, this would name a separate function local to
// this file.
const BundleData& test_bundle();
namespace {

constexpr const char* kPolicy = "default-src 'self'; script-src 'self'";

// Input shared by both path tests: dot segments, single and double percent encoding, cut-off
// escapes, NUL bytes and very long paths. Entries are std::string so that a NUL does not end them.
std::vector<std::string> hostile_paths() {
  std::vector<std::string> paths = {
      "/..",
      "/../",
      "/../../../../etc/passwd",
      "/static/../../etc/passwd",
      "/static/../index.html",
      "..",
      "../etc/passwd",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd",
      "/static/%2e%2e/%2e%2e/etc/passwd",
      "/static%2f..%2f..%2fetc%2fpasswd",
      "/%2fetc%2fpasswd",
      "//etc/passwd",
      "/\\..\\..\\etc\\passwd",
      "/%5c..%5c..%5cetc%5cpasswd",
      "/%c0%ae%c0%ae/etc/passwd",
      "/%252e%252e/etc/passwd",
      "/%",
      "/%%",
      "/%2",
      "/%zz",
      "/%ff%fe",
      "/%80",
      "/%00",
      "/index.html%00.png",
      "/static/app.js%00/../../etc/passwd",
      "/?a=../../etc/passwd",
      "/#../../etc/passwd",
      "/./././index.html",
      "/proc/self/environ",
      "/etc/passwd",
      "file:///etc/passwd",
      "/%2e",
      "/.",
      "/.well-known/../../..",
  };
  // The length is given because a plain C string would end at the NUL, after 14 characters; 14 + 1
  // + 16 makes 31.
  paths.push_back(std::string("/static/app.js\0../../etc/passwd", 31));
  paths.push_back(std::string("/\0", 2));
  paths.push_back("/" + std::string(100000, 'a'));
  paths.push_back("/" + std::string(1 << 20, '/'));
  std::string dots;
  for (int i = 0; i < 20000; ++i) dots += "../";
  paths.push_back("/" + dots + "etc/passwd");
  std::string encoded;
  // Each round adds nine bytes that stand for "../", so 180000 encoded bytes spell the 60000 of
  // the plain variant above.
  for (int i = 0; i < 20000; ++i) encoded += "%2e%2e%2f";
  paths.push_back("/" + encoded + "etc/passwd");
  paths.push_back("/" + std::string(50000, '%'));
  std::string bytes = "/";
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  paths.push_back(bytes);
  return paths;
}

TEST(HostileServing, EveryPathResolvesToABundledAsset) {
  AssetTable table(test_bundle());
  std::set<std::string> keys;
  for (const auto& item : table.items()) keys.emplace(item.key);
  ASSERT_FALSE(keys.empty());
  for (const auto& path : hostile_paths()) {
    const std::string shown = path.substr(0, 60);
    // Made anew for each path, so a key left by the previous one cannot satisfy the checks below.
    ResolvedAsset out;
    if (resolve_asset(table, path, out)) {
      EXPECT_TRUE(keys.count(out.key)) << shown << " -> " << out.key;
      EXPECT_EQ(out.key.find(".."), std::string::npos) << shown;
      auto bytes = table.get(out.key);
      ASSERT_TRUE(bytes.has_value()) << shown;
      EXPECT_EQ(*bytes, out.bytes) << shown;
    }
    // Served whether or not the lookup above succeeded: a 200 must come with a resolved key, and
    // any other status has to be 404 or 400.
    const HttpResponse response = serve_app_request(table, path, kPolicy);
    if (response.status == 200) {
      // Pages get fresh nonces, so only other assets compare byte for byte.
      ASSERT_FALSE(out.key.empty()) << shown;
      if (!out.key.ends_with(".html")) {
        EXPECT_EQ(response.body, out.bytes) << shown;
      }
      const std::string body(response.body.begin(), response.body.end());
      EXPECT_EQ(body.find("root:x:0:0"), std::string::npos) << shown;
    } else {
      EXPECT_TRUE(response.status == 404 || response.status == 400) << shown << " " << response.status;
    }
  }
}

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes, or -1 for a byte that cannot lead. C3 >> 5 is 6, so n
    // is 1; 80 fits no case.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The last continuation byte sits at i + n and must lie inside the string: a lone C3 at the
    // end gives i + 1 == s.size() and is refused.
    if (n < 0 || (n == 1 && c < 0xc2) || i + n >= s.size() + (n ? 0 : 1)) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

TEST(HostileServing, PercentDecodingOfAsciiPathsIsValidUtf8) {
  for (const auto& path : hostile_paths()) {
    bool ascii = true;
    for (char c : path) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ASCII input can still name bad bytes: "/%ff%fe" spells FF and FE, which UTF-8 never
    // contains. The path with raw non-ASCII bytes is decoded too, but its result is not judged.
    const std::string decoded = percent_decode(path);
    if (ascii) {
      EXPECT_TRUE(valid_utf8(decoded)) << path.substr(0, 40);
    }
  }
}

TEST(HostileServing, BrotliOutputStopsAtTheCap) {
  // A few bytes that expand to many megabytes: refused once past the cap,
  // never allocated in full.
  const std::vector<std::uint8_t> zeros(8u << 20, 0);
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(zeros.size()));
  // Goes in as the buffer's capacity and comes back as the compressed length; packed itself is not
  // shrunk, so later calls pass packed_size.
  std::size_t packed_size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    zeros.size(), zeros.data(), &packed_size, packed.data()));
  ASSERT_LT(packed_size, 64u);
  EXPECT_FALSE(brotli_decompress(packed.data(), packed_size, 1u << 20));
  // The cap is inclusive: 8388607 is one byte short and must be refused, while 8388608 must pass
  // below.
  EXPECT_FALSE(brotli_decompress(packed.data(), packed_size, zeros.size() - 1));
  const auto whole = brotli_decompress(packed.data(), packed_size, zeros.size());
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, zeros);
}

}  // namespace
}  // namespace veldrane
