#pragma once
// Files dropped on the window from other programs. WebKitGTK keeps dropped
// files away from the page (its DataTransfer allows no file access on this
// platform, so a drop arrives with no files and an empty URI list). The host
// watches the native drop on the web view, and the page's bridge script asks
// for exactly the files of the last drop the user made: their names, then
// their bytes. Nothing is added to the file-system scope, and the page never
// learns the files' paths.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge.h"
#include "compat.h"

namespace veldrane::gtk {

class DroppedFiles {
 public:
  DroppedFiles() = default;
  ~DroppedFiles();
  DroppedFiles(const DroppedFiles&) = delete;
  DroppedFiles& operator=(const DroppedFiles&) = delete;

  // Follows drags over `view` (main thread).
  void attach(WebKitWebView* view);

  // "drop|files" answers {"serial": N, "files": [{"name", "type", "size"}]}
  // for the last drop; "drop|read" with {"serial", "index"} answers one
  // file's bytes, only while that drop is still the last one.
  void register_commands(Bridge& bridge);

  // The local files named by a text/uri-list; other URIs are left out.
  static std::vector<std::string> local_paths(const std::vector<std::string>& uris);

 private:
  struct Entry {
    std::string path;
    std::string name;
    std::string type;
    std::uint64_t size = 0;
  };
  void drag_moved(GdkDragContext* context);
  void data_received(GdkDragContext* context, GtkSelectionData* data);
  void dropped(GdkDragContext* context);

  std::mutex mutex_;
  WebKitWebView* view_ = nullptr;
  GdkDragContext* current_ = nullptr;  // identity only, never dereferenced
  std::vector<std::string> offered_;   // paths of the drag in progress
  std::uint64_t serial_ = 0;
  std::vector<Entry> last_;  // the files of the last drop
  gulong motion_hook_ = 0, drop_hook_ = 0;
};

}  // namespace veldrane::gtk
