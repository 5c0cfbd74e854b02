/*
 * Remembers which folders and files were open and gives them back to the page when it starts.
 * SessionStore::start takes its targets from the command line or else from the saved JSON, and
 * opens the file scope to those that exist. SessionStore::save goes the other way: it parses the
 * page's JSON, keeps what the scope allows and writes that to a file private to the user. Both
 * hold the same mutex and are reached through two bridge commands.
 */
#include "session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bridge.h"
#include "fs_commands.h"
#include "fs_scope.h"

namespace veldrane {

namespace {

using nlohmann::json;

// Anything but an array gives an empty list, and items that are not non-empty strings are skipped,
// so a damaged entry does not cost the rest of the session.
std::vector<std::string> strings_of(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const json& item : value)
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) out.push_back(item.get<std::string>());
  return out;
}

// stat follows symbolic links, so a link to a folder counts as one. Any failure, such as a missing
// path or a lack of permission, reads as false.
bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/a/./b//c/../d" -> "/a/b/d"; the path must be absolute.
std::string normalise(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so "/../a" gives "/a". The work is on the text
      // alone: after a symbolic link, ".." removes the link's name and does not go to the parent
      // of its target.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// True strictly inside the folder, not for the folder itself. Checking for '/' after the prefix
// keeps /a/bc from counting as inside /a/b. The root has its own case because it already ends in
// that slash.
bool inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Paths can hold bytes that are not UTF-8, on which dump would throw by default; this handler
// writes U+FFFD in their place.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// The state folder and its parents, the folder itself private to the user.
Result<void> make_private_dir(const std::string& dir) {
  std::string partial;
  std::stringstream in(dir);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty()) continue;
    partial += "/" + part;
    // Levels that already exist are accepted and keep their mode. The path is rebuilt from a
    // leading '/', so dir must be absolute.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return Error{"cannot make the state folder: " + std::string(std::strerror(errno))};
  }
  // mkdir also reports EEXIST for a plain file or a link, so the last level is checked here. lstat
  // looks at the entry itself, so a symbolic link is refused even when it points to a folder.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return Error{"the state folder is not a folder of this user's"};
  // The mode given to mkdir does not affect a folder that was there before, so access for group
  // and others is removed here.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return Error{"cannot make the state folder private"};
  return {};
}

Session parse_session(std::string_view text) {
  Session session;
  // The last argument turns exceptions off: malformed text gives a discarded value, which is not
  // an object, and the result is an empty session.
  const json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_object()) return session;
  session.folders = strings_of(value.value("folders", json()));
  session.files = strings_of(value.value("files", json()));
  const json active = value.value("active", json());
  if (active.is_string()) session.active = active.get<std::string>();
  return session;
}

std::string session_json(const Session& session) {
  return dump(json{{"folders", session.folders}, {"files", session.files}, {"active", session.active}});
}

Session allowed_part(const Session& session, const FsScope& scope) {
  Session out;
  for (const auto& folder : session.folders)
    if (!folder.empty() && folder.front() == '/' && scope.is_allowed(folder)) out.folders.push_back(folder);
  for (const auto& file : session.files)
    if (!file.empty() && file.front() == '/' && scope.is_allowed(file)) out.files.push_back(file);
  const std::string& active = session.active;
  if (!active.empty() && scope.is_allowed(active)) {
    // The active path is kept only if it is one of the files that passed or lies inside a folder
    // that passed, so both lists must be filtered first.
    bool known = false;
    for (const auto& file : out.files) known = known || file == active;
    for (const auto& folder : out.folders) known = known || inside(active, folder);
    if (known) out.active = active;
  }
  return out;
}

