#include "watch_hub.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <nlohmann/json.hpp>

#include "bridge.h"
#include "command_args.h"
#include "fs_scope.h"

namespace veldrane {

namespace {

using nlohmann::json;

bool inside(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Below a watched folder, hidden entries and installed packages are not part
// of what the page lists, so changes to them are nobody's business.
bool listed_part(std::string_view relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view segment = relative.substr(start, end - start);
    if (!segment.empty() && (segment.front() == '.' || segment == "node_modules")) return false;
    start = end + 1;
  }
  return true;
}

bool is_kind(const std::string& path, bool folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Two reports about one path before the page heard of either: what the page
// needs to know is how the path ended up against how it began.
//   added   then changed  -> added      added   then removed -> (nothing)
//   changed then removed  -> removed    removed then added   -> changed
// Any other pair: the later one.
std::optional<WatchKind> merged(WatchKind before, WatchKind after) {
  if (before == WatchKind::Added && after == WatchKind::Removed) return std::nullopt;
  if (before == WatchKind::Added && after == WatchKind::Changed) return WatchKind::Added;
  if (before == WatchKind::Removed && after != WatchKind::Removed) return WatchKind::Changed;
  return after;
}

const char* kind_name(WatchKind kind) {
  switch (kind) {
    case WatchKind::Added:
      return "added";
    case WatchKind::Removed:
      return "removed";
    case WatchKind::Changed:
      break;
  }
  return "changed";
}

std::vector<std::string> string_list(const json& args, const char* name) {
  std::vector<std::string> out;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_array()) throw ArgumentError(invalid_arg(name, "watch|set"));
  for (const json& item : *it) {
    if (!item.is_string()) throw ArgumentError(invalid_arg(name, "watch|set"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The longest a question waits before an empty answer: long enough that the
// page asks rarely, short enough that a page gone without a word frees its
// worker soon.
constexpr std::chrono::seconds kQuestionWait{25};

}  // namespace

WatchHub::WatchHub(const FsScope& scope) : WatchHub(scope, Options{}) {}

WatchHub::WatchHub(const FsScope& scope, Options options) : scope_(scope), options_(options) {}

void WatchHub::on_targets(std::function<void(const WatchTargets&)> apply) {
  std::lock_guard lock(mutex_);
  apply_ = std::move(apply);
}

WatchTargets WatchHub::set_targets(const WatchTargets& wanted) {
  WatchTargets kept;
  const auto take = [&](const std::vector<std::string>& paths, std::vector<std::string>& out, bool folder,
                        std::size_t most) {
    for (const std::string& given : paths) {
      if (out.size() >= most) break;
      if (given.empty() || given.front() != '/') continue;
      const std::string path = normalize_path(given);
      if (!scope_.is_allowed(path) || !is_kind(path, folder)) continue;
      if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    }
  };
  take(wanted.folders, kept.folders, true, options_.most_folders);
  take(wanted.files, kept.files, false, options_.most_files);

  std::function<void(const WatchTargets&)> apply;
  {
    std::lock_guard lock(mutex_);
    targets_ = kept;
    // What no longer concerns the page goes; the rest keeps its place.
    std::vector<WatchEvent> still;
    for (auto& event : pending_)
      if (watched_locked(event.path)) still.push_back(std::move(event));
    pending_ = std::move(still);
    index_.clear();
    for (std::size_t i = 0; i < pending_.size(); ++i) index_[pending_[i].path] = i;
    apply = apply_;
  }
  if (apply) apply(kept);
  return kept;
}

WatchTargets WatchHub::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

bool WatchHub::watched_locked(std::string_view path) const {
  for (const auto& file : targets_.files)
    if (path == file) return true;
  for (const auto& folder : targets_.folders) {
    if (path == folder) return true;
    if (inside(path, folder)) return listed_part(path.substr(folder == "/" ? 1 : folder.size() + 1));
  }
  return false;
}

void WatchHub::fold_locked(const std::string& path, WatchKind kind) {
  auto it = index_.find(path);
  if (it == index_.end()) {
    if (pending_.size() >= options_.most_paths) {
      // Past this, one by one is slower for the page than a fresh look.
      overflow_ = true;
      pending_.clear();
      index_.clear();
      return;
    }
    index_.emplace(path, pending_.size());
    pending_.push_back({path, kind});
    return;
  }
  WatchEvent& event = pending_[it->second];
  if (auto next = merged(event.kind, kind)) {
    event.kind = *next;
    return;
  }
  // Came and went: the page never needs to hear of it. The slot is taken
  // out by moving the last one into it.
  const std::size_t slot = it->second;
  index_.erase(it);
  if (slot + 1 != pending_.size()) {
    pending_[slot] = std::move(pending_.back());
    index_[pending_[slot].path] = slot;
  }
  pending_.pop_back();
}

void WatchHub::record(std::string_view path, WatchKind kind, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || !watched_locked(path)) return;
    const bool idle = pending_.empty() && !overflow_;
    if (!overflow_) fold_locked(std::string(path), kind);
    if (idle) first_ = now;
    last_ = now;
  }
  wake_.notify_all();
}

WatchBatch WatchHub::take_ready(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return take_locked(now);
}

WatchBatch WatchHub::take_locked(Clock::time_point now) {
  WatchBatch batch;
  if (pending_.empty() && !overflow_) return batch;
  if (now - last_ < options_.quiet && now - first_ < options_.longest) return batch;
  batch.overflow = overflow_;
  if (!overflow_) batch.events = std::move(pending_);
  pending_.clear();
  index_.clear();
  overflow_ = false;
  return batch;
}

WatchBatch WatchHub::next(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  const std::uint64_t me = ++asker_;
  wake_.notify_all();  // an older question ends now
  while (!stopped_ && asker_ == me) {
    const auto now = Clock::now();
    if (!pending_.empty() || overflow_) {
      // A burst under way is answered when it settles, even past `timeout`:
      // at most `longest` after it began.
      const auto ready_at = std::min(last_ + options_.quiet, first_ + options_.longest);
      if (now >= ready_at) return take_locked(now);
      wake_.wait_until(lock, ready_at);
      continue;
    }
    if (now >= until) break;
    wake_.wait_until(lock, until);
  }
  return {};
}

void WatchHub::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

std::string watch_batch_json(const WatchBatch& batch) {
  json events = json::array();
  for (const auto& event : batch.events) events.push_back({{"path", event.path}, {"kind", kind_name(event.kind)}});
  json out = {{"events", std::move(events)}, {"overflow", batch.overflow}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

void WatchHub::register_commands(Bridge& bridge) {
  bridge.add_command("watch|set", [this](const BridgeRequest& req) {
    const json args = parse_json_args(req);
    const WatchTargets kept = set_targets({string_list(args, "folders"), string_list(args, "files")});
    const json out = {{"folders", kept.folders}, {"files", kept.files}};
    return Bridge::json_response(out.dump(-1, ' ', false, json::error_handler_t::replace));
  });
  bridge.add_command("watch|next", [this](const BridgeRequest&) {
    return Bridge::json_response(watch_batch_json(next(kQuestionWait)));
  });
  bridge.policy().grant("watch|set");
  bridge.policy().grant("watch|next");
}

}  // namespace veldrane
