#include "host_app.h"

#include <cstdio>
#include <cstring>

#include "bridge_script.h"
#include "log.h"
#include "scheme.h"
#include "serving.h"

namespace veldrane::gtk {

namespace {
constexpr const char* kAppScheme = "veldrane";
constexpr const char* kBridgeScheme = "ipc";

bool starts_with(const char* s, const char* prefix) {
  return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
}  // namespace

HostApp::HostApp(std::shared_ptr<const AppContext> context, HostOptions options)
    : context_(std::move(context)), options_(options) {
  bridge_ = std::make_unique<Bridge>(context_->run_key);
  register_path_commands(*bridge_);
#ifdef VELDRANE_AUTOMATION
  bridge_->add_command("automation|log", [](const BridgeRequest& req) {
    std::fprintf(stderr, "[page] %.*s\n", static_cast<int>(req.body.size()),
                 reinterpret_cast<const char*>(req.body.data()));
    return Bridge::json_response("null");
  });
#endif
}

HostApp::~HostApp() {
  if (web_context_) g_object_unref(web_context_);
}

void HostApp::create_web_context() {
  web_context_ = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(
      web_context_, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<HostApp*>(self);
        auto context = app->context_;
        serve_app_request(request, [context](const std::string& path) {
          return veldrane::serve_app_request(context->assets, path, context->csp);
        });
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      web_context_, kBridgeScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<HostApp*>(self);
        Bridge* bridge = app->bridge_.get();
        serve_bridge_request(request, [bridge](const BridgeRequest& req) { return bridge->handle(req); });
      },
      this, nullptr);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);

#ifdef VELDRANE_AUTOMATION
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "Veldrane");
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                                          return static_cast<HostApp*>(app)->web_view_;
                                        }),
                                        self);
                     }),
                     this);
  }
#endif
}

WebKitWebView* HostApp::create_web_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source = bridge_script(context_->run_key,
#ifdef VELDRANE_AUTOMATION
                                           true
#else
                                           false
#endif
  );
  const gchar* allow[] = {"veldrane://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  return view;
}

// The web view shows only the app origin. http(s) links open in the user's
// browser; every other target is refused.
bool HostApp::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const bool app = starts_with(uri, "veldrane://localhost/") || (uri && std::strcmp(uri, "about:blank") == 0);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && app) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if ((starts_with(uri, "http://") || starts_with(uri, "https://")) &&
      webkit_navigation_action_is_user_gesture(action)) {
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void HostApp::create_window() {
  const WindowRecord& rec = context_->config->window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(rec.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(rec.width),
                              static_cast<int>(rec.height));
  set_window_min_size(GTK_WINDOW(window_), static_cast<int>(rec.min_width),
                      static_cast<int>(rec.min_height));
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_widget_set_name(window_, std::string(rec.label).c_str());

  web_view_ = create_web_view();
  g_signal_connect(web_view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<HostApp*>(self)->decide_policy(decision, type);
                   }),
                   this);
  g_signal_connect(web_view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  const std::string url = "veldrane://localhost/" + std::string(rec.url);
  webkit_web_view_load_uri(web_view_, url.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

Result<void> HostApp::run() {
  set_debug_sink([](const std::string& line) { g_debug("%s", line.c_str()); });
  create_web_context();
  create_window();
  if (!window_ || !web_view_) return Error{"could not create the main window"};
  gtk_main();
  return {};
}

}  // namespace veldrane::gtk
