/*
 * Answers open and save requests in two ways: with native GTK file choosers, or with answers
 * scripted beforehand. The native path starts on a worker thread, hands a function that builds the
 * chooser to the main loop, and waits on a future until the response arrives. The scripted path
 * takes the next answer from a queue under a lock, prints it to stderr and returns at once. In
 * both, cancelling is an ordinary result and not an error: an empty list for open, an empty
 * optional for save.
 */
#include "dialogs.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

namespace veldrane::gtk {

namespace {

// What the dialog hands back from the main thread.
struct Picked {
  // Stays false for any response but accept, and then paths stays empty too.
  bool accepted = false;
  std::vector<std::string> paths;
};

// Lives on the heap from the worker's call until the response handler deletes it, since the
// function that shows the dialog returns long before the user answers.
struct DialogCall {
  std::function<GtkFileChooserNative*()> build;
  std::promise<Picked> answer;
};

// "md" -> "*.[mM][dD]": GTK 3 patterns match letter case exactly, and a file
// named NOTES.MD is as much Markdown as notes.md.
std::string extension_pattern(const std::string& ext) {
  // Both "*" and an empty extension match every file.
  if (ext == "*" || ext.empty()) return "*";
  std::string out = "*.";
  // Unsigned, because std::isalpha is undefined for negative values, which the bytes of UTF-8 text
  // could be in a plain char.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      // Inside brackets a pattern character stands for itself: "a?" becomes "*.[aA][?]".
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // the chooser takes it; never unref
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The list and each name in it belong to the caller, so the names are copied out before both are
// freed.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* list = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = list; it; it = it->next) out.emplace_back(static_cast<char*>(it->data));
  g_slist_free_full(list, g_free);
  return out;
}

// Shows the dialog on the main loop and blocks the calling worker until the
// user answers. The dialog is shown with its "response" signal rather than
// gtk_native_dialog_run, whose nested loop would let other requests finish
// re-entrantly underneath it.
Result<Picked> run_on_main(std::function<GtkFileChooserNative*()> build) {
  // The wait below would block the very loop that has to show the dialog and deliver its response,
  // so the owning thread is refused.
  if (g_main_context_is_owner(g_main_context_default()))
    return Error{"a dialog cannot be shown from the main thread's own call"};
  // The future is taken before the call is handed over, because the response handler may delete
  // the call as soon as it has answered.
  auto* call = new DialogCall{std::move(build), {}};
  std::future<Picked> answer = call->answer.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<DialogCall*>(data);
        GtkFileChooserNative* dialog = call->build();
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                           // Takes ownership back, so the call is freed when this handler ends.
                           std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
                           Picked picked;
                           picked.accepted = response == GTK_RESPONSE_ACCEPT;
                           // The names must be read while the chooser still exists, before it is
                           // destroyed below.
                           if (picked.accepted) picked.paths = chosen_paths(GTK_FILE_CHOOSER(d));
                           call->answer.set_value(std::move(picked));
                           // Destroying closes the dialog but leaves the reference its constructor
                           // gave us, which is dropped separately.
                           gtk_native_dialog_destroy(d);
                           g_object_unref(d);
                         }),
                         call);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return G_SOURCE_REMOVE;
      },
      call);
  return answer.get();
}

// "/home/a/notes.md" gives "notes.md"; a path ending in a slash gives an empty name.
std::string basename_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::vector<std::string>> NativeDialogs::open(const OpenDialogOptions& options) {
  GtkWindow* parent = parent_;
  auto picked = run_on_main([parent, options] {
    const bool folder = options.directory;
    std::string title = options.title;
    if (title.empty()) title = folder ? "Open Folder" : "Open File";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
    if (!folder) add_filters(chooser, options.filters);
    // For opening, the default path is taken as a folder to start in, not as a file to select.
    if (!options.default_path.empty())
      gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
    return dialog;
  });
  if (!picked) return picked.error();
  // A cancelled dialog arrives here with no paths, so the caller sees an empty list.
  return std::move(picked).value().paths;
}

Result<std::optional<std::string>> NativeDialogs::save(const SaveDialogOptions& options) {
  GtkWindow* parent = parent_;
  auto picked = run_on_main([parent, options] {
    const std::string title = options.title.empty() ? "Save File" : options.title;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                               "_Save", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    const std::string& def = options.default_path;
    if (!def.empty()) {
      // Only an absolute default sets the folder; a bare "notes.md" just fills in the name.
      if (def.front() == '/') {
        const auto slash = def.rfind('/');
        // "/home/a/x.txt" gives "/home/a". For "/x.txt" the only slash is at 0 and the substring
        // would be empty, so the root is named outright.
        const std::string dir = slash == 0 ? "/" : def.substr(0, slash);
        gtk_file_chooser_set_current_folder(chooser, dir.c_str());
      }
      gtk_file_chooser_set_current_name(chooser, basename_of(def).c_str());
    }
    return dialog;
  });
  if (!picked) return picked.error();
  auto& value = picked.value();
  if (!value.accepted || value.paths.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{value.paths.front()};
}

// Accepts "cancel", one absolute path, or a JSON list such as ["/a", "/b"]. "cancel" gives an
// answer with no paths, which is why an empty list is refused rather than read as a second
// spelling of it.
Result<ScriptedAnswer> parse_scripted_answer(const std::string& text) {
  ScriptedAnswer answer;
  if (text == "cancel") return answer;
  if (!text.empty() && text.front() == '[') {
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
    auto list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array() || list.empty())
      return Error{"a scripted dialog answer must be \"cancel\", a path or a JSON list of paths: " + text};
    for (const auto& p : list) {
      if (!p.is_string() || p.get<std::string>().empty() || p.get<std::string>().front() != '/')
        return Error{"a scripted dialog path must be absolute: " + p.dump()};
      answer.paths.push_back(p.get<std::string>());
    }
    return answer;
  }
  if (text.empty() || text.front() != '/') return Error{"a scripted dialog path must be absolute: " + text};
  answer.paths.push_back(text);
  return answer;
}

ScriptedAnswer ScriptedDialogs::next(const char* kind, const std::string& title) {
  // With the queue used up this default answer stands, the same one that "cancel" parses to.
  ScriptedAnswer answer;
  {
    // The lock covers the queue alone; the printing below works on local copies.
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  std::string shown = answer.cancel() ? "cancel" : "";
  for (const auto& p : answer.paths) shown += (shown.empty() ? "" : " ") + p;
  std::fprintf(stderr, "[dialog] %s \"%s\" answered: %s\n", kind, title.c_str(), shown.c_str());
  return answer;
}

Result<std::vector<std::string>> ScriptedDialogs::open(const OpenDialogOptions& options) {
  return next("open", options.title).paths;
}

Result<std::optional<std::string>> ScriptedDialogs::save(const SaveDialogOptions& options) {
  auto answer = next("save", options.title);
  if (answer.cancel()) return std::optional<std::string>{};
  // A save has one target, so of a scripted list only the first path is used.
  return std::optional<std::string>{answer.paths.front()};
}

}  // namespace veldrane::gtk
