#include "host_app.h"

#include <glib-unix.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge_script.h"
#include "channel_server.h"
#include "fs_commands.h"
#include "log.h"
#include "scheme.h"
#include "serving.h"
#include "print_defaults.h"
#include "window_close.h"

namespace veldrane::gtk {

namespace {
constexpr const char* kAppScheme = "veldrane";
constexpr const char* kBridgeScheme = "ipc";

#ifdef VELDRANE_AUTOMATION
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "http://127.0.0.1:3008/" -> "http://127.0.0.1:3008"
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto path = url.find('/', scheme_end + 3);
  return std::string(url.substr(0, path));
}

std::string special_dir(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  return dir ? dir : "";
}

// Page requests are short (a lookup and a decompression); bridge requests
// may wait on the disk or on the user at a dialog, so they get their own
// workers and can never hold up the page's own files.
unsigned page_workers() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}
constexpr unsigned kBridgeWorkers = 4;

// The window icon: the 512 x 512 application picture, linked in already
// decoded as RGBA. The pixbuf borrows the pixels, which live for the process.
GObjectPtr<GdkPixbuf> window_icon(const AppContext& context) {
  const RgbaImage* icon = context.icon;
  if (!icon || !icon->pixels || icon->width <= 0 || icon->height <= 0 ||
      icon->size != static_cast<std::size_t>(icon->width) * icon->height * 4)
    return {};
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(icon->pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                        icon->height, icon->width * 4, nullptr, nullptr));
}

// Benchmarks: the moment of the first contentful paint, on the same
// monotonic clock the benchmark started the process with.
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

// Benchmarks: each time the view is drawn into the window, so that the
// benchmark can tell when the first paint reached the screen.
void add_draw_reporter(WebKitWebView* view) {
  g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                           std::fprintf(stderr, "[bench] draw %.3f\n",
                                        static_cast<double>(g_get_monotonic_time()) / 1000.0);
                           return FALSE;
                         }),
                         nullptr);
}

// Until the first page commits, the view is not drawn into the window. The
// web process paints its blank starting document as soon as the view has a
// size, in about half of all starts just as the navigation begins, and drawing
// that frame (a white page where the first screen is dark) kept the main
// thread busy 40-50 ms exactly when the page's first requests waited on it.
// The window's ground shows instead, as before any frame. The page's own first
// frame is drawn as usual; if the load fails or the web process ends first,
// the view is drawn again from then on.
void hold_blank_frames(WebKitWebView* view) {
  struct Hold {
    WebKitWebView* view;
    gulong handlers[4];
  };
  static constexpr const char* kKey = "veldrane-blank-frames-held";
  auto* hold = new Hold{view, {}};
  // Freed with the view should it go before its first page commits.
  g_object_set_data_full(G_OBJECT(view), kKey, hold, [](gpointer h) { delete static_cast<Hold*>(h); });
  static constexpr auto release = [](Hold* h, bool redraw) {
    WebKitWebView* held = h->view;
    for (gulong id : h->handlers) g_signal_handler_disconnect(held, id);
    if (redraw) gtk_widget_queue_draw(GTK_WIDGET(held));
    g_object_set_data(G_OBJECT(held), kKey, nullptr);  // frees h
  };
  hold->handlers[0] =
      g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean { return TRUE; }),
                       nullptr);
  // Not redrawn at the commit: what the view holds then is still the blank
  // document, and the page's first frame follows with the whole view.
  hold->handlers[1] = g_signal_connect(view, "load-changed",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer h) {
                                         if (event == WEBKIT_LOAD_COMMITTED) release(static_cast<Hold*>(h), false);
                                       }),
                                       hold);
  hold->handlers[2] =
      g_signal_connect(view, "load-failed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer h) -> gboolean {
                         release(static_cast<Hold*>(h), true);
                         return FALSE;
                       }),
                       hold);
  hold->handlers[3] = g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer h) {
        release(static_cast<Hold*>(h), true);
      }),
      hold);
}

