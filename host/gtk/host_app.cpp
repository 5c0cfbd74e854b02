#include "host_app.h"

#include <glib-unix.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "bridge_script.h"
#include "channel_extension_blob.h"
#include "channel_server.h"
#include "fs_commands.h"
#include "log.h"
#include "navigation.h"
#include "scheme.h"
#include "serving.h"
#include "print_defaults.h"
#include "window_close.h"
#ifdef VELDRANE_AUTOMATION
#include "testing/automation.h"
#endif

namespace veldrane::gtk {

namespace {
constexpr const char* kAppScheme = "veldrane";
constexpr const char* kBridgeScheme = "ipc";

#ifdef VELDRANE_AUTOMATION
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif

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
// One more than the four that calls share: the page's standing question for
// outside changes ("watch|next") holds one while it waits.
constexpr unsigned kBridgeWorkers = 5;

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
      g_signal_connect(view, kDrawSignal, G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean { return TRUE; }),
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
  // A worker waiting for outside changes lets go, so the pools can end.
  if (watch_hub_) watch_hub_->stop();
  // No call comes in by the channel once the pools are gone.
  channel_.reset();
  // Idle workers end now; busy ones only hold shared state.
  page_pool_.reset();
  bridge_pool_.reset();
  // The handlers given `this` go before it does; the objects may outlive it.
  for (gpointer object : {static_cast<gpointer>(web_context_.get()), static_cast<gpointer>(content_.get()),
                          static_cast<gpointer>(view_.get()), static_cast<gpointer>(window_)})
    if (object) g_signal_handlers_disconnect_by_data(object, this);
  // A window still standing (a start that failed after making it) goes
  // now: the menu's actions, the drop target and the close guard hold
  // members of this object, and disposing the window and its view drops
  // every handler on them.
  if (window_) gtk_widget_destroy(std::exchange(window_, nullptr));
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
  // Outside changes to what the page has open, within the same scope.
  watch_hub_ = std::make_unique<WatchHub>(*scope_);
  file_watcher_ = std::make_unique<FileWatcher>(*watch_hub_);
  watch_hub_->register_commands(*bridge_);
  return {};
}

void HostApp::create_web_context() {
  web_context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new());
  webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  // The page's files are the bundle's and never change while the app runs, so
  // the engine may keep what it has fetched. With no cache at all every
  // preload was fetched a second time when used (the six fonts and both head
  // pictures), and the first screen waited for the second copy.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  start_channel();

  webkit_web_context_register_uri_scheme(
      web_context_.get(), kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<HostApp*>(self);
        auto context = app->context_;
        serve_app_request(*app->page_pool_, request, [context](const std::string& path) {
          return veldrane::serve_app_request(context->assets, path, context->csp);
        });
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      web_context_.get(), kBridgeScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<HostApp*>(self)->handle_bridge_request(request); },
      this, nullptr);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);

#ifdef VELDRANE_AUTOMATION
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started",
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
  auto server = ChannelServer::start(
      g_get_user_runtime_dir(), context_->run_key, channel_extension_bytes(),
      [this](channel::Incoming call, const std::string& shown_key, ChannelServer::Answer answer) {
        handle_channel_call(std::move(call), shown_key, std::move(answer));
      });
  if (!server) {
    log_debug("quick channel not started: " + server.error().message);
    return;
  }
  channel_ = std::move(server).value();
  webkit_web_context_set_web_extensions_directory(web_context_.get(), channel_->folder().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context_.get(), g_variant_new("(ssss)", channel_->socket_path().c_str(), context_->run_key.c_str(),
                                  kChannelWorld, page_origin_.c_str()));
  webkit_web_context_add_path_to_sandbox(web_context_.get(), channel_->folder().c_str(), TRUE);
}

// The three transports below only translate: each turns what arrived into a
// Call carrying what its way established (the key shown, the origin, whether
// our view shows our page), and the core's gate (Bridge::handle) judges
// every call the same way.

// The origin a call by message or socket comes from: the app origin while our
// view shows our own page (in development builds, the dev server's page
// stands in for it), else the origin the view shows.
std::string HostApp::calling_origin(const char* shown) const {
  if (!shown) return {};
  std::string origin = origin_of(shown);
  return origin == page_origin_ ? std::string(kAppOrigin) : origin;
}

