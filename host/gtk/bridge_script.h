#pragma once
#include <string>
#include <string_view>

namespace veldrane::gtk {
// The document-start script of the app origin's top frame: it defines the one
// global the page may use and keeps the run key in its closure.
std::string bridge_script(std::string_view run_key, bool forward_console);

// The quick channel's half of the bridge: a document-start script of the
// same top frame, run in the world `kChannelWorld`, the only world where the
// message handler `kChannelHandler` exists and where the channel extension
// puts `kDirectChannel`, its socket to the host (used first when there). The
// two halves meet through synchronous events on the window.
std::string channel_script(std::string_view run_key);

inline constexpr const char* kChannelWorld = "veldrane-bridge";
inline constexpr const char* kChannelHandler = "veldrane";
// The object the channel extension gives that world (channel_extension.cpp).
inline constexpr const char* kDirectChannel = "veldraneChannel";
inline constexpr const char* kCallEvent = "veldrane-call";
inline constexpr const char* kReplyEvent = "veldrane-reply";
inline constexpr const char* kReadyEvent = "veldrane-channel";
}  // namespace veldrane::gtk