// Whether the machine has a GPU the web view could draw with: a DRM render
// node, as Mesa's hardware drivers open.
bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) found = true;
  g_dir_close(dir);
  return found;
}

}  // namespace

HostApp::HostApp(std::shared_ptr<const AppContext> context, HostOptions options)
    : context_(std::move(context)), options_(std::move(options)) {
#ifdef VELDRANE_DEV_SERVER
  // Development builds load the interface from the dev server for live reload.
  start_url_ = std::string(context_->config->dev_server);
#else
  start_url_ = std::string(kAppOrigin) + "/" + std::string(context_->config->window.url);
#endif
  page_origin_ = origin_of(start_url_);
}

HostApp::~HostApp() {
  if (icon_idle_) g_source_remove(icon_idle_);
  // No call comes in by the channel once the pools are gone.
  channel_.reset();
  // Idle workers end now; busy ones only hold shared state.
  page_pool_.reset();
  bridge_pool_.reset();
  if (web_context_) g_object_unref(web_context_);
}

// The dialog service: the native dialogs, or in the automation build the
// answers scripted on its command line.
Result<void> HostApp::init_dialog_service() {
  if (kAutomationBuild && options_.scripted_dialogs) {
    dialogs_ = std::make_unique<ScriptedDialogs>(std::move(options_.dialog_answers));
  } else {
    auto native = std::make_unique<NativeDialogs>();
    native_dialogs_ = native.get();
    dialogs_ = std::move(native);
  }
  return {};
}

// The file-system service creates the scope from the configured patterns and
// the user's folders, then the dialog commands are connected to that scope so
// that every pick grows it before the dialog call answers.
Result<void> HostApp::init_fs_service() {
  const char* home = g_get_home_dir();
  if (!home || home[0] != '/') return Error{"the home folder is not known"};
  UserFolders folders{home, special_dir(G_USER_DIRECTORY_DOCUMENTS), special_dir(G_USER_DIRECTORY_DOWNLOAD),
                      special_dir(G_USER_DIRECTORY_DESKTOP)};
  scope_ = std::make_unique<FsScope>(configured_scope(), folders);
  register_fs_commands(*bridge_, *scope_);
  register_dialog_commands(*bridge_, *dialogs_, *scope_);
  return {};
}