// Transport 1, a request of the bridge's scheme, run on the main thread when
// it arrives: the request's headers carry the key and origin; the page that
// sent it must still be the app's own page in the app's one view.
void HostApp::handle_bridge_request(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  std::shared_ptr<Bridge> bridge = bridge_;
  const bool app_page = view == web_view_ && shown && origin_of(shown) == page_origin_;
  auto streams_body = [bridge](std::string_view command) { return bridge->streams_body(command); };
  auto handle = [bridge, app_page](const Call& req) {
    Call call = req;  // a JSON body or none: a streamed body stays with its source
    call.from_app_page = app_page;
#ifdef VELDRANE_DEV_SERVER
    // The dev server's pages stand in for the app origin in development builds.
    static const std::string dev_origin = origin_of(app_config().dev_server);
    const std::string* origin = req.header("Origin");
    if (origin && *origin == dev_origin) {
      call.headers["origin"] = std::string(kAppOrigin);
      HttpResponse res = bridge->handle(call);
      for (auto& [name, value] : res.headers)
        if (name == "Access-Control-Allow-Origin") value = dev_origin;
      return res;
    }
#endif
    return bridge->handle(call);
  };
  serve_bridge_request(*bridge_pool_, request, std::move(handle), streams_body);
}

// The path helpers are plain string work and are answered at once; every
// other command may wait on the disk or on a dialog, so it goes to the bridge
// workers. `answer` gets the channel's form of the gate's answer. A call that
// is `stale` by the time a worker takes it (its page was reloaded while it
// waited) is dropped unrun: a page that made a thousand calls and reloaded
// would otherwise have its new page's calls wait behind all of them.
void HostApp::run_channel_call(std::shared_ptr<Call> call, std::function<void(const std::string&)> answer,
                               std::function<bool()> stale) {
  std::shared_ptr<Bridge> bridge = bridge_;
  auto work = [bridge, call, answer = std::move(answer), stale = std::move(stale)] {
    if (stale && stale()) return;
    HttpResponse res;
    try {
      res = bridge->handle(*call);
    } catch (const std::exception& e) {
      res = Bridge::error_response(e.what(), 500);
    }
    answer(channel::answer_body(res, call->transport == Transport::Socket));
  };
  if (call->command.rfind("plugin:path|", 0) == 0) {
    work();
  } else {
    bridge_pool_->post(std::move(work));
  }
}

// Transport 2, a script message with a reply. Small calls with JSON arguments
// come by the channel extension's socket (transport 3) or, where it is
// missing, as a script message with a reply instead of a fetch: ~0.3 ms per
// round trip against ~2 ms for the lightest request through a URI scheme
// (the socket: under 0.1 ms). The handler exists only in the channel's world
// of the top frame (see bridge_script.h), so neither page scripts nor frames
// can post to it. The message carries the key: {"key":..,"command":..,"args":..}.
void HostApp::handle_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  g_autofree gchar* raw = jsc_value_to_string(value);
  const auto message = nlohmann::json::parse(raw, nullptr, false);
  auto call = std::make_shared<Call>();
  call->transport = Transport::Message;
  const char* shown = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
  call->from_app_page = shown && origin_of(shown) == page_origin_;
  call->origin = calling_origin(shown);
  if (message.is_object()) {
    if (auto key = message.find("key"); key != message.end() && key->is_string()) call->key = key->get<std::string>();
    if (auto command = message.find("command"); command != message.end() && command->is_string())
      call->command = command->get<std::string>();
  }
  if (call->command.empty()) {
    webkit_script_message_reply_return_error_message(reply, "request refused: not a call");
    return;
  }
  const auto args = message.find("args");
  const std::string body = args == message.end() ? "{}" : args->dump();
  call->body.assign(body.begin(), body.end());
  // The reply is answered on the main thread, where the engine's objects live.
  struct Pending {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    std::string answer;
    ~Pending() { webkit_script_message_reply_unref(reply); }
  };
  auto* pending = new Pending{webkit_script_message_reply_ref(reply),
                              GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)), {}};
  run_channel_call(call, [pending](const std::string& answer) {
    pending->answer = answer;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          if (p->answer[0] == '-') {
            webkit_script_message_reply_return_error_message(p->reply, p->answer.c_str() + 1);
          } else {
            GObjectPtr<JSCValue> result(jsc_value_new_string(p->context.get(), p->answer.c_str() + 1));
            webkit_script_message_reply_return_value(p->reply, result.get());
          }
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  });
}

// Transport 3, a call by the channel extension's socket, on that
// connection's thread: the connection showed `shown_key` at its handshake
// (channel_codec.h), and the extension offers the channel only to the app
// origin's top frame; the gate still refuses every call while the view shows
// anything else.
void HostApp::handle_channel_call(channel::Incoming in, const std::string& shown_key, ChannelServer::Answer answer) {
  auto call = std::make_shared<Call>();
  call->transport = Transport::Socket;
  call->command = std::move(in.command);
  call->key = shown_key;
  call->from_app_page = showing_app_page_.load();
  call->origin = call->from_app_page ? std::string(kAppOrigin) : std::string();
  call->body.assign(in.args.begin(), in.args.end());
  run_channel_call(
      call, [id = std::move(in.id), answer](const std::string& body) { answer(channel::answer(id, body)); },
      [answer] { return answer.stale(); });
}

