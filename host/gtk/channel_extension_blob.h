#pragma once
#include <string_view>

namespace veldrane::gtk {
// The channel extension's shared object (channel_extension.cpp), linked into
// this executable as bytes; written to the channel's private folder at
// start, where the engine loads it from.
std::string_view channel_extension_bytes();
}  // namespace veldrane::gtk
