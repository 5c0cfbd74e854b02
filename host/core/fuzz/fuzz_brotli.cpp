// The asset table's Brotli decoder on arbitrary bytes with a small output
// cap: it answers bytes or nothing, never more than the cap, and a decode
// that succeeds without the cap gives the same bytes.
#include <cstddef>
#include <cstdint>

#include "assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kCap = 1 << 20;
  const auto capped = veldrane::brotli_decompress(data, size, kCap);
  if (capped && capped->size() > kCap) __builtin_trap();
  if (capped) {
    const auto again = veldrane::brotli_decompress(data, size, capped->size());
    if (!again || *again != *capped) __builtin_trap();
  }
  return 0;
}