void HostApp::create_web_context() {
  web_context_ = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  // The page's files are the bundle's and never change while the app runs, so
  // the engine may keep what it has fetched. With no cache at all every
  // preload was fetched a second time when used (the six fonts and both head
  // pictures), and the first screen waited for the second copy.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  start_channel();

  webkit_web_context_register_uri_scheme(
      web_context_, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<HostApp*>(self);
        auto context = app->context_;
        serve_app_request(*app->page_pool_, request, [context](const std::string& path) {
          return veldrane::serve_app_request(context->assets, path, context->csp);
        });
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      web_context_, kBridgeScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<HostApp*>(self)->handle_bridge_request(request); },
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

// The quick channel's socket and the web process's extension that talks to
// it, in a folder of the user's runtime directory only this user can enter.
// Without them the bridge still works, by the engine's script messages.
void HostApp::start_channel() {
  if (!options_.channel_socket) return;
  auto server = ChannelServer::start(g_get_user_runtime_dir(), context_->run_key,
                                     [this](std::string call, ChannelServer::Answer answer) {
                                       handle_channel_call(std::move(call), std::move(answer));
                                     });
  if (!server) {
    log_debug("quick channel not started: " + server.error().message);
    return;
  }
  channel_ = std::move(server).value();
  webkit_web_context_set_web_extensions_directory(web_context_, channel_->folder().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context_, g_variant_new("(ssss)", channel_->socket_path().c_str(), context_->run_key.c_str(),
                                  kChannelWorld, page_origin_.c_str()));
  webkit_web_context_add_path_to_sandbox(web_context_, channel_->folder().c_str(), TRUE);
}

// Runs on the main thread when a bridge request arrives. The page that sent
// it must still be the app's own page: a view that somehow shows anything
// else gets no answer from the host.
void HostApp::handle_bridge_request(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  std::shared_ptr<Bridge> bridge = bridge_;
  const bool app_page = view == web_view_ && shown && origin_of(shown) == page_origin_;
  auto streams_body = [bridge](std::string_view command) { return bridge->streams_body(command); };
  auto handle = [bridge, app_page](const BridgeRequest& req) {
    if (!app_page) {
      auto refused = Bridge::error_response("request refused: not the app page", 403);
      refused.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
      return refused;
    }
#ifdef VELDRANE_DEV_SERVER
    // The dev server's pages stand in for the app origin in development builds.
    static const std::string dev_origin = origin_of(app_config().dev_server);
    const std::string* origin = req.header("Origin");
    if (origin && *origin == dev_origin) {
      BridgeRequest as_app = req;
      as_app.headers["origin"] = std::string(kAppOrigin);
      HttpResponse res = bridge->handle(as_app);
      for (auto& [name, value] : res.headers)
        if (name == "Access-Control-Allow-Origin") value = dev_origin;
      return res;
    }
#endif
    return bridge->handle(req);
  };
  serve_bridge_request(*bridge_pool_, request, std::move(handle), streams_body);
}

namespace {

// A bridge answer as the channel carries it: "+" and JSON text, which the
// channel's world passes on to the page's world as it is (values cannot cross
// worlds), or "-" and the host's message for a failure, which becomes a
// rejection.
// File contents go as "*" and the bytes, where the way carries bytes (the
// socket; a script message's reply reaches the page without them).
std::string channel_answer(const HttpResponse& res, bool carries_bytes) {
  if (res.status < 200 || res.status >= 300) return "-" + std::string(res.body.begin(), res.body.end());
  if (res.content_type.rfind("application/octet-stream", 0) == 0) {
    if (!carries_bytes) return "-file contents travel only as a request";
    // A frame's length is 32 bits; no page could hold such a file anyway.
    if (res.body.size() > 0xFFFFFFF0u) return "-the file is too large to read";
    std::string bytes;
    bytes.reserve(res.body.size() + 1);
    bytes.push_back('*');
    bytes.append(res.body.begin(), res.body.end());
    return bytes;
  }
  std::string json;
  if (res.content_type.rfind("application/json", 0) == 0) {
    json.assign(res.body.begin(), res.body.end());
  } else if (!res.body.empty()) {
    json = nlohmann::json(std::string(res.body.begin(), res.body.end()))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return "+" + (json.empty() ? std::string("null") : json);
}

}  // namespace

// A call of the quick channel as the request the fetch path builds, so that
// the core checks key, origin and command exactly as for a fetch; empty when
// the call is not an object naming a command.
std::shared_ptr<BridgeRequest> HostApp::channel_request(const nlohmann::json& message, const std::string& key) const {
  if (!message.is_object() || !message.value("command", nlohmann::json()).is_string()) return nullptr;
  auto req = std::make_shared<BridgeRequest>();
  req->method = "POST";
  req->by_message = true;
  req->command = message["command"].get<std::string>();
  req->headers["x-veldrane-key"] = key;
  req->headers["origin"] = std::string(kAppOrigin);
  req->headers["content-type"] = "application/json";
  const std::string args = message.contains("args") ? message["args"].dump() : "{}";
  req->body.assign(args.begin(), args.end());
  return req;
}

// The path helpers are plain string work and are answered at once; every
// other command may wait on the disk or on a dialog, so it goes to the bridge
// workers. `answer` gets the channel's form of the bridge's answer.
void HostApp::run_channel_call(std::shared_ptr<BridgeRequest> req, std::function<void(const std::string&)> answer) {
  std::shared_ptr<Bridge> bridge = bridge_;
  auto work = [bridge, req, answer = std::move(answer)] {
    HttpResponse res;
    try {
      res = bridge->handle(*req);
    } catch (const std::exception& e) {
      res = Bridge::error_response(e.what(), 500);
    }
    answer(channel_answer(res, req->by_socket));
  };
  if (req->command.rfind("plugin:path|", 0) == 0) {
    work();
  } else {
    bridge_pool_->post(std::move(work));
  }
}

// Small calls with JSON arguments come by the channel extension's socket
// (handle_channel_call) or, where it is missing, as a script message with a
// reply instead of a fetch: ~0.3 ms per round trip against ~2 ms for the
// lightest request through a URI scheme (the socket: under 0.1 ms). The
// handler exists only in the channel's world of the top frame (see
// bridge_script.h), so neither page scripts nor frames can post to it. The
// message carries the same key. The origin is the app origin only while our
// own view shows our own page; anything else is refused before the core sees
// it, as on the fetch path.
void HostApp::handle_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  const char* shown = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
  if (!shown || origin_of(shown) != page_origin_) {
    webkit_script_message_reply_return_error_message(reply, "request refused: not the app page");
    return;
  }
  gchar* raw = jsc_value_to_string(value);
  auto message = nlohmann::json::parse(raw, nullptr, false);
  g_free(raw);
  std::shared_ptr<BridgeRequest> req;
  if (message.is_object() && message.value("key", nlohmann::json()).is_string())
    req = channel_request(message, message["key"].get<std::string>());
  if (!req) {
    webkit_script_message_reply_return_error_message(reply, "request refused: missing or wrong key");
    return;
  }
  // The reply is answered on the main thread, where the engine's objects live.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string answer;
  };
  auto* pending = new Pending{webkit_script_message_reply_ref(reply),
                              JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), {}};
  run_channel_call(req, [pending](const std::string& answer) {
    pending->answer = answer;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          if (p->answer[0] == '-') {
            webkit_script_message_reply_return_error_message(p->reply, p->answer.c_str() + 1);
          } else {
            JSCValue* result = jsc_value_new_string(p->context, p->answer.c_str() + 1);
            webkit_script_message_reply_return_value(p->reply, result);
            g_object_unref(result);
          }
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          auto* p = static_cast<Pending*>(data);
          webkit_script_message_reply_unref(p->reply);
          g_object_unref(p->context);
          delete p;
        });
  });
}

