#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "asset_hash.h"

namespace veldrane {

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (data_.slot_count == 0) return nullptr;
  const auto slot = asset_key_hash(key, data_.seed) & (data_.slot_count - 1);
  const std::int32_t index = data_.slots[slot];
  if (index < 0) return nullptr;
  const AssetEntry& entry = data_.entries[index];
  return key == entry.key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(data_.blob + entry->offset, entry->size);
}

std::vector<ScriptHash> AssetTable::script_hashes(std::string_view page) const {
  std::vector<ScriptHash> out(data_.global_hashes, data_.global_hashes + data_.global_hash_count);
  for (std::size_t i = 0; i < data_.page_count; ++i) {
    if (page == data_.pages[i].page) {
      out.insert(out.end(), data_.pages[i].hashes, data_.pages[i].hashes + data_.pages[i].count);
      break;
    }
  }
  return out;
}

std::vector<AssetTable::Item> AssetTable::items() const {
  std::vector<Item> out;
  out.reserve(data_.entry_count);
  for (std::size_t i = 0; i < data_.entry_count; ++i) {
    const AssetEntry& e = data_.entries[i];
    out.push_back({e.key, data_.blob + e.offset, e.size});
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::uint8_t* data,
                                                           std::size_t size,
                                                           std::size_t max_output) {
  constexpr std::size_t kChunk = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(std::min(size, max_output));
  std::uint8_t in_buf[kChunk];
  std::uint8_t out_buf[kChunk];
  std::size_t consumed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;

  for (;;) {
    if (avail_in == 0 && consumed < size) {
      avail_in = std::min(kChunk, size - consumed);
      std::memcpy(in_buf, data + consumed, avail_in);
      consumed += avail_in;
      next_in = in_buf;
    }
    std::size_t avail_out = kChunk;
    std::uint8_t* next_out = out_buf;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    if (static_cast<std::size_t>(next_out - out_buf) > max_output - out.size()) return std::nullopt;
    out.insert(out.end(), out_buf, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0 || consumed != size) return std::nullopt;  // trailing garbage
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && consumed >= size) {
      return std::nullopt;  // truncated
    }
  }
}

}  // namespace veldrane
