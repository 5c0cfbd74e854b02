#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace veldrane {
// The text of every script element without a src attribute, exactly as
// written between its tags, in document order.
std::vector<std::string> inline_scripts(std::string_view html);
}  // namespace veldrane
