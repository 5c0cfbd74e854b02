/*
 * Keeps JSON entries as one file per key in a folder under the state directory, and settles which
 * running process each entry belongs to. A write checks the page's text, drops a path the scope
 * does not allow, stamps the entry with this run's id and replaces the file whole. A listing puts
 * the files through the same check, skips those stamped by a run whose lock is still held, and
 * restamps the others as its own. The file work is done with mutex_ held, and ready() has to
 * succeed before an entry is stamped, since other runs test the lock it takes.
 */
#include "journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "bridge.h"
#include "fs_commands.h"
#include "fs_scope.h"
#include "random.h"
#include "session.h"

namespace veldrane {

namespace {

using nlohmann::json;

// Bytes that are not valid UTF-8 come out as the replacement character; the library's default
// would throw here instead.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A file that cannot be opened reads as empty text, which parse_entry then turns down.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the page sent, checked: an object with a usable key and its text.
Result<json> parse_entry(std::string_view text) {
  // With exceptions switched off, broken JSON gives a discarded value, which is not an object and
  // so fails the next test.
  json entry = json::parse(text.begin(), text.end(), nullptr, false);
  if (!entry.is_object()) return Error{"a journal entry is a JSON object"};
  const auto key = entry.find("key");
  if (key == entry.end() || !key->is_string() || !valid_journal_key(key->get_ref<const std::string&>()))
    return Error{"a journal entry needs a key of letters, digits, '-' and '_'"};
  const auto body = entry.find("text");
  if (body == entry.end() || !body->is_string()) return Error{"a journal entry needs its text"};
  return entry;
}

}  // namespace

bool valid_journal_key(std::string_view key) {
  // The key becomes a file name by adding ".json", so '/' and '.' are kept out and it cannot leave
  // the folder. Run ids read from entries pass the same test before they go into a lock's name.
  if (key.empty() || key.size() > 64) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Touches no disk. An empty state_dir leaves dir_ empty, which write reports as an error while
// remove and list treat it as nothing stored. dir_ is built from state_dir_, so the two must stay
// declared in that order.
Journal::Journal(std::string state_dir, FsScope& scope)
    : state_dir_(std::move(state_dir)),
      dir_(state_dir_.empty() ? std::string() : state_dir_ + "/journal"),
      scope_(scope),
      run_(random_hex(8)) {}

Journal::~Journal() {
  // Negative until ready() has taken the lock. Entries stay on disk for a later run to take over.
  if (run_lock_ < 0) return;
  ::unlink((dir_ + "/run-" + run_ + ".lock").c_str());
  ::close(run_lock_);
}

Result<void> Journal::ready() {
  if (dir_.empty()) return Error{"no state folder"};
  if (auto made = make_private_dir(state_dir_); !made) return made;
  if (auto made = make_private_dir(dir_); !made) return made;
  // The lock is taken once per run. Opening the file again would give a second descriptor, and its
  // flock would fail against the one already held.
  if (run_lock_ >= 0) return {};
  const std::string path = dir_ + "/run-" + run_ + ".lock";
  // O_CLOEXEC matters for the lock itself: a program started from here would otherwise inherit the
  // descriptor and keep this run looking alive after it ended.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"cannot make the journal's lock"};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Error{"cannot lock the journal"};
  }
  // Set only once the lock is held, so a failed attempt is tried again by the next call.
  run_lock_ = fd;
  return {};
}

// Alive while its process holds the lock on its file; a file nobody holds
// is what a run that ended left behind, and goes.
bool Journal::run_alive(const std::string& run) {
  // An entry without a run gives an empty id, which fails here and counts as ended.
  if (!valid_journal_key(run)) return false;
  const std::string path = dir_ + "/run-" + run + ".lock";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Getting the lock means its owner is gone; the close below gives it up again.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) ::unlink(path.c_str());
  ::close(fd);
  return held;
}

