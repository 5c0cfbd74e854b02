#pragma once
// The recovery journal: the text of every document with unsaved edits, kept
// in the app's own state folder until the document is saved or the user lets
// the edits go, so that a crash, a kill or a power cut loses at most the
// last moment of typing.
//
// "journal|write" stores one entry (a JSON object the page builds: its key,
// the document's name, its file if it has one, and its text), "journal|remove"
// drops one, "journal|list" hands back every entry at start. Entries live in
// <state>/journal/<key>.json, each written whole (a new file renamed over the
// old one), the folder private to the user. The commands write nowhere else:
// the key is a plain token, never a path. A file named in an entry is kept
// only while the permission scope allows it, and granted again when the
// entry is listed, as the remembered session does: a page cannot plant a path
// the user never gave the app.
//
// Two windows of the app may run at once (each its own process). Each run
// holds a lock on a file of its own in the journal folder for as long as it
// lives, and marks its entries with its run: a listing leaves out the entries
// of another run that is still alive, and takes over those of a run that
// ended (a crash, a kill), so that one window brings them back, once.
#include <mutex>
#include <string>
#include <string_view>

#include "result.h"

namespace veldrane {

class Bridge;
class FsScope;

class Journal {
 public:
  Journal(std::string state_dir, FsScope& scope);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The store must outlive the bridge.
  void register_commands(Bridge& bridge);

  Result<void> write(std::string_view json);
  Result<void> remove(std::string_view json);
  // JSON array of the entries that read whole; a torn or foreign file is
  // left out, never shown.
  std::string list();

  std::string folder() const { return dir_; }
  const std::string& run() const { return run_; }

 private:
  // The journal folder made, and this run's lock taken; call with the mutex held.
  Result<void> ready();
  bool run_alive(const std::string& run);

  std::string state_dir_;
  std::string dir_;
  FsScope& scope_;
  std::string run_;
  int run_lock_ = -1;
  std::mutex mutex_;
};

// A key the page may use: 1 to 64 of [A-Za-z0-9_-].
bool valid_journal_key(std::string_view key);

}  // namespace veldrane
