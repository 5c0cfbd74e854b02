#pragma once
// The embedded interface bundle: Brotli-compressed files in one blob, found by
// exact key through a perfect hash computed at build time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrane {

struct AssetEntry {
  const char* key;           // URL path with a leading "/"
  std::uint32_t offset;      // into the blob
  std::uint32_t size;        // compressed length
};

struct ScriptHash {
  enum class Kind : std::uint8_t { Script, Style };
  Kind kind;
  const char* text;  // 'sha256-<Base64>'
};

struct PageHashes {
  const char* page;  // key of an .html file
  const ScriptHash* hashes;
  std::size_t count;
};

// Plain data emitted by the bundler; the asset table only reads it.
struct BundleData {
  const std::uint8_t* blob;
  std::size_t blob_size;
  const AssetEntry* entries;
  std::size_t entry_count;
  const std::int32_t* slots;  // slot -> entry index, or -1
  std::size_t slot_count;     // a power of two
  std::uint64_t seed;
  const ScriptHash* global_hashes;
  std::size_t global_hash_count;
  const PageHashes* pages;
  std::size_t page_count;
};

class AssetTable {
 public:
  explicit AssetTable(const BundleData& data) : data_(data) {}

  // The decompressed bytes, or nothing when the key is absent or its bytes
  // do not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Global script hashes followed by the page's own.
  std::vector<ScriptHash> script_hashes(std::string_view page) const;

  struct Item {
    std::string_view key;
    const std::uint8_t* data;
    std::size_t size;
  };
  std::vector<Item> items() const;

 private:
  const AssetEntry* find(std::string_view key) const;
  BundleData data_;
};

// Streaming Brotli decode with fixed 4 KiB work buffers into a buffer whose
// first capacity is the compressed length. Output beyond `max_output` bytes
// is a failure, so a few bytes that expand without end cannot exhaust memory.
inline constexpr std::size_t kMaxDecodedAsset = std::size_t{256} << 20;
std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::uint8_t* data,
                                                           std::size_t size,
                                                           std::size_t max_output = kMaxDecodedAsset);

// The bundle linked into the executable (generated at build time).
const BundleData& embedded_bundle();

}  // namespace veldrane
