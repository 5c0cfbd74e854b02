/*
 * Keeps a set of GIO monitors in step with the targets the hub hands over, and reports what they
 * see back to the hub as added, removed or changed paths. New targets are passed to the main loop,
 * where they are compared with the monitors in place. Events adjust the folder set as well, since
 * folders come and go inside an open tree. The maps have no lock and rely on staying on the main
 * thread.
 */
#include "file_watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "log.h"

namespace veldrane::gtk {

namespace {

// inotify watches are a per-user resource shared with every other program;
// past this many folders the rest of a tree goes unwatched (Refresh still
// sees it).
constexpr std::size_t kMostFolders = 8000;

bool listed_name(const char* name) {
  return name[0] != '.' && std::string_view(name) != "node_modules";
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool inside_or_at(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (folder == "/") return true;
  // The slash test keeps siblings apart: /a/b holds /a/b/c but not /a/bc.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string path_of(GFile* file) {
  if (!file) return {};
  const GChars raw(g_file_get_path(file));
  return raw ? raw.get() : "";
}

}  // namespace

// Each map entry owns one reference to its monitor, which drop gives back. The hub is held by
// reference and has to outlive this object.
struct FileWatcher::State {
  explicit State(WatchHub& h) : hub(h) {}
  ~State() {
    for (auto& [path, monitor] : folders) drop(monitor);
    for (auto& [path, monitor] : files) drop(monitor);
  }

  WatchHub& hub;
  WatchTargets targets;
  std::map<std::string, GFileMonitor*> folders;
  std::map<std::string, GFileMonitor*> files;
  bool warned = false;

  void drop(GFileMonitor* monitor) {
    // Something else may still hold a reference to the monitor, so the handler goes first;
    // otherwise a late signal could reach a State that is gone.
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }

  // Every folder of the tree at `root`, depth first, links not followed.
  void collect(const std::string& root, std::set<std::string>& out) {
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
      std::string dir = std::move(stack.back());
      stack.pop_back();
      // The limit counts the whole set, and apply passes one set for all its roots, so they share
      // the 8000 folders.
      if (out.size() >= kMostFolders) {
        if (!warned) log_debug("watching stops at " + std::to_string(kMostFolders) + " folders");
        warned = true;
        return;
      }
      out.insert(dir);
      DIR* d = ::opendir(dir.c_str());
      if (!d) continue;
      while (dirent* entry = ::readdir(d)) {
        if (!listed_name(entry->d_name)) continue;
        const std::string child = dir == "/" ? "/" + std::string(entry->d_name) : dir + "/" + entry->d_name;
        // Some file systems leave the type unknown, which costs an extra lstat. A link counts as
        // no folder either way, so one that points back up the tree cannot make the walk endless.
        if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && is_dir(child))) stack.push_back(child);
      }
      ::closedir(d);
    }
  }

  GFileMonitor* monitor(const std::string& path, bool folder) {
    const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    GFileMonitor* m = folder ? g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error)
                             : g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    const GErrorPtr owned(error);
    // On failure the caller stores nothing, so the folder or file is tried again at the next apply
    // that still wants it.
    if (!m) {
      log_debug("cannot watch " + path + ": " + (error ? error->message : "?"));
      return nullptr;
    }
    g_signal_connect(m, "changed", G_CALLBACK(&State::changed), this);
    return m;
  }

  // Adds monitors for every folder of the tree at `root` not yet watched.
  void watch_tree(const std::string& root) {
    std::set<std::string> wanted;
    collect(root, wanted);
    for (const auto& dir : wanted)
      if (!folders.count(dir))
        if (GFileMonitor* m = monitor(dir, true)) folders.emplace(dir, m);
  }

  void unwatch_under(const std::string& path) {
    for (auto it = folders.lower_bound(path); it != folders.end() && inside_or_at(it->first, path);) {
      drop(it->second);
      it = folders.erase(it);
    }
  }

  // Takes the full wanted state, not a change to it. With A and B watched and B and C wanted, A's
  // monitor is dropped, B's is left running so that its events are not interrupted, and C gets a
  // new one.
  void apply(const WatchTargets& next) {
    targets = next;
    std::set<std::string> wanted;
    for (const auto& root : next.folders) collect(root, wanted);
    for (auto it = folders.begin(); it != folders.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      drop(it->second);
      it = folders.erase(it);
    }
    for (const auto& dir : wanted)
      if (!folders.count(dir))
        if (GFileMonitor* m = monitor(dir, true)) folders.emplace(dir, m);

    const std::set<std::string> loose(next.files.begin(), next.files.end());
    for (auto it = files.begin(); it != files.end();) {
      if (loose.count(it->first)) {
        ++it;
        continue;
      }
      drop(it->second);
      it = files.erase(it);
    }
    for (const auto& path : loose)
      if (!files.count(path))
        if (GFileMonitor* m = monitor(path, false)) files.emplace(path, m);
  }

  bool under_watched_folder(const std::string& path) const {
    for (const auto& root : targets.folders)
      if (inside_or_at(path, root)) return true;
    return false;
  }

  void came(const std::string& path) {
    // A folder made (or moved in) inside an open folder is watched at once,
    // before the page lists it; the page hears of the folder itself.
    if (under_watched_folder(path) && is_dir(path)) watch_tree(path);
    hub.record(path, WatchKind::Added);
  }

  void went(const std::string& path) {
    unwatch_under(path);
    hub.record(path, WatchKind::Removed);
  }

  static void changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
    auto* self = static_cast<State*>(data);
    const std::string path = path_of(file);
    if (path.empty()) return;
    switch (event) {
      case G_FILE_MONITOR_EVENT_CHANGED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        self->hub.record(path, WatchKind::Changed);
        break;
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
        self->came(path);
        break;
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
        self->went(path);
        break;
      case G_FILE_MONITOR_EVENT_RENAMED:
        // Within one folder: the old name went, the new one came (a save by
        // rename over the file shows as its name coming again).
        self->went(path);
        // Renaming a.txt to b.txt records a.txt as removed and then b.txt as added. Without a
        // usable new path the removal stands alone.
        if (const std::string to = path_of(other); !to.empty()) self->came(to);
        break;
      default:
        // Attributes alone change nothing the page shows.
        break;
    }
  }
};

FileWatcher::FileWatcher(WatchHub& hub) : state_(std::make_shared<State>(hub)) {
  // The hub keeps the callback, so it holds a weak pointer: a strong one would keep the State and
  // its monitors alive after the watcher is gone.
  std::weak_ptr<State> weak = state_;
  hub.on_targets([weak](const WatchTargets& targets) {
    // The targets are copied because the hub's call may return before the main loop gets to them.
    struct Move {
      std::weak_ptr<State> state;
      WatchTargets targets;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* move = static_cast<Move*>(data);
          if (auto state = move->state.lock()) state->apply(move->targets);
          return G_SOURCE_REMOVE;
        },
        new Move{weak, targets}, [](gpointer data) { delete static_cast<Move*>(data); });
  });
}

// Releasing the State drops its monitors, so this belongs on the main thread as well.
FileWatcher::~FileWatcher() = default;

}  // namespace veldrane::gtk
