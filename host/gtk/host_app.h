#pragma once
// The desktop application: one window holding one web view that shows only
// the app origin and talks to the host over the bridge.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "app_menu.h"
#include "bridge.h"
#include "channel_codec.h"
#include "channel_server.h"
#include "compat.h"
#include "dialog.h"
#include "dialogs.h"
#include "drop.h"
#include "file_watch.h"
#include "fs_scope.h"
#include "result.h"
#include "journal.h"
#include "session.h"
#include "watch_hub.h"
#include "print_defaults.h"
#include "window_close.h"
#include "worker_pool.h"

namespace veldrane::gtk {

struct HostOptions {
  // Files and folders named on the command line, to open at start.
  std::vector<std::string> open_paths;
  // Test builds only (the shipped executable takes no arguments).
  bool automation = false;
  bool scripted_dialogs = false;
  std::deque<ScriptedAnswer> dialog_answers;
  // Where the run's key is written for a bridge attack test; empty: nowhere.
  std::string key_file;
  // Benchmarks: report the page's first contentful paint on standard error.
  bool report_paint = false;
  // Tests of the way small calls take when the channel's socket is missing.
  bool channel_socket = true;
};

class HostApp {
 public:
  HostApp(std::shared_ptr<const AppContext> context, HostOptions options);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Builds the application, opens the window and runs the main loop until
  // the window closes.
  Result<void> run();

 private:
  Result<void> init_dialog_service();
  Result<void> init_fs_service();
  void create_web_context();
  Result<void> create_window();
  WebKitWebView* create_web_view();
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void open_externally(const std::string& uri);
  void give_icon_after_load();
  void handle_bridge_request(WebKitURISchemeRequest* request);
  void handle_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void start_channel();
  void handle_channel_call(channel::Incoming call, const std::string& shown_key, ChannelServer::Answer answer);
  void run_channel_call(std::shared_ptr<Call> call, std::function<void(const std::string&)> answer,
                        std::function<bool()> stale = {});
  std::string calling_origin(const char* shown) const;

  std::shared_ptr<const AppContext> context_;
  HostOptions options_;
  std::string start_url_;
  std::string page_origin_;  // the origin pages are loaded from
  std::shared_ptr<Bridge> bridge_;
  std::unique_ptr<DialogService> dialogs_;
  NativeDialogs* native_dialogs_ = nullptr;  // owned by dialogs_ when the real dialogs are used
  std::unique_ptr<FsScope> scope_;
  std::unique_ptr<WorkerPool> page_pool_;
  std::unique_ptr<WorkerPool> bridge_pool_;
  std::unique_ptr<ChannelServer> channel_;
  std::unique_ptr<CloseGuard> close_guard_;
  std::unique_ptr<PrintDefaults> print_defaults_;
  std::unique_ptr<SessionStore> session_;
  std::unique_ptr<Journal> journal_;
  // When the page's web process last crashed, to stop reloading a page that
  // keeps crashing.
  std::vector<gint64> crash_reloads_;
  std::unique_ptr<WatchHub> watch_hub_;
  std::unique_ptr<FileWatcher> file_watcher_;
  // Whether the view shows the app origin; read by the channel's threads.
  std::atomic<bool> showing_app_page_{false};
  GObjectPtr<GdkPixbuf> icon_;
  gulong icon_on_load_ = 0;  // the load-changed handler that gives the window its icon
  guint icon_idle_ = 0;      // the idle turn that does it, once scheduled
  MenuTarget menu_target_{};
  DroppedFiles dropped_files_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_;  // the view's scripts and message handlers
  GObjectPtr<WebKitWebView> view_;                // web_view_, owned
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace veldrane::gtk