Result<void> Journal::write(std::string_view text) {
  auto parsed = parse_entry(text);
  if (!parsed) return parsed.error();
  json entry = std::move(parsed.value());
  // A file the user has not given the app is not remembered; the text is,
  // as a document without a file.
  if (const auto file = entry.find("nativePath"); file != entry.end()) {
    // The order counts: the type is tested before get_ref, which throws on a non-string, and
    // emptiness before front(). A relative path is dropped too.
    const bool usable = file->is_string() && !file->get_ref<const std::string&>().empty() &&
                        file->get_ref<const std::string&>().front() == '/' &&
                        scope_.is_allowed(file->get<std::string>());
    if (!usable) entry.erase("nativePath");
  }
  std::lock_guard lock(mutex_);
  if (auto made = ready(); !made) return made;
  // Overwrites whatever run the page may have sent.
  entry["run"] = run_;
  const std::string path = dir_ + "/" + entry["key"].get<std::string>() + ".json";
  const std::string out = dump(entry);
  if (auto written = atomic_write(path, std::vector<std::uint8_t>(out.begin(), out.end())); !written) return written;
  // The entry is already in place here, so a failure is reported without taking it back.
  if (::chmod(path.c_str(), 0600) != 0) return Error{"cannot make the journal entry private"};
  return {};
}

Result<void> Journal::remove(std::string_view text) {
  const json call = json::parse(text.begin(), text.end(), nullptr, false);
  // A missing key becomes null and fails the string test; value() would throw on anything but an
  // object.
  const json key = call.is_object() ? call.value("key", json()) : json();
  if (!key.is_string() || !valid_journal_key(key.get_ref<const std::string&>()))
    return Error{"a journal entry needs a key of letters, digits, '-' and '_'"};
  std::lock_guard lock(mutex_);
  if (dir_.empty()) return {};
  const std::string path = dir_ + "/" + key.get<std::string>() + ".json";
  // An entry that is already gone counts as removed, so repeating the call does no harm.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Error{"cannot remove the journal entry"};
  return {};
}

std::string Journal::list() {
  std::lock_guard lock(mutex_);
  json out = json::array();
  if (dir_.empty()) return dump(out);
  // Only a folder of this user's that is private, as it was made: entries
  // from anywhere else are not this app's.
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the directory test. For the mode,
  // 0755 & 077 leaves 055 and is refused, while 0700 leaves 0.
  if (::lstat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return dump(out);
  DIR* dir = ::opendir(dir_.c_str());
  if (!dir) return dump(out);
  // Names are gathered before any entry is handled, because the loop below replaces and unlinks
  // files in this same folder.
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    constexpr std::string_view suffix = ".json";
    if (name.size() <= suffix.size() || name.front() == '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the listing follow the file names.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string path = dir_ + "/" + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto entry = parse_entry(read_all(path));
    // The key inside must be the one the file is named for.
    if (!entry || entry.value()["key"].get<std::string>() + ".json" != name) continue;
    // Another window's unsaved work is its own to show.
    json& item = entry.value();
    // A run that is missing or not a string ends up as an empty owner, which is never run_, so the
    // entry is taken over.
    const json run = item.value("run", json());
    const std::string owner = run.is_string() ? run.get<std::string>() : std::string();
    if (owner != run_) {
      if (run_alive(owner)) continue;
      // Taken over by this run: a window started next leaves it alone.
      if (!ready()) continue;
      item["run"] = run_;
      const std::string claimed = dump(item);
      // If the claim cannot be stored the entry is left out: the file would still name the ended
      // run, and another window could show it as well.
      if (!atomic_write(path, std::vector<std::uint8_t>(claimed.begin(), claimed.end()))) continue;
      ::chmod(path.c_str(), 0600);
    }
    // The user gave the app this file in the run that journaled it.
    if (const auto file = entry.value().find("nativePath"); file != entry.value().end() && file->is_string())
      scope_.allow_file(file->get<std::string>());
    out.push_back(std::move(entry.value()));
  }
  return dump(out);
}

void Journal::register_commands(Bridge& bridge) {
  // The view points into the request's body without copying it, so it must not be kept after the
  // command returns.
  const auto body_of = [](const BridgeRequest& req) {
    return std::string_view(reinterpret_cast<const char*>(req.body.data()), req.body.size());
  };
  bridge.add_command("journal|write", [this, body_of](const BridgeRequest& req) {
    if (auto written = write(body_of(req)); !written) return Bridge::error_response(written.error().message, 500);
    return Bridge::json_response("null");
  });
  bridge.add_command("journal|remove", [this, body_of](const BridgeRequest& req) {
    if (auto removed = remove(body_of(req)); !removed) return Bridge::error_response(removed.error().message, 500);
    return Bridge::json_response("null");
  });
  bridge.add_command("journal|list", [this](const BridgeRequest&) { return Bridge::json_response(list()); });
  bridge.policy().grant("journal|write");
  bridge.policy().grant("journal|remove");
  bridge.policy().grant("journal|list");
}

}  // namespace veldrane
