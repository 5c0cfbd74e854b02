// The glob engine with the input split at the first newline into a pattern
// and a path. Besides not crashing, an escaped path must match itself, and
// with exact case an escaped path matches no other path at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view path = newline == std::string_view::npos ? input : input.substr(newline + 1);
  veldrane::glob_match(pattern, path);
  if (!veldrane::GlobPattern(veldrane::glob_escape(path)).matches(path)) __builtin_trap();
  const veldrane::GlobPattern exact(veldrane::glob_escape(pattern), veldrane::GlobPattern::Case::Exact);
  if (exact.matches(path) != (pattern == path)) __builtin_trap();
  return 0;
}
