#pragma once
// The hash shared by the bundler (which searches for a seed that makes it
// collision-free over the bundle's keys) and the asset table (which uses it to
// find a key's only possible slot). Keeping both in one header means the two
// can never disagree.
#include <cstdint>
#include <string_view>

namespace veldrane {

constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace veldrane
