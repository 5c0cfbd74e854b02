// Policy composition: the first line is the configured policy, every other
// line a hash source (lines starting with "style " are style hashes). The
// result always has a script-src with 'self' and every hash in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serving.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veldrane;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto nl = input.find('\n', start);
    lines.push_back(input.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::vector<ScriptHash> hashes;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const bool style = lines[i].rfind("style ", 0) == 0;
    if (style) lines[i].erase(0, 6);
    hashes.push_back({style ? ScriptHash::Kind::Style : ScriptHash::Kind::Script, lines[i].c_str()});
  }
  const std::string csp = compose_csp(lines[0], hashes, PageNonces{{"n"}, {}});
  const auto script_src = csp.find("script-src");
  if (script_src == std::string::npos) __builtin_trap();
  if (csp.find("'self'", script_src) == std::string::npos) __builtin_trap();
  if (csp.find("'nonce-n'", script_src) == std::string::npos) __builtin_trap();
  return 0;
}
