#pragma once
// What only the automation build (veldrane-automation) adds to the host, for
// the tests and the benchmarks; the shipped executable holds none of it.
#include "bridge.h"
#include "compat.h"

namespace veldrane::gtk::testing {

// Benchmarks: the moment of the first contentful paint, on the same
// monotonic clock the benchmark started the process with.
void add_paint_reporter(WebKitUserContentManager* content);

// Benchmarks: each time the view is drawn into the window, so that the
// benchmark can tell when the first paint reached the screen.
void add_draw_reporter(WebKitWebView* view);

// The test build's own commands: the page's console output and uncaught
// errors into the test log ("automation|log"), and which way a call
// travelled ("automation|transport"), granted as the command table says.
void add_automation_commands(Bridge& bridge);

}  // namespace veldrane::gtk::testing
