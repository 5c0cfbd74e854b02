/*
 * Turns GTK's drag signals on the web view into a numbered list of files that the page can ask for
 * through the bridge. Motion marks a new drag, received data fills in its paths, and the drop
 * checks those paths and publishes them under a new serial. Signal handlers and bridge commands
 * share this state under one mutex. A read names a serial and an index, so one that refers to an
 * earlier drop is refused.
 */
#include "drop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "command_args.h"
#include "result.h"

namespace veldrane::gtk {

namespace {

guint signal_id(const char* name) { return g_signal_lookup(name, GTK_TYPE_WIDGET); }

// Emission hooks see a signal on every widget before its handlers run. The
// web view's own drop target answers drag-motion and drag-drop and stops
// there, so a handler connected after it would never be called.
gulong add_hook(const char* name, void (*fn)(DroppedFiles*, GdkDragContext*), DroppedFiles* self,
                WebKitWebView* view) {
  // The hook outlives this call, so its arguments go to the heap; the destroy function given with
  // the hook frees them when the hook is removed.
  struct Data {
    void (*fn)(DroppedFiles*, GdkDragContext*);
    DroppedFiles* self;
    WebKitWebView* view;
  };
  return g_signal_add_emission_hook(
      signal_id(name), 0,
      [](GSignalInvocationHint*, guint n, const GValue* values, gpointer data) -> gboolean {
        auto* d = static_cast<Data*>(data);
        // Hooks run for every widget that emits the signal. values[0] is the emitting widget and
        // values[1] the drag context, so other widgets' drags are skipped here.
        if (n >= 2 && g_value_get_object(&values[0]) == static_cast<gpointer>(d->view))
          d->fn(d->self, GDK_DRAG_CONTEXT(g_value_get_object(&values[1])));
        return TRUE;  // stay connected
      },
      new Data{fn, self, view}, [](gpointer data) { delete static_cast<Data*>(data); });
}

std::string mime_type(const std::string& name) {
  gboolean uncertain = FALSE;
  // No file data is passed, so the guess rests on the name alone; an uncertain guess yields an
  // empty type.
  const GChars content(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  const GChars mime(content ? g_content_type_get_mime_type(content.get()) : nullptr);
  return mime && !uncertain ? mime.get() : "";
}

Result<std::vector<std::uint8_t>> read_file(const std::string& path, std::uint64_t expected) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"the dropped file can no longer be read"};
  std::vector<std::uint8_t> out;
  struct stat st {};
  // The size is a hint for the allocation. The loop reads to end of file, so a file that grew
  // since the drop yields its present bytes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  else if (expected) out.reserve(expected);
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return Error{"the dropped file can no longer be read"};
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

}  // namespace

DroppedFiles::~DroppedFiles() {
  if (motion_hook_) g_signal_remove_emission_hook(signal_id("drag-motion"), motion_hook_);
  if (drop_hook_) g_signal_remove_emission_hook(signal_id("drag-drop"), drop_hook_);
  // The view may outlive this object; its handler given `this` may not.
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    // Without this, GObject would later write null through the address of a member that is gone.
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
}

std::vector<std::string> DroppedFiles::local_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> out;
  for (const auto& uri : uris) {
    if (const GChars path{g_filename_from_uri(uri.c_str(), nullptr, nullptr)}) out.emplace_back(path.get());
  }
  return out;
}

void DroppedFiles::attach(WebKitWebView* view) {
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  // GTK requests the dragged data for the view's own drop target when a
  // drag enters; the answer carries the URI list this class needs as well.
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                  guint, gpointer self) {
                     static_cast<DroppedFiles*>(self)->data_received(context, data);
                   }),
                   this);
  // Call attach once: a second call would overwrite the hook ids that the destructor needs for
  // removal.
  motion_hook_ = add_hook("drag-motion", +[](DroppedFiles* s, GdkDragContext* c) { s->drag_moved(c); }, this, view);
  drop_hook_ = add_hook("drag-drop", +[](DroppedFiles* s, GdkDragContext* c) { s->dropped(c); }, this, view);
}

void DroppedFiles::drag_moved(GdkDragContext* context) {
  std::lock_guard lock(mutex_);
  // Motion repeats throughout a drag; returning here keeps the paths that data_received has
  // already stored for it.
  if (context == current_) return;
  // A new drag: what an earlier one offered is forgotten.
  current_ = context;
  offered_.clear();
}

void DroppedFiles::data_received(GdkDragContext* context, GtkSelectionData* data) {
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  std::vector<std::string> uris;
  if (const GStrv list{gtk_selection_data_get_uris(data)}) {
    for (gchar** u = list.get(); *u; ++u) uris.emplace_back(*u);
  }
  std::lock_guard lock(mutex_);
  current_ = context;
  offered_ = local_paths(uris);
}

void DroppedFiles::dropped(GdkDragContext* context) {
  std::vector<Entry> files;
  {
    std::lock_guard lock(mutex_);
    if (context != current_) return;
    for (const auto& path : offered_) {
      struct stat st {};
      // Regular files only (a link counts as what it points to); a dropped
      // folder brings nothing the page could read.
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const GChars base(g_path_get_basename(path.c_str()));
      files.push_back(Entry{path, base.get(), "", static_cast<std::uint64_t>(st.st_size)});
    }
    // A later drag may get a context at the same address; clearing the pointer makes drag_moved
    // treat it as new. A repeated drop signal stops at the check above.
    current_ = nullptr;
    offered_.clear();
  }
  for (auto& e : files) e.type = mime_type(e.name);
  std::lock_guard lock(mutex_);
  // Serial and list change under one lock, so a command sees both old or both new. A drop without
  // regular files still counts: it empties the list and ends reads from the drop before.
  ++serial_;
  last_ = std::move(files);
}

// Both handlers capture this object, so it has to outlive the calls the bridge can still make.
void DroppedFiles::register_commands(Bridge& bridge) {
  bridge.add_command("drop|files", [this](const BridgeRequest&) {
    nlohmann::json out{{"serial", 0}, {"files", nlohmann::json::array()}};
    std::lock_guard lock(mutex_);
    out["serial"] = serial_;
    for (const auto& e : last_) out["files"].push_back({{"name", e.name}, {"type", e.type}, {"size", e.size}});
    return Bridge::json_response(out.dump());
  });
  bridge.add_command("drop|read", [this](const BridgeRequest& req) {
    Entry entry;
    try {
      const auto args = parse_json_args(req);
      const auto serial = args.find("serial");
      const auto index = args.find("index");
      if (serial == args.end() || !serial->is_number_unsigned() || index == args.end() ||
          !index->is_number_unsigned())
        return Bridge::error_response(invalid_arg("serial", "drop|read"));
      std::lock_guard lock(mutex_);
      // After a third drop of two files, serial 3 with index 1 names the second file; index 2 or
      // serial 2 is refused.
      if (serial->get<std::uint64_t>() != serial_ || index->get<std::uint64_t>() >= last_.size())
        return Bridge::error_response("no such dropped file");
      // Copied so that the lock ends with the try block: the disk read below then cannot hold up
      // the drag handlers on the main thread.
      entry = last_[index->get<std::size_t>()];
    } catch (const ArgumentError& e) {
      return Bridge::error_response(e.what());
    }
    auto bytes = read_file(entry.path, entry.size);
    if (!bytes) return Bridge::error_response(bytes.error().message);
    HttpResponse res;
    res.content_type = "application/octet-stream";
    res.body = std::move(bytes).value();
    return res;
  });
  bridge.policy().grant("drop|files");
  bridge.policy().grant("drop|read");
}

}  // namespace veldrane::gtk