// A call by the channel extension's socket, on that connection's thread: the
// connection has shown the run key, and the extension offers the channel only
// to the app origin's top frame; the host still refuses every call while its
// view shows anything else. Text in: "<id>{...}", text out: "<id> +json" or
// "<id> -message".
void HostApp::handle_channel_call(std::string call, std::function<void(const std::string&)> answer) {
  const auto at = call.find('{');
  if (at == 0 || at == std::string::npos || at > 40) return;  // no id to answer to
  const std::string id = call.substr(0, at);
  auto reply = [id, answer = std::move(answer)](const std::string& text) { answer(id + " " + text); };
  if (!showing_app_page_.load()) {
    reply("-request refused: not the app page");
    return;
  }
  auto message = nlohmann::json::parse(call.begin() + static_cast<std::ptrdiff_t>(at), call.end(), nullptr, false);
  auto req = channel_request(message, context_->run_key);
  if (!req) {
    reply("-request refused: not a call");
    return;
  }
  req->by_socket = true;
  run_channel_call(req, std::move(reply));
}

WebKitWebView* HostApp::create_web_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source = bridge_script(context_->run_key, kAutomationBuild);
  // Top frame only, and only on our own pages: no other page, and no frame
  // inside ours, ever holds the key.
  const std::string allowed_pages = page_origin_ + "/*";
  const gchar* allow[] = {allowed_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  // The quick channel for small calls (see handle_bridge_message): its
  // handler and the script that posts to it live in a world of their own.
  const std::string channel = channel_script(context_->run_key);
  WebKitUserScript* channel_half =
      webkit_user_script_new_for_world(channel.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, channel_half);
  webkit_user_script_unref(channel_half);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelHandler, kChannelWorld);
  g_signal_connect(content, "script-message-with-reply-received::veldrane",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<HostApp*>(self)->handle_bridge_message(value, reply);
                     return TRUE;
                   }),
                   this);

  if (kAutomationBuild && options_.report_paint) add_paint_reporter(content);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);

  if (kAutomationBuild && options_.report_paint) add_draw_reporter(view);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!has_gpu_render_node()) {
    // Without a GPU, accelerated compositing runs on Mesa's software GL:
    // compiling its shaders took about a quarter of all CPU time up to the
    // first paint (perf), and painting without compositing reached first
    // paint about a third sooner. With a GPU, WebKit's default stands.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // What the channel's threads check before every call.
  g_signal_connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                     auto* app = static_cast<HostApp*>(self);
                     const char* uri = webkit_web_view_get_uri(v);
                     app->showing_app_page_.store(uri && origin_of(uri) == app->page_origin_);
                   }),
                   this);
  return view;
}

