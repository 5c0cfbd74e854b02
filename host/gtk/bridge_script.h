#pragma once
#include <string>
#include <string_view>

namespace veldrane::gtk {
// The document-start script of the app origin's top frame: it defines the one
// global the page may use and keeps the run key in its closure.
std::string bridge_script(std::string_view run_key, bool forward_console);
}  // namespace veldrane::gtk
