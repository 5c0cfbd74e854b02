#pragma once
// What the app has open between runs, and what the command line names.
//
// The page reports its open folders, files and active document with
// "session|save"; the host keeps that, limited to paths the user gave the app
// in this run (the scope), in its own state folder. At the next start
// "session|start" hands the page what to open: the command line's files and
// folders when there are any, otherwise the remembered ones that still exist.
// Either way the host grants them to the scope first, as if picked in a
// dialog: the user named them, now or in the run that remembered them.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace veldrane {

class Bridge;
class FsScope;

struct Session {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::string active;  // the active document's file, or empty
};

// A broken or foreign file reads as an empty session, never as an error the
// user has to deal with at start.
Session parse_session(std::string_view json);
std::string session_json(const Session& session);

// Only what the scope allows; the active file only when it is one of the
// files or lies inside one of the folders.
Session allowed_part(const Session& session, const FsScope& scope);

// The command line's targets, sorted by what they are on disk: existing
// folders and files as absolute, normalised paths (relative ones taken
// against `cwd`); everything else, as given, under `missing`.
struct LaunchTargets {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::vector<std::string> missing;
  bool empty() const { return folders.empty() && files.empty() && missing.empty(); }
};
LaunchTargets classify_targets(const std::vector<std::string>& args, const std::string& cwd);

// $XDG_STATE_HOME/veldrane, or ~/.local/state/veldrane; empty when neither
// is known.
std::string default_state_dir();

// The state folder and its parents, the folder itself private to the user
// (0700) and owned by them.
Result<void> make_private_dir(const std::string& dir);

class SessionStore {
 public:
  SessionStore(std::string state_dir, FsScope& scope, LaunchTargets launch);

  // "session|start" and "session|save". The store must outlive the bridge.
  void register_commands(Bridge& bridge);

  // The parts, usable without the bridge.
  std::string start();  // JSON: {folders, files, active, missing}
  Result<void> save(std::string_view json);

  std::string file_path() const { return state_dir_.empty() ? std::string() : state_dir_ + "/session.json"; }

 private:
  std::string state_dir_;
  FsScope& scope_;
  LaunchTargets launch_;
  std::mutex mutex_;  // bridge calls come on several threads
};

}  // namespace veldrane
