#include "fs_scope.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

namespace veldrane {

const ScopeConfig& configured_scope() {
  static const ScopeConfig config{
      {{"$HOME/**"}, {"$DOCUMENT/**"}, {"$DOWNLOAD/**"}, {"$DESKTOP/**"}},
      {{"$HOME/.ssh/**"}, {"$HOME/.aws/**"}, {"$HOME/.config/gh/**"}, {"$HOME/.config/vercel/**"}},
  };
  return config;
}

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> out(realpath(path.c_str(), nullptr), &std::free);
  if (!out) return std::nullopt;
  return std::string(out.get());
}

bool exists_no_follow(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string join(std::string base, std::string_view name) {
  if (base.empty() || base.back() != '/') base += '/';
  base += name;
  return base;
}

bool usable_path(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

// The patterns for a user folder: the form given and, when it differs, the
// canonical one, so that the check (which judges canonical paths) matches
// even when the folder is reached through a link.
std::vector<std::string> folder_forms(const std::string& folder) {
  std::vector<std::string> out{normalize_path(folder)};
  if (auto canonical = real_path(folder); canonical && *canonical != out[0])
    out.push_back(*canonical);
  return out;
}

// Expands a configured pattern; empty when it names an unknown folder.
std::vector<std::string> expand(std::string_view pattern, const UserFolders& folders) {
  struct Var {
    std::string_view name;
    const std::string* value;
  } vars[] = {{"$HOME", &folders.home},
              {"$DOCUMENT", &folders.document},
              {"$DOWNLOAD", &folders.download},
              {"$DESKTOP", &folders.desktop}};
  for (const auto& v : vars) {
    if (pattern.substr(0, v.name.size()) != v.name) continue;
    const auto rest = pattern.substr(v.name.size());
    if (!rest.empty() && rest.front() != '/') continue;  // e.g. $HOMEX
    if (!usable_path(*v.value)) return {};
    std::vector<std::string> out;
    for (const auto& form : folder_forms(*v.value)) {
      std::string base = glob_escape(form);
      if (base == "/") base.clear();
      out.push_back(base + std::string(rest));
    }
    return out;
  }
  return {std::string(pattern)};
}

// Allowed patterns match names in the letters they are spelled with: on a
// case-sensitive file system "Notes.md" and "notes.md" are two files, and
// picking one must not hand out the other. Forbidden patterns ignore case,
// so ".SSH" stays refused on volumes that fold case.
constexpr GlobPattern::Case kAllowedCase = GlobPattern::Case::Exact;

Error forbidden(std::string_view path) { return Error{"forbidden path: " + std::string(path)}; }

}  // namespace

std::string normalize_path(std::string_view path) {
  std::vector<std::string_view> kept;
  for (auto c : components(path)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (path.empty() || path.front() != '/') {
        kept.push_back(c);  // a relative path keeps its leading ".."
      }
      continue;
    }
    kept.push_back(c);
  }
  std::string out = !path.empty() && path.front() == '/' ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out;
}

Result<std::string> resolve_path(std::string_view path) {
  if (!usable_path(path)) return Error{"not an absolute path"};
  const std::string full(path);
  if (auto canonical = real_path(full)) return *canonical;
  // A path that exists (a dangling or looping link, a folder we may not
  // enter) but cannot be made canonical is refused.
  if (exists_no_follow(full)) return Error{"cannot resolve"};

  // The path does not exist yet: resolve the longest part that does and
  // append the rest, so a link in a parent folder is still followed.
  const auto parts = components(path);
  std::size_t known = parts.size();
  std::string base;
  while (known > 0) {
    --known;
    std::string prefix = "/";
    for (std::size_t i = 0; i < known; ++i) prefix = join(prefix, parts[i]);
    if (auto canonical = real_path(prefix)) {
      base = *canonical;
      break;
    }
    if (exists_no_follow(prefix)) return Error{"cannot resolve"};
  }
  if (base.empty()) base = "/";
  // parts[known] is the first missing component.
  if (known < parts.size() && exists_no_follow(join(base, parts[known])))
    return Error{"cannot resolve"};
  std::string rest;
  for (std::size_t i = known; i < parts.size(); ++i) {
    // The kernel cannot walk ".." out of a folder that does not exist, and
    // taking it back here on paper would land on a name whose links were
    // never followed ("missing/../link/new.md" is not "link/new.md").
    if (parts[i] == "..") return Error{"cannot resolve"};
    rest = join(rest, parts[i]);
  }
  return normalize_path(base + rest);
}

