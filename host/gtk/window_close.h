#pragma once
// Closing the window goes through the page. The close button, the menu's
// Close Window and Quit, and Ctrl+Q all ask the page first; a page with
// unsaved documents answers "I will ask the user", and the window closes only
// when the page later confirms with the bridge's "window|close". A page that
// cannot answer (not loaded, its process gone, or silent for a few seconds
// after the first request) never keeps the window open.
#include <memory>

#include "compat.h"

namespace veldrane {
class Bridge;
}

namespace veldrane::gtk {

class CloseGuard {
 public:
  CloseGuard(GtkWindow* window, WebKitWebView* view);
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

  // "window|close": the page has settled its unsaved work (saved or let go)
  // and asks for the window to close. Safe to call from any thread.
  void register_commands(Bridge& bridge);

  struct State;  // shared with the signal handlers, which outlive no one

 private:
  std::shared_ptr<State> state_;
};

}  // namespace veldrane::gtk
