#include "testing/automation.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace veldrane::gtk::testing {

void add_paint_reporter(WebKitUserContentManager* content) {
  WebKitUserScript* script = webkit_user_script_new(
      "new PerformanceObserver((list) => {"
      "  for (const e of list.getEntries())"
      "    if (e.name === 'first-contentful-paint')"
      "      window.webkit.messageHandlers.bench.postMessage(`${performance.timeOrigin + e.startTime} ${e.startTime}`);"
      "}).observe({ type: 'paint', buffered: true });",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Holds no data of anyone's: it goes with the content manager.
  g_signal_connect(content, "script-message-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     // The page sends the paint's own time on its clock (the wall clock) and
                     // from the start of the navigation; this adds both clocks now, so that
                     // the benchmark places the paint on its monotonic clock. The message
                     // itself arrives 20-100 ms after the paint, later the busier the page is
                     // just after it, which is no part of the start.
                     g_autofree char* sent = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     std::fprintf(stderr, "[bench] first-contentful-paint now %.3f wall %.3f painted %s\n",
                                  static_cast<double>(g_get_monotonic_time()) / 1000.0,
                                  static_cast<double>(g_get_real_time()) / 1000.0, sent);
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
}

void add_draw_reporter(WebKitWebView* view) {
  // Holds no data of anyone's: it goes with the view.
  g_signal_connect_after(view, kDrawSignal, G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                           std::fprintf(stderr, "[bench] draw %.3f\n",
                                        static_cast<double>(g_get_monotonic_time()) / 1000.0);
                           return FALSE;
                         }),
                         nullptr);
}

void add_automation_commands(Bridge& bridge) {
  // Console output and uncaught errors of the page, into the test log.
  bridge.add_command("automation|log", [](const Call& call) {
    const auto entry = nlohmann::json::parse(call.body.begin(), call.body.end(), nullptr, false);
    if (entry.is_object() && entry.value("text", nlohmann::json()).is_string()) {
      std::fprintf(stderr, "[page %s] %s\n", entry.value("level", "log").c_str(),
                   entry["text"].get<std::string>().c_str());
    } else {
      std::fprintf(stderr, "[page] %.*s\n", static_cast<int>(call.body.size()),
                   reinterpret_cast<const char*>(call.body.data()));
    }
    return Bridge::json_response("null");
  });
  // Which way a call travelled: a page that missed the quick channel still
  // gets every answer, by the slow way, so only the host can tell.
  bridge.add_command("automation|transport", [](const Call& call) {
    switch (call.transport) {
      case Transport::Socket:
        return Bridge::json_response("\"socket\"");
      case Transport::Message:
        return Bridge::json_response("\"message\"");
      case Transport::Request:
        break;
    }
    return Bridge::json_response("\"request\"");
  });
  bridge.policy().grant_test_build();
}

}  // namespace veldrane::gtk::testing
