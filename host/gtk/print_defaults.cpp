/*
 * Makes the print dialog propose a PDF named after the current document. The page first sends the
 * document's path through a bridge command, which keeps it in shared state; the view's print
 * signal then takes it, derives the output address and runs the dialog. Both callbacks hold that
 * state weakly, so they change nothing once its owner is gone.
 */
#include "print_defaults.h"

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "fs_scope.h"

namespace veldrane::gtk {

struct PrintDefaults::State {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  const FsScope* scope = nullptr;
  gulong on_print = 0;
  std::mutex mutex;
  std::string document_path;  // the file of the document about to print
};

std::string print_output_uri(const std::string& document_path) {
  if (document_path.empty() || document_path.front() != '/') return {};
  std::string pdf = document_path;
  const auto slash = pdf.rfind('/');
  const auto dot = pdf.rfind('.');
  // The dot must lie past the name's first character: "/a/report.txt" gives "/a/report.pdf", but
  // "/a/.profile" becomes "/a/.profile.pdf" and "/a.b/notes" becomes "/a.b/notes.pdf".
  if (dot != std::string::npos && dot > slash + 1) pdf.erase(dot);
  pdf += ".pdf";
  const GChars uri(g_filename_to_uri(pdf.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

namespace {

using Weak = std::weak_ptr<PrintDefaults::State>;

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto state = static_cast<Weak*>(data)->lock();
  if (!state) return FALSE;
  std::string path;
  {
    std::lock_guard lock(state->mutex);
    // Taking the path empties it, so one target serves one print and a later print without a new
    // target gets the engine's dialog.
    path = std::exchange(state->document_path, {});
  }
  const std::string uri = print_output_uri(path);
  if (uri.empty()) return FALSE;  // the engine's own dialog, as it is
  GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
  GObjectPtr<GtkPrintSettings> own(settings ? gtk_print_settings_copy(settings) : gtk_print_settings_new());
  gtk_print_settings_set(own.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
  webkit_print_operation_set_print_settings(operation, own.get());
  webkit_print_operation_run_dialog(operation, state->window);
  return TRUE;
}

void free_weak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }

}  // namespace

PrintDefaults::PrintDefaults(GtkWindow* window, WebKitWebView* view, const FsScope& scope)
    : state_(std::make_shared<State>()) {
  state_->window = window;
  state_->view = view;
  state_->scope = &scope;
  // The closure owns this heap-allocated weak pointer; free_weak deletes it when the handler is
  // disconnected or the view goes away.
  state_->on_print =
      g_signal_connect_data(view, "print", G_CALLBACK(on_print), new Weak(state_), free_weak, GConnectFlags{});
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state_->view));
}

PrintDefaults::~PrintDefaults() {
  // The weak pointer set in the constructor nulls this field if the view is destroyed first.
  if (state_->view) {
    g_signal_handler_disconnect(state_->view, state_->on_print);
    g_object_remove_weak_pointer(G_OBJECT(state_->view), reinterpret_cast<gpointer*>(&state_->view));
  }
}

void PrintDefaults::register_commands(Bridge& bridge) {
  Weak weak = state_;
  bridge.add_command("print|target", [weak](const BridgeRequest& req) {
    auto state = weak.lock();
    if (!state) return Bridge::json_response("null");
    const auto args = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    std::string path;
    if (args.is_object() && args.value("path", nlohmann::json()).is_string()) path = args["path"].get<std::string>();
    // Only a file the user gave the app: a page cannot steer the dialog
    // anywhere else.
    if (!path.empty() && !state->scope->is_allowed(path)) path.clear();
    // An empty path is stored too, so a malformed or refused request clears an earlier target.
    std::lock_guard lock(state->mutex);
    state->document_path = std::move(path);
    return Bridge::json_response("null");
  });
  bridge.policy().grant("print|target");
}

}  // namespace veldrane::gtk
