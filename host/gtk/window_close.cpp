#include "window_close.h"

#include <gdk/gdkkeysyms.h>

#include "bridge.h"
#include "log.h"

namespace veldrane::gtk {

namespace {

// Asks the page whether it takes over the close. The page's listener calls
// preventDefault when it has unsaved work and will ask the user; the value is
// then true. A page without a listener (still starting) answers false.
constexpr const char* kAskPage =
    "(() => !window.dispatchEvent(new Event('veldrane:close-request', { cancelable: true })))()";

// A page that has not answered the previous request within this time is
// taken to be hung: the next close does not wait for it.
constexpr gint64 kSilentPageUs = 3 * G_USEC_PER_SEC;

}  // namespace

struct CloseGuard::State {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool confirmed = false;
  bool page_gone = false;
  gint64 asked_at = 0;  // monotonic time of an unanswered request, or 0
  gulong on_delete = 0;
  gulong on_key = 0;
  gulong on_terminated = 0;

  void close_now() {
    confirmed = true;
    if (window) gtk_window_close(window);
  }
};

namespace {

using Weak = std::weak_ptr<CloseGuard::State>;

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto state = static_cast<Weak*>(data)->lock();
  if (!state || state->confirmed || state->page_gone) return FALSE;
  const gint64 now = g_get_monotonic_time();
  if (state->asked_at != 0) {
    if (now - state->asked_at >= kSilentPageUs) {
      log_debug("close: the page did not answer; closing");
      return FALSE;
    }
    return TRUE;  // still waiting for the page's answer
  }
  state->asked_at = now;
  auto* pending = new Weak(state);
  webkit_web_view_evaluate_javascript(
      state->view, kAskPage, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
        GError* error = nullptr;
        const GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
        const GErrorPtr owned(error);
        auto state = weak->lock();
        const bool page_asks = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
        if (!state) return;
        state->asked_at = 0;
        // The page asks the user and answers later through "window|close";
        // otherwise nothing is unsaved (or the page could not run the
        // question at all), and the window closes now.
        if (!page_asks) state->close_now();
      },
      pending);
  return TRUE;
}

// Ctrl+Q quits, as in every GNOME application. The window sees the key before
// the web view, so a page cannot take it away.
gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    gtk_window_close(GTK_WINDOW(widget));
    return TRUE;
  }
  return FALSE;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  if (auto state = static_cast<Weak*>(data)->lock()) {
    state->page_gone = true;
    state->asked_at = 0;
  }
}

void free_weak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }

void forget_window(gpointer data, GObject*) { static_cast<CloseGuard::State*>(data)->window = nullptr; }
void forget_view(gpointer data, GObject*) { static_cast<CloseGuard::State*>(data)->view = nullptr; }

}  // namespace

CloseGuard::CloseGuard(GtkWindow* window, WebKitWebView* view) : state_(std::make_shared<State>()) {
  state_->window = window;
  state_->view = view;
  state_->on_delete = g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete), new Weak(state_),
                                            free_weak, GConnectFlags{});
  state_->on_key =
      g_signal_connect_data(window, "key-press-event", G_CALLBACK(on_key), nullptr, nullptr, GConnectFlags{});
  state_->on_terminated = g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated),
                                                new Weak(state_), free_weak, GConnectFlags{});
  // The window and the view may go before the guard: forget them then.
  g_object_weak_ref(G_OBJECT(window), forget_window, state_.get());
  g_object_weak_ref(G_OBJECT(view), forget_view, state_.get());
}

CloseGuard::~CloseGuard() {
  if (state_->window) {
    g_signal_handler_disconnect(state_->window, state_->on_delete);
    g_signal_handler_disconnect(state_->window, state_->on_key);
    g_object_weak_unref(G_OBJECT(state_->window), forget_window, state_.get());
  }
  if (state_->view) {
    g_signal_handler_disconnect(state_->view, state_->on_terminated);
    g_object_weak_unref(G_OBJECT(state_->view), forget_view, state_.get());
  }
}

void CloseGuard::register_commands(Bridge& bridge) {
  Weak weak = state_;
  bridge.add_command("window|close", [weak](const BridgeRequest&) {
    // Bridge calls run on worker threads; the window belongs to the main loop.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto state = static_cast<Weak*>(data)->lock()) state->close_now();
          return G_SOURCE_REMOVE;
        },
        new Weak(weak), [](gpointer data) { delete static_cast<Weak*>(data); });
    return Bridge::json_response("null");
  });
  bridge.policy().grant("window|close");
}

}  // namespace veldrane::gtk