LaunchTargets classify_targets(const std::vector<std::string>& args, const std::string& cwd) {
  LaunchTargets out;
  for (const auto& arg : args) {
    if (arg.empty()) continue;
    // stat reads a C string and would stop at the zero byte, testing a shorter path than the one
    // given.
    if (arg.find('\0') != std::string::npos) {
      out.missing.push_back(arg);
      continue;
    }
    // A relative argument is taken from cwd: "../x" in /home/u becomes /home/x. Targets that exist
    // are stored in this absolute form, missing ones as they were given.
    const std::string absolute = normalise(arg.front() == '/' ? arg : cwd + "/" + arg);
    if (is_dir(absolute))
      out.folders.push_back(absolute);
    else if (is_file(absolute))
      out.files.push_back(absolute);
    else
      out.missing.push_back(arg);
  }
  return out;
}

// A variable that is unset or holds a relative path is passed over. The result is empty if neither
// gives an absolute path.
std::string default_state_dir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/veldrane";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/veldrane";
  return {};
}

SessionStore::SessionStore(std::string state_dir, FsScope& scope, LaunchTargets launch)
    : state_dir_(std::move(state_dir)), scope_(scope), launch_(std::move(launch)) {}

std::string SessionStore::start() {
  std::lock_guard lock(mutex_);
  Session session;
  std::vector<std::string> missing;
  if (!launch_.empty()) {
    session.folders = launch_.folders;
    session.files = launch_.files;
    missing = launch_.missing;
    // The last file named is the one shown; with only folders, the page
    // picks as it does for any folder.
    if (!session.files.empty()) session.active = session.files.back();
  } else if (const std::string path = file_path(); !path.empty()) {
    // A file that cannot be opened leaves the text empty, which parses to an empty session, so a
    // first run needs no case of its own.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const Session remembered = parse_session(text.str());
    // Remembered paths that are gone, or have changed kind, are reported as missing and not
    // opened. An active file that is gone is dropped without a report.
    for (const auto& folder : remembered.folders)
      (is_dir(folder) ? session.folders : missing).push_back(folder);
    for (const auto& file : remembered.files) (is_file(file) ? session.files : missing).push_back(file);
    if (is_file(remembered.active)) session.active = remembered.active;
  }
  // Once per run: a page that starts again (a reload) gets what is open now
  // from its own state, not the command line a second time.
  launch_ = {};
  // The scope is opened before the reply is returned, so the page can read the listed paths as
  // soon as it learns of them. Missing paths are not added.
  for (const auto& folder : session.folders) scope_.allow_folder(folder, true);
  for (const auto& file : session.files) scope_.allow_file(file);
  return dump(json{{"folders", session.folders},
                   {"files", session.files},
                   {"active", session.active},
                   {"missing", missing}});
}

Result<void> SessionStore::save(std::string_view text) {
  std::lock_guard lock(mutex_);
  const std::string path = file_path();
  if (path.empty()) return Error{"no state folder"};
  // The filter matters because start opens the scope to what the file lists. Without it, a page
  // could save a path it has no access to and gain it at the next start.
  const Session session = allowed_part(parse_session(text), scope_);
  if (auto made = make_private_dir(state_dir_); !made) return made;
  const std::string out = session_json(session);
  if (auto written = atomic_write(path, std::vector<std::uint8_t>(out.begin(), out.end())); !written) return written;
  // The user's own paths: readable by the user alone, like the folder.
  if (::chmod(path.c_str(), 0600) != 0) return Error{"cannot make the session file private"};
  return {};
}

// The handlers capture this, so the store must outlive any call the bridge makes to them. Each
// command is added and also granted in the policy, under the same name.
void SessionStore::register_commands(Bridge& bridge) {
  bridge.add_command("session|start", [this](const BridgeRequest&) { return Bridge::json_response(start()); });
  bridge.add_command("session|save", [this](const BridgeRequest& req) {
    // A view of the request's own bytes, not a copy, so it is good only while req lives; save is
    // done with it before the handler returns.
    const std::string_view body(reinterpret_cast<const char*>(req.body.data()), req.body.size());
    if (auto saved = save(body); !saved) return Bridge::error_response(saved.error().message, 500);
    return Bridge::json_response("null");
  });
  bridge.policy().grant("session|start");
  bridge.policy().grant("session|save");
}

}  // namespace veldrane
