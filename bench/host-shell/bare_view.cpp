// The reference the host is measured against: a bare WebKitGTK window of the
// same size, with the same sandbox, loading a near-empty page from a custom
// scheme. It also answers the same kinds of requests the bridge does, with
// no checks and no worker threads, so transfers have a floor to compare with.
//   bare-webview [--automation] [--report-paint]
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

WebKitWebView* g_view = nullptr;

void answer(WebKitURISchemeRequest* request, std::string body, const char* type) {
  auto* copy = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// "/" the page; "/blob?n=N" N bytes; "/echo" the size of the posted body.
void handle(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (path == "/blob") {
    const char* n = std::strstr(uri, "n=");
    answer(request, std::string(n ? std::strtoul(n + 2, nullptr, 10) : 0, 'x'), "application/octet-stream");
  } else if (path == "/echo") {
    std::size_t total = 0;
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      std::vector<char> buf(65536);
      gssize n;
      while ((n = g_input_stream_read(body, buf.data(), buf.size(), nullptr, nullptr)) > 0) total += n;
      g_object_unref(body);
    }
    answer(request, std::to_string(total), "text/plain");
  } else {
    answer(request, "<!doctype html><meta charset=utf-8><title>bare</title><p>.</p>", "text/html");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false, report_paint = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    if (std::strcmp(argv[i], "--report-paint") == 0) report_paint = true;
  }
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bare", handle, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return g_view; }), nullptr);
                     }),
                     nullptr);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (report_paint) {
    WebKitUserScript* script = webkit_user_script_new(
        "new PerformanceObserver((list) => {"
        "  for (const e of list.getEntries())"
        "    if (e.name === 'first-contentful-paint')"
        "      window.webkit.messageHandlers.bench.postMessage(`${performance.timeOrigin + e.startTime} ${e.startTime}`);"
        "}).observe({ type: 'paint', buffered: true });",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                       // The page sends the paint's own time on its clock (the wall clock) and
                       // from the start of the navigation; this adds both clocks now, so that
                       // the benchmark places the paint on its monotonic clock. The message
                       // itself arrives 20-100 ms after the paint, later the busier the page is
                       // just after it, which is no part of the start.
                       char* sent = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                       std::fprintf(stderr, "[bench] first-contentful-paint now %.3f wall %.3f painted %s\n",
                                    static_cast<double>(g_get_monotonic_time()) / 1000.0,
                                    static_cast<double>(g_get_real_time()) / 1000.0, sent);
                       g_free(sent);
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "bench");
  }
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "is-controlled-by-automation", automation, nullptr));
  if (report_paint)
    g_signal_connect_after(g_view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                             std::fprintf(stderr, "[bench] draw %.3f\n",
                                          static_cast<double>(g_get_monotonic_time()) / 1000.0);
                             return FALSE;
                           }),
                           nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(g_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                   window);
  webkit_web_view_load_uri(g_view, "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
