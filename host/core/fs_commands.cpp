#include "fs_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "bridge.h"
#include "command_args.h"
#include "fs_scope.h"
#include "random.h"
#include "serving.h"

namespace veldrane {

using nlohmann::json;

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the error close gives (it can report a failed write).
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error sys_error(std::string_view what, std::string_view path, int err = errno) {
  return Error{std::string(what) + " " + std::string(path) + ": " + std::strerror(err)};
}

std::pair<std::string, std::string> split_parent(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The process umask, read without changing it (umask(2) would race with
// other threads creating files).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  // The path is canonical: a link in its place now means it changed under us.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return sys_error("cannot open", path);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return sys_error("cannot read", path);
  if (!S_ISREG(st.st_mode)) return Error{"not a file: " + path};
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error("cannot read", path);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

HttpResponse bytes_response(std::vector<std::uint8_t> bytes) {
  HttpResponse r;
  r.content_type = "application/octet-stream";
  r.body = std::move(bytes);
  return r;
}

HttpResponse null_response() { return Bridge::json_response("null"); }

// Milliseconds since the epoch with the sub-millisecond part as a fraction:
// the form a page's File.lastModified takes, precise enough (a fraction of a
// microsecond) to tell two writes apart.
double mtime_ms(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

// Runs the path check; throws the refusal so handlers stay straight-line.
struct Refusal {
  std::string message;
};

std::string checked(const FsScope& scope, const std::string& path,
                    FsScope::Links links = FsScope::Links::Follow) {
  auto result = scope.check(path, links);
  if (!result) throw Refusal{result.error().message};
  return result.value().resolved;
}

using FsHandler = std::function<HttpResponse(const BridgeRequest&, const FsScope&)>;

void add(Bridge& bridge, FsScope& scope, const std::string& name, FsHandler handler) {
  bridge.add_command("plugin:fs|" + name, [&scope, handler](const BridgeRequest& req) {
    try {
      return handler(req, scope);
    } catch (const Refusal& r) {
      return Bridge::error_response(r.message, 403);
    } catch (const ArgumentError& e) {
      return Bridge::error_response(e.what());
    }
  });
}

HttpResponse from(Result<void> r) {
  return r ? null_response() : Bridge::error_response(r.error().message, 500);
}

Result<void> make_folder(const std::string& path, bool recursive, mode_t mode) {
  if (recursive) {
    std::string prefix;
    for (std::size_t i = 1; i <= path.size(); ++i) {
      if (i == path.size() || path[i] == '/') {
        prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
          return sys_error("cannot create folder", prefix);
      }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error{"not a folder: " + path};
    return {};
  }
  if (::mkdir(path.c_str(), mode) != 0) return sys_error("cannot create folder", path);
  return {};
}

bool is_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + 12 || name.substr(0, kTempPrefix.size()) != kTempPrefix)
    return false;
  for (char c : name.substr(kTempPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A save holds an exclusive lock on its temporary file from just after
// creating it until the rename, and the kernel drops the lock when the
// process dies. So a temporary whose lock can be taken belongs to a save that
// ended without finishing (a killed process, a lost power supply) and can
// go; one that is locked belongs to a save running right now, perhaps in
// another window, and stays. Only files that carry our exact name pattern
// and belong to us are looked at.
void remove_stale_temporaries(int dir_fd) {
  const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(fdopendir(list_fd));
  if (!dir) {
    ::close(list_fd);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* e = readdir(dir.get()))
    if (is_temp_name(e->d_name)) candidates.emplace_back(e->d_name);
  for (const auto& name : candidates) {
    // Non-blocking: a FIFO of that name must not stall the save.
    Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat held;
    if (fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) continue;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name must still be the file we locked: a save that finished in
    // the meantime has renamed it over its target.
    struct stat named;
    if (fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
      continue;
    ::unlinkat(dir_fd, name.c_str(), 0);
  }
}

// Creates the temporary file and takes its lock. Between the create and the
// lock another save's clean-up may have taken the file for stale and removed
// it; the lock then holds a file without a name, so a fresh one is made.
Result<int> create_locked_temporary(int dir_fd, std::string& temp, const std::string& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = std::string(kTempPrefix) + random_hex(6);
    Fd fd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return sys_error("cannot write", path);
    }
    int rc;
    do rc = flock(fd.get(), LOCK_EX);
    while (rc != 0 && errno == EINTR);
    struct stat st;
    if (rc != 0 || fstat(fd.get(), &st) != 0) {
      const int err = errno;
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return sys_error("cannot write", path, err);
    }
    if (st.st_nlink == 0) continue;
    return fd.release();
  }
  return sys_error("cannot write", path, EEXIST);
}

}  // namespace

namespace {

BodySource bytes_source(const std::vector<std::uint8_t>& bytes) {
  return [&bytes, at = std::size_t{0}](std::uint8_t* data, std::size_t size) mutable -> std::ptrdiff_t {
    const std::size_t n = std::min(size, bytes.size() - at);
    std::memcpy(data, bytes.data() + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

// Copies the whole of `source` into `fd`. A failed read leaves errno EIO, so
// the caller reports a failure instead of saving a truncated file.
bool write_source(int fd, const BodySource& source) {
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<std::uint8_t> buffer(kChunk);
  off_t written = 0;
  for (;;) {
    std::size_t filled = 0;
    while (filled < kChunk) {
      const std::ptrdiff_t n = source(buffer.data() + filled, kChunk - filled);
      if (n < 0) {
        errno = EIO;
        return false;
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (filled == 0) return true;
    if (!write_all(fd, buffer.data(), filled)) return false;
    // Starts writing the piece out now, so the final fsync finds little left
    // to do; only a hint, the fsync stays the check.
    ::sync_file_range(fd, written, static_cast<off_t>(filled), SYNC_FILE_RANGE_WRITE);
    written += static_cast<off_t>(filled);
    if (filled < kChunk) return true;
  }
}

}  // namespace

Result<void> atomic_write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return atomic_write_from(path, bytes_source(bytes));
}

Result<void> atomic_write_from(const std::string& path, const BodySource& source) {
  const auto [folder, name] = split_parent(path);
  if (name.empty() || name == "." || name == "..") return Error{"not a file name: " + path};
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return sys_error("cannot open folder", folder);

  struct stat original;
  const bool exists = fstatat(dir.get(), name.c_str(), &original, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return sys_error("cannot write", path);
  // The caller passes the link's target; a link here now means it changed.
  if (exists && !S_ISREG(original.st_mode)) return Error{"not a regular file: " + path};

  remove_stale_temporaries(dir.get());
  std::string temp;
  auto created = create_locked_temporary(dir.get(), temp, path);
  if (!created) return created.error();
  // Holds the lock until after the rename: closing earlier would let another
  // save's clean-up take the finished temporary for stale.
  Fd file(created.value());
  auto fail = [&](int err) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return sys_error("cannot write", path, err);
  };

  if (!write_source(file.get(), source)) return fail(errno);
  if (exists) {
    // Keep the owner and the group when we may (the owner's own file keeps
    // both; the superuser keeps anyone's); else the group alone when we are
    // a member of it. The mode is set after, so a group that cannot be kept
    // never gains the original's group permissions by accident.
    if (fchown(file.get(), original.st_uid, original.st_gid) != 0 &&
        fchown(file.get(), static_cast<uid_t>(-1), original.st_gid) != 0)
      original.st_mode &= ~static_cast<mode_t>(S_IRWXG);
    if (fchmod(file.get(), original.st_mode & 07777) != 0) return fail(errno);
  } else {
    if (fchmod(file.get(), 0666 & ~current_umask()) != 0) return fail(errno);
  }
  // fsync is where a full disk or a failing device reports a write that
  // write() accepted into the cache.
  if (fsync(file.get()) != 0) return fail(errno);
  if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) return fail(errno);
  file.close();
  // The rename itself is durable only once the folder is.
  if (fsync(dir.get()) != 0) return sys_error("cannot write", path);
  return {};
}

Result<void> rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return sys_error("cannot rename", from);
  // File systems without RENAME_NOREPLACE: a hard link never replaces
  // either. Only for files; a folder is refused rather than risked.
  struct stat st;
  if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return sys_error("cannot rename", from, EINVAL);
  if (::link(from.c_str(), to.c_str()) != 0) return sys_error("cannot rename", from);
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return sys_error("cannot rename", from, err);
  }
  return {};
}

void register_fs_commands(Bridge& bridge, FsScope& scope) {
  // Both answer the file's bytes: the client decodes text itself.
  for (const char* name : {"read_text_file", "read_file"}) {
    add(bridge, scope, name, [name](const BridgeRequest& req, const FsScope& scope) {
      const auto path = checked(scope, string_arg(parse_json_args(req), "path", name));
      auto bytes = read_whole_file(path);
      if (!bytes) return Bridge::error_response(bytes.error().message, 500);
      return bytes_response(std::move(bytes).value());
    });
  }

  add(bridge, scope, "read_dir", [](const BridgeRequest& req, const FsScope& scope) {
    const auto path = checked(scope, string_arg(parse_json_args(req), "path", "read_dir"));
    struct CloseDir {
      void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(opendir(path.c_str()));
    if (!dir) return Bridge::error_response(sys_error("cannot list", path).message, 500);
    json entries = json::array();
    while (const dirent* e = readdir(dir.get())) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
      json entry = {{"name", name},
                    {"isDirectory", type == DT_DIR},
                    {"isFile", type == DT_REG},
                    {"isSymlink", type == DT_LNK}};
      // A file's size and modification time as listed: a folder scan reads
      // its files after listing them, so a save can later tell whether
      // another program changed a file since, without one more call each.
      struct stat st;
      if (type == DT_REG && fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry["size"] = st.st_size;
        entry["mtime"] = mtime_ms(st);
      }
      entries.push_back(std::move(entry));
    }
    return Bridge::json_response(entries.dump(-1, ' ', false, json::error_handler_t::replace));
  });

  add(bridge, scope, "write_text_file", [](const BridgeRequest& req, const FsScope& scope) {
    const std::string* header = req.header("path");
    if (!header) throw ArgumentError(invalid_arg("path", "write_text_file"));
    json options = json::object();
    if (const std::string* text = req.header("options"); text && !text->empty()) {
      options = json::parse(*text, nullptr, false);
      if (options.is_discarded()) throw ArgumentError(invalid_arg("options", "write_text_file"));
      if (options.is_null()) options = json::object();
      if (!options.is_object()) throw ArgumentError(invalid_arg("options", "write_text_file"));
    }
    const std::string given = percent_decode(*header);
    const auto path = checked(scope, given);
    const BodySource source = req.body_source ? req.body_source : bytes_source(req.body);
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && !bool_option(options, "create", true))
      return Bridge::error_response("file does not exist: " + given, 500);
    if (exists && bool_option(options, "createNew"))
      return Bridge::error_response("file exists: " + given, 500);
    if (bool_option(options, "append")) {
      Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd.get() < 0 || !write_source(fd.get(), source) || fsync(fd.get()) != 0)
        return Bridge::error_response(sys_error("cannot write", given).message, 500);
      return null_response();
    }
    return from(atomic_write_from(path, source));
  });

  add(bridge, scope, "rename", [](const BridgeRequest& req, const FsScope& scope) {
    const json args = parse_json_args(req);
    const auto old_given = string_arg(args, "oldPath", "rename");
    const auto new_given = string_arg(args, "newPath", "rename");
    // A rename moves the name itself, not what a link points to: the check
    // judges the target, and the name's own place must pass too.
    checked(scope, old_given);
    const auto from_path = checked(scope, old_given, FsScope::Links::NoFollow);
    const auto to_path = checked(scope, new_given, FsScope::Links::NoFollow);
    return from(rename_no_replace(from_path, to_path));
  });

  // Size and modification time of a file (a link followed), for telling
  // whether another program changed it since it was read. Same path check
  // as a read.
  add(bridge, scope, "stat", [](const BridgeRequest& req, const FsScope& scope) {
    const auto path = checked(scope, string_arg(parse_json_args(req), "path", "stat"));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Bridge::error_response(sys_error("cannot stat", path).message, 500);
    const json info = {{"isFile", S_ISREG(st.st_mode)},
                       {"isDirectory", S_ISDIR(st.st_mode)},
                       {"isSymlink", false},
                       {"size", st.st_size},
                       {"mtime", mtime_ms(st)}};
    return Bridge::json_response(info.dump());
  });

  add(bridge, scope, "exists", [](const BridgeRequest& req, const FsScope& scope) {
    const auto path = checked(scope, string_arg(parse_json_args(req), "path", "exists"));
    struct stat st;
    return Bridge::json_response(lstat(path.c_str(), &st) == 0 ? "true" : "false");
  });

  add(bridge, scope, "mkdir", [](const BridgeRequest& req, const FsScope& scope) {
    const json args = parse_json_args(req);
    const auto path = checked(scope, string_arg(args, "path", "mkdir"));
    json options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    mode_t mode = 0777;
    if (auto it = options.find("mode"); it != options.end() && it->is_number_unsigned())
      mode = static_cast<mode_t>(it->get<unsigned>() & 07777);
    return from(make_folder(path, bool_option(options, "recursive"), mode));
  });
}

}  // namespace veldrane