Result<std::string> resolve_entry(std::string_view path) {
  if (!usable_path(path)) return Error{"no entry"};
  // The parent is resolved as written: a ".." after a link leaves the link's
  // target, as it does for the kernel, not the folder that holds the link.
  const auto parts = components(path);
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return Error{"no entry"};
  std::string parent = "/";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent = join(parent, parts[i]);
  auto resolved = resolve_path(parent);
  if (!resolved) return resolved;
  return join(std::move(resolved).value(), parts.back());
}

FsScope::FsScope(const ScopeConfig& config, const UserFolders& folders) {
  for (const auto& entry : config.allow)
    for (auto& p : expand(entry.path, folders)) allowed_.emplace_back(p, kAllowedCase);
  for (const auto& entry : config.deny)
    for (auto& p : expand(entry.path, folders)) forbidden_.emplace_back(p);
}

Result<CheckedPath> FsScope::check(std::string_view path, Links links) const {
  if (!usable_path(path)) return forbidden(path);
  auto resolved = links == Links::Follow ? resolve_path(path) : resolve_entry(path);
  if (!resolved) return forbidden(path);
  // The forbidden set also judges the path as written, so that a link
  // placed where a forbidden folder is named cannot lead around it.
  const std::string lexical = normalize_path(path);
  {
    std::shared_lock lock(forbidden_mutex_);
    for (const auto& p : forbidden_)
      if (p.matches(resolved.value()) || p.matches(lexical)) return forbidden(path);
  }
  {
    std::shared_lock lock(allowed_mutex_);
    for (const auto& p : allowed_)
      if (p.matches(resolved.value())) return CheckedPath{std::move(resolved).value()};
  }
  return forbidden(path);
}

void FsScope::add_allowed(std::vector<std::string> patterns) {
  std::unique_lock lock(allowed_mutex_);
  for (auto& text : patterns) {
    bool known = false;
    for (const auto& p : allowed_) known = known || p.text() == text;
    if (!known) allowed_.emplace_back(text, kAllowedCase);
  }
}

void FsScope::allow_file(std::string_view path) {
  if (!usable_path(path)) return;
  const std::string given = normalize_path(path);
  std::vector<std::string> patterns{glob_escape(given)};
  const auto slash = given.rfind('/');
  const std::string parent = slash == 0 ? "/" : given.substr(0, slash);
  if (auto canonical = real_path(parent))
    patterns.push_back(glob_escape(join(*canonical, given.substr(slash + 1))));
  add_allowed(std::move(patterns));
}

void FsScope::allow_folder(std::string_view path, bool recursive) {
  if (!usable_path(path)) return;
  const std::string suffix = recursive ? "/**" : "/*";
  std::vector<std::string> patterns;
  for (const auto& form : folder_forms(std::string(path))) {
    const std::string escaped = glob_escape(form);
    patterns.push_back(escaped);
    patterns.push_back(escaped == "/" ? suffix.substr(0) : escaped + suffix);
  }
  add_allowed(std::move(patterns));
}

std::vector<std::string> FsScope::allowed_patterns() const {
  std::shared_lock lock(allowed_mutex_);
  std::vector<std::string> out;
  for (const auto& p : allowed_) out.push_back(p.text());
  return out;
}

std::vector<std::string> FsScope::forbidden_patterns() const {
  std::shared_lock lock(forbidden_mutex_);
  std::vector<std::string> out;
  for (const auto& p : forbidden_) out.push_back(p.text());
  return out;
}

}  // namespace veldrane