WebKitWebView* HostApp::create_web_view() {
  content_ = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  WebKitUserContentManager* content = content_.get();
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

#ifdef VELDRANE_AUTOMATION
  if (options_.report_paint) testing::add_paint_reporter(content);
#endif

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            options_.automation ? TRUE : FALSE, nullptr));
  // Held until the host ends, past the window's end, so that the handlers
  // given `this` are let go of there.
  view_ = GObjectPtr<WebKitWebView>::ref(view);

#ifdef VELDRANE_AUTOMATION
  if (options_.report_paint) testing::add_draw_reporter(view);
#endif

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

// The web view shows only the app origin (decide_navigation); this only
// translates the engine's decision to and from it.
bool HostApp::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: WebKit's default (show or download) is fine for our own pages
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw = webkit_uri_request_get_uri(request);
  const std::string uri = raw ? raw : "";
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? NavigationKind::Navigation
                                                                          : NavigationKind::NewWindow;
  switch (decide_navigation(uri, page_origin_, kind, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::OpenInBrowser:
      open_externally(uri);
      break;
    case NavigationVerdict::Refuse:
      log_debug("navigation refused: " + uri);
      break;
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
              set_window_icon(self->window_ ? GTK_WINDOW(self->window_) : nullptr, self->icon_.get());
              return G_SOURCE_REMOVE;
            },
            self, nullptr);
      }),
      this);
}

Result<void> HostApp::create_window() {
  const WindowRecord& rec = context_->config->window;
  window_ = new_window();
  if (!window_) return Error{"could not create the main window"};
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, std::string(rec.title).c_str());
  gtk_widget_set_name(window_, std::string(rec.label).c_str());
  center_window(window);
  // Until the page's first paint (the web process takes a few hundred
  // milliseconds to start) the window's own background shows where the page
  // will be: the pages' ground colour, not the theme's light grey, which
  // flashed before every dark first screen. The header bar keeps the theme.
  add_widget_css(window_, "window { background-color: #0e0b07; }");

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
                   G_CALLBACK(+[](WebKitWebView*, gpointer window) { destroy_window(GTK_WIDGET(window)); }),
                   window_);
  // A web process that crashed takes the page with it: the page is loaded
  // again, and what was open and unsaved comes back from the session and the
  // recovery journal. A page that keeps crashing is left alone.
  g_signal_connect(web_view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     auto& times = static_cast<HostApp*>(self)->crash_reloads_;
                     const gint64 now = g_get_monotonic_time();
                     std::erase_if(times, [now](gint64 t) { return now - t > 60 * G_USEC_PER_SEC; });
                     if (times.size() >= 3) {
                       g_warning("the page crashed three times in a minute; not loading it again");
                       return;
                     }
                     times.push_back(now);
                     g_message("the page's web process ended; loading the page again");
                     webkit_web_view_reload(view);
                   }),
                   this);
  set_window_child(window, view);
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
                     quit_main_loop();
                   }),
                   this);
  if (native_dialogs_) native_dialogs_->set_parent(window);

  give_icon_after_load();
  hold_blank_frames(web_view_);
  webkit_web_view_load_uri(web_view_, start_url_.c_str());
  show_window(window);
  return {};
}

Result<void> HostApp::run() {
  set_debug_sink([](const std::string& line) { g_debug("%s", line.c_str()); });

  // The application: its event loop exists once GTK is initialised (main).
  // The built-in services the interface uses: the path helpers.
  bridge_ = std::make_shared<Bridge>(context_->run_key, context_->permissions);
  register_path_commands(*bridge_);
#ifdef VELDRANE_AUTOMATION
  testing::add_automation_commands(*bridge_);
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
    const GChars cwd(g_get_current_dir());
    session_ = std::make_unique<SessionStore>(default_state_dir(), *scope_,
                                              classify_targets(options_.open_paths, cwd ? cwd.get() : "/"));
    session_->register_commands(*bridge_);
    // Unsaved work, kept beside the session until it is saved or let go.
    journal_ = std::make_unique<Journal>(default_state_dir(), *scope_);
    journal_->register_commands(*bridge_);
  }

  // The `main` window, loading index.html from the app origin.
  if (auto r = create_window(); !r) return r;

  // The loop runs until the only window is closed, or until the session asks
  // the program to end: then it ends the same way, cleaning up after itself.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, +[](gpointer) -> gboolean {
      quit_main_loop();
      return G_SOURCE_REMOVE;
    }, nullptr);
  run_main_loop();
  return {};
}

}  // namespace veldrane::gtk
