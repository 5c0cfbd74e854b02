#pragma once
// The native open and save dialogs, as a narrow interface the platform edge
// implements. Bridge handlers run on worker threads: an implementation is
// called on such a thread, shows the dialog on its own main thread and
// blocks the caller until the user answers (for example with a promise and
// a future).
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace veldrane {

class Bridge;
class FsScope;

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, "*" for any
};

struct OpenDialogOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  bool recursive = false;  // with directory: the whole tree is granted
  std::vector<DialogFilter> filters;
  std::string default_path;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // The chosen absolute paths; empty when the user cancelled.
  virtual Result<std::vector<std::string>> open(const OpenDialogOptions& options) = 0;
  // The chosen absolute path; nullopt when the user cancelled.
  virtual Result<std::optional<std::string>> save(const SaveDialogOptions& options) = 0;
};

// "plugin:dialog|open" and "plugin:dialog|save". Every chosen path is added
// to the scope before the call answers. Both references must outlive the
// bridge.
void register_dialog_commands(Bridge& bridge, DialogService& dialogs, FsScope& scope);

}  // namespace veldrane
