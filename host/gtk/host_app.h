#pragma once
// The desktop application: one window holding one web view that shows only
// the app origin and talks to the host over the bridge.
#include <memory>
#include <string>

#include "app_context.h"
#include "bridge.h"
#include "compat.h"
#include "result.h"

namespace veldrane::gtk {

struct HostOptions {
  bool automation = false;  // only honoured by the automation build
};

class HostApp {
 public:
  HostApp(std::shared_ptr<const AppContext> context, HostOptions options);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Creates the window and runs the main loop until it closes.
  Result<void> run();

 private:
  void create_web_context();
  void create_window();
  WebKitWebView* create_web_view();
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  std::shared_ptr<const AppContext> context_;
  HostOptions options_;
  std::unique_ptr<Bridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace veldrane::gtk
