#pragma once
// The platform half of watching: GIO file monitors over what the page has
// open, reporting to the core's WatchHub. One monitor per folder of an open
// folder (hidden folders and installed packages left out, as the page's
// listing leaves them out) and one per loose open file. Monitors live on the
// main thread; the hub hands new targets over from any thread.
#include <map>
#include <memory>
#include <string>

#include "compat.h"
#include "watch_hub.h"

namespace veldrane::gtk {

class FileWatcher {
 public:
  explicit FileWatcher(WatchHub& hub);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace veldrane::gtk
