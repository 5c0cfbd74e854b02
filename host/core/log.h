#pragma once
#include <functional>
#include <string>

namespace veldrane {
// The core has no logging back end of its own: the platform edge installs a
// sink (GLib's debug channel in the desktop host), tests install a recorder.
using LogSink = std::function<void(const std::string&)>;
void set_debug_sink(LogSink sink);
void log_debug(const std::string& line);
}  // namespace veldrane
