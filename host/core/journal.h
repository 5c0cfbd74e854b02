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

  // The store must outlive the bridge.
  void register_commands(Bridge& bridge);

  Result<void> write(std::string_view json);
  Result<void> remove(std::string_view json);
  // JSON array of the entries that read whole; a torn or foreign file is
  // left out, never shown.
  std::string list();

  std::string folder() const { return dir_; }

 private:
  std::string state_dir_;
  std::string dir_;
  FsScope& scope_;
  std::mutex mutex_;
};

// A key the page may use: 1 to 64 of [A-Za-z0-9_-].
bool valid_journal_key(std::string_view key);

}  // namespace veldrane