void HostApp::open_externally(const std::string& uri) {
  if (kAutomationBuild && options_.automation) {
    // Tests check what would have opened; no browser is started under test.
    std::fprintf(stderr, "[shell] open in browser: %s\n", uri.c_str());
    return;
  }
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// The web view shows only the app origin. An http(s) link the user follows
// opens in their browser; every other navigation and every new window is
// refused.
bool HostApp::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: WebKit's default (show or download) is fine for our own pages
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw = webkit_uri_request_get_uri(request);
  const std::string uri = raw ? raw : "";
  // about:srcdoc is the document of a frame written inline in our own pages;
  // it inherits the page's origin and policy and gets no bridge. about:blank
  // is refused: a new frame starts on it without asking, so the only
  // navigation to it that asks is one that would empty a frame already
  // showing something (the whole application, for the top frame).
  const bool own = starts_with(uri, page_origin_ + "/") || uri == "about:srcdoc";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if ((starts_with(uri, "http://") || starts_with(uri, "https://")) &&
      webkit_navigation_action_is_user_gesture(action)) {
    open_externally(uri);
  } else {
    log_debug("navigation refused: " + uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The icon goes to the window (and becomes the default of its dialogs) once
// the first page has loaded, on an idle turn of the loop. On X11 the
// 512-pixel picture becomes a 2 MiB window property and a legacy pixmap made
// from it: set before the window was shown, that took the main thread some
// 40 ms in the middle of the web process's start and delayed the first
// paint. A window list shows the icon a moment later; nothing else uses it.
void HostApp::give_icon_after_load() {
  if (!icon_) return;
  icon_on_load_ = g_signal_connect(
      web_view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        auto* self = static_cast<HostApp*>(data);
        g_signal_handler_disconnect(view, self->icon_on_load_);
        self->icon_on_load_ = 0;
        self->icon_idle_ = g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) -> gboolean {
              auto* self = static_cast<HostApp*>(data);
              self->icon_idle_ = 0;
              gtk_window_set_default_icon(self->icon_.get());
              if (self->window_) gtk_window_set_icon(GTK_WINDOW(self->window_), self->icon_.get());
              return G_SOURCE_REMOVE;
            },
            self, nullptr);
      }),
      this);
}

