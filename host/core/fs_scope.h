#pragma once
// The file-system scope: which paths the file-system commands may touch.
// Two sets of compiled patterns, allowed and forbidden, each behind its own
// lock and never both held. The forbidden set is fixed at start; the allowed
// set grows when the user picks files and folders in the host's dialogs.
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "glob.h"
#include "result.h"

namespace veldrane {

// One entry of the configured scope: an object with one field, `path`,
// holding a pattern that may start with $HOME, $DOCUMENT, $DOWNLOAD or
// $DESKTOP.
struct ScopeEntry {
  std::string path;
};

struct ScopeConfig {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// The scope compiled into the application.
const ScopeConfig& configured_scope();

// The user's folders that the variables stand for, resolved by the platform
// edge at start (the XDG user folders). An empty value means "not known":
// every pattern that names it is left out, never widened to "/".
struct UserFolders {
  std::string home;
  std::string document;
  std::string download;
  std::string desktop;
};

// What the path check made of a path: the form the check judged (links
// followed, canonical where the path exists, components normalised).
struct CheckedPath {
  std::string resolved;
};

class FsScope {
 public:
  FsScope(const ScopeConfig& config, const UserFolders& folders);
  FsScope(const FsScope&) = delete;
  FsScope& operator=(const FsScope&) = delete;

  // Follow judges what the path leads to (a link by its target); NoFollow
  // judges the name itself, for operations on the entry such as a rename.
  enum class Links { Follow, NoFollow };

  // The path check. On refusal the error message is
  // "forbidden path: <path>" with the path as given. Relative paths and
  // paths holding a NUL byte are refused the same way.
  Result<CheckedPath> check(std::string_view path, Links links = Links::Follow) const;
  bool is_allowed(std::string_view path) const { return check(path).ok(); }

  // Growth, done by the dialog commands before they answer. A file is added
  // escaped, in the form given and in its canonical form (parent folder
  // canonicalised); a folder likewise, plus "/**" (recursive) or "/*".
  void allow_file(std::string_view path);
  void allow_folder(std::string_view path, bool recursive);

  // The pattern texts currently in each set (for tests and diagnostics).
  std::vector<std::string> allowed_patterns() const;
  std::vector<std::string> forbidden_patterns() const;

 private:
  void add_allowed(std::vector<std::string> patterns);

  mutable std::shared_mutex allowed_mutex_;
  std::vector<GlobPattern> allowed_;
  mutable std::shared_mutex forbidden_mutex_;
  std::vector<GlobPattern> forbidden_;
};

// Lexical clean-up: "//" and "." dropped, ".." taken back (never above "/").
std::string normalize_path(std::string_view path);

// The path with links followed and made canonical as far as it exists; the
// part that does not exist yet is appended normalised. Error when a part
// that exists cannot be resolved (a dangling or looping link, no access).
Result<std::string> resolve_path(std::string_view path);

// The same for the entry itself: the parent folder resolved, the last name
// kept even when it is a link.
Result<std::string> resolve_entry(std::string_view path);

}  // namespace veldrane
