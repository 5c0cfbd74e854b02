// The inline-script extractor over arbitrary HTML: every script it returns
// is a piece of the input, in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  for (const auto& script : veldrane::inline_scripts(html)) {
    const auto at = html.find(script, from);
    if (at == std::string_view::npos) __builtin_trap();
    from = at;
  }
  return 0;
}
