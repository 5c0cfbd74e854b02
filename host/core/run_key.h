#pragma once
// The run's key: what every bridge call and the channel's handshake must show.
#include <string>
#include <string_view>

namespace veldrane {

// A fresh 128-bit key from the system's random source, as 32 hex digits.
std::string generate_run_key();
// Constant time: how much of a wrong key matched is not told by the time taken.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace veldrane
