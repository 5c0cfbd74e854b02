#pragma once
// Changes other programs make to what the page has open, on their way to the
// page. The page says what it has open ("watch|set"); the hub keeps only the
// part inside the file-system scope (a page can never have a path watched
// that it could not read) and hands that to the platform's monitors. The
// monitors report every change here, from any thread; the hub folds changes
// to one path into one, waits for a burst to go quiet, and answers the
// page's standing question ("watch|next") with the whole burst at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veldrane {

class Bridge;
class FsScope;

enum class WatchKind { Added, Changed, Removed };

struct WatchEvent {
  std::string path;
  WatchKind kind;
  bool operator==(const WatchEvent&) const = default;
};

struct WatchTargets {
  std::vector<std::string> folders;  // watched with everything under them
  std::vector<std::string> files;    // loose files, each on its own
  bool operator==(const WatchTargets&) const = default;
};

// What one answer to the page holds: the changes in the order first seen,
// or, after more changes than are worth listing, "overflow" (look at every
// watched source afresh).
struct WatchBatch {
  std::vector<WatchEvent> events;
  bool overflow = false;
  bool empty() const { return events.empty() && !overflow; }
};

class WatchHub {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    // A burst ends when no change came for this long...
    std::chrono::milliseconds quiet{200};
    // ...or, while changes keep coming, after this long.
    std::chrono::milliseconds longest{1000};
    // Paths kept one by one before the batch becomes an overflow.
    std::size_t most_paths = 20000;
    // What one page may have watched at once.
    std::size_t most_folders = 256;
    std::size_t most_files = 4096;
  };

  explicit WatchHub(const FsScope& scope);
  WatchHub(const FsScope& scope, Options options);

  // Called with what is to be watched from now on, whenever that changes.
  // It runs on the thread that called set_targets.
  void on_targets(std::function<void(const WatchTargets&)> apply);

  // What the page asked for, less what the scope refuses, what is not a
  // folder (or file) on disk, and what is over the limits. Paths are kept in
  // the form the page gave (cleaned of "." and ".."), since its documents
  // name them so. Changes still pending outside the new targets are dropped.
  WatchTargets set_targets(const WatchTargets& wanted);
  WatchTargets targets() const;

  // A change reported by a monitor.
  void record(std::string_view path, WatchKind kind, Clock::time_point now = Clock::now());

  // The batch ready at `now` (taken out of the hub), or an empty one while
  // the burst goes on or nothing happened.
  WatchBatch take_ready(Clock::time_point now = Clock::now());

  // The page's standing question: waits until a batch is ready or `timeout`
  // has passed (an empty batch). Only one question waits: a newer one (a
  // reloaded page) ends the older with an empty batch.
  WatchBatch next(std::chrono::milliseconds timeout);

  // Ends every waiting question (the host is closing).
  void stop();

  // "watch|set" and "watch|next". The hub must outlive the bridge.
  void register_commands(Bridge& bridge);

 private:
  bool watched_locked(std::string_view path) const;
  void fold_locked(const std::string& path, WatchKind kind);
  WatchBatch take_locked(Clock::time_point now);

  const FsScope& scope_;
  Options options_;
  std::function<void(const WatchTargets&)> apply_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  WatchTargets targets_;
  std::map<std::string, std::size_t, std::less<>> index_;  // path -> place in pending_
  std::vector<WatchEvent> pending_;
  bool overflow_ = false;
  Clock::time_point first_{};
  Clock::time_point last_{};
  std::uint64_t asker_ = 0;  // the newest question's number
  bool stopped_ = false;
};

// The JSON answer of "watch|next".
std::string watch_batch_json(const WatchBatch& batch);

}  // namespace veldrane