Result<void> HostApp::create_window() {
  const WindowRecord& rec = context_->config->window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return Error{"could not create the main window"};
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, std::string(rec.title).c_str());
  gtk_widget_set_name(window_, std::string(rec.label).c_str());
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Until the page's first paint (the web process takes a few hundred
  // milliseconds to start) the window's own background shows where the page
  // will be: the pages' ground colour, not the theme's light grey, which
  // flashed before every dark first screen. The header bar keeps the theme.
  GtkCssProvider* ground = gtk_css_provider_new();
  gtk_css_provider_load_from_data(ground, "window { background-color: #0e0b07; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(ground),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(ground);

  web_view_ = create_web_view();
  if (!web_view_) return Error{"could not create the web view"};
  GtkWidget* view = GTK_WIDGET(web_view_);
  // The record's size is the page's size: the header bar comes on top.
  gtk_widget_set_size_request(view, static_cast<int>(rec.min_width), static_cast<int>(rec.min_height));
  g_signal_connect(web_view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     return static_cast<HostApp*>(self)->decide_policy(decision, type);
                   }),
                   this);
  // Nothing is ever opened in a second view.
  g_signal_connect(web_view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(web_view_, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }),
                   window_);
  gtk_container_add(GTK_CONTAINER(window_), view);
  dropped_files_.attach(web_view_);

  menu_target_ = MenuTarget{window, web_view_, context_->config, icon_.get()};
  install_app_menu(&menu_target_);
  close_guard_ = std::make_unique<CloseGuard>(window, web_view_);
  close_guard_->register_commands(*bridge_);
  print_defaults_ = std::make_unique<PrintDefaults>(window, web_view_, *scope_);
  print_defaults_->register_commands(*bridge_);
  gtk_window_set_default_size(window, static_cast<int>(rec.width), static_cast<int>(rec.height));

  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<HostApp*>(self)->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  if (native_dialogs_) native_dialogs_->set_parent(window);

  give_icon_after_load();
  hold_blank_frames(web_view_);
  webkit_web_view_load_uri(web_view_, start_url_.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(window);
  return {};
}

Result<void> HostApp::run() {
  set_debug_sink([](const std::string& line) { g_debug("%s", line.c_str()); });

  // The application: its event loop exists once GTK is initialised (main).
  // The built-in services the interface uses: the path helpers.
  bridge_ = std::make_shared<Bridge>(context_->run_key, context_->permissions);
  register_path_commands(*bridge_);
#ifdef VELDRANE_AUTOMATION
  // Console output and uncaught errors of the page, into the test log.
  bridge_->add_command("automation|log", [](const BridgeRequest& req) {
    const auto entry = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (entry.is_object() && entry.value("text", nlohmann::json()).is_string()) {
      std::fprintf(stderr, "[page %s] %s\n", entry.value("level", "log").c_str(),
                   entry["text"].get<std::string>().c_str());
    } else {
      std::fprintf(stderr, "[page] %.*s\n", static_cast<int>(req.body.size()),
                   reinterpret_cast<const char*>(req.body.data()));
    }
    return Bridge::json_response("null");
  });
  bridge_->policy().grant("automation|log");
  // Which way a call travelled: a page that missed the quick channel still
  // gets every answer, by the slow way, so only the host can tell.
  bridge_->add_command("automation|transport", [](const BridgeRequest& req) {
    return Bridge::json_response(req.by_socket    ? "\"socket\""
                                 : req.by_message ? "\"message\""
                                                  : "\"request\"");
  });
  bridge_->policy().grant("automation|transport");
#endif
  // Files dropped on the window from other programs (see drop.h).
  dropped_files_.register_commands(*bridge_);
  icon_ = window_icon(*context_);

  // The bridge's channel and the app origin, served from worker pools.
  page_pool_ = std::make_unique<WorkerPool>("veldrane-page", page_workers());
  bridge_pool_ = std::make_unique<WorkerPool>("veldrane-ipc", kBridgeWorkers);
  create_web_context();

  // The two registered services, dialog first, then the file system.
  if (auto r = init_dialog_service(); !r) return r;
  if (auto r = init_fs_service(); !r) return r;

  // What to open at start: the command line's files and folders, or what
  // was open when the app last closed.
  {
    gchar* cwd = g_get_current_dir();
    session_ = std::make_unique<SessionStore>(default_state_dir(), *scope_,
                                              classify_targets(options_.open_paths, cwd ? cwd : "/"));
    g_free(cwd);
    session_->register_commands(*bridge_);
  }

  // The `main` window, loading index.html from the app origin.
  if (auto r = create_window(); !r) return r;

  // The loop runs until the only window is closed, or until the session asks
  // the program to end: then it ends the same way, cleaning up after itself.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  gtk_main();
  return {};
}

}  // namespace veldrane::gtk
