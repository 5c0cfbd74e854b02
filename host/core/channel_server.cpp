#include "channel_server.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <variant>

#include "channel_codec.h"

namespace veldrane {
namespace {

constexpr size_t kMaxConnections = 8;  // the web process makes one, and one more after a restart
constexpr size_t kReadSize = 64 << 10;

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put > 0) {
      p += put;
      n -= static_cast<size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// The descriptor lives as long as anyone holds the connection, so that no
// answer written late can reach a descriptor number reused meanwhile; ending
// the connection is a shutdown, which also wakes a writer blocked on a peer
// that does not read.
struct ChannelServer::Connection {
  int fd = -1;
  std::mutex write_mutex;
  bool open = true;
  std::atomic<bool> done{false};  // its thread has ended and may be joined
  // How many new-page marks have been read: the calls of every page before
  // the current one are stale.
  std::atomic<std::uint64_t> page{0};

  bool current(std::uint64_t of_page) {
    std::lock_guard<std::mutex> lock(write_mutex);
    return open && page.load() == of_page;
  }

  ~Connection() {
    if (fd >= 0) close(fd);
  }

  void end() { shutdown(fd, SHUT_RDWR); }

  // Writes `text` unless the connection has ended or, for an answer to a
  // call of page `of_page`, the web process has moved on to another page.
  void write(const std::string& text, std::optional<std::uint64_t> of_page = std::nullopt) {
    // The head apart from the text: file contents are not copied again.
    const std::string head = channel::frame_head(text.size());
    std::lock_guard<std::mutex> lock(write_mutex);
    if (!open || (of_page && *of_page != page.load())) return;
    if (!(write_all(fd, head.data(), head.size()) && write_all(fd, text.data(), text.size()))) open = false;
  }
};

void ChannelServer::Answer::operator()(const std::string& text) const {
  if (auto connection = to_.lock()) connection->write(text, page_);
}

bool ChannelServer::Answer::stale() const {
  auto connection = to_.lock();
  return !connection || !connection->current(page_);
}

namespace {

void set_receive_timeout(int fd, int seconds) {
  timeval limit{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// Reads the connection through the codec: the key first, then calls, until
// the peer goes, the key is wrong or a frame breaks the limits.
void serve(std::shared_ptr<ChannelServer::Connection> connection, std::string key, ChannelServer::Handler handler) {
  channel::Session session(std::move(key));
  std::string chunk(kReadSize, '\0');
  // A peer gets a few seconds to show the key, not a connection held forever.
  set_receive_timeout(connection->fd, 5);
  while (session.state() != channel::Session::State::Closed) {
    const ssize_t got = recv(connection->fd, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const bool shaking_hands = session.state() == channel::Session::State::Handshake;
    for (auto& parsed : session.feed(std::string_view(chunk.data(), static_cast<size_t>(got)))) {
      if (auto* call = std::get_if<channel::Incoming>(&parsed)) {
        handler(std::move(*call), session.shown_key(), ChannelServer::Answer(connection, connection->page.load()));
      } else if (auto* refusal = std::get_if<channel::Refusal>(&parsed)) {
        connection->write(refusal->answer);
      } else if (std::holds_alternative<channel::NewPage>(parsed)) {
        // Under the write lock: an answer being written now finishes first,
        // and none of the page before is written after.
        std::lock_guard<std::mutex> lock(connection->write_mutex);
        connection->page.fetch_add(1);
      }
    }
    if (shaking_hands && session.state() == channel::Session::State::Open) set_receive_timeout(connection->fd, 0);
  }
  connection->end();
  {
    std::lock_guard<std::mutex> lock(connection->write_mutex);
    connection->open = false;
  }
  connection->done = true;
}

constexpr const char* kSocketName = "channel";
constexpr const char* kExtensionName = "libveldrane-channel.so";

// The folders of runs that ended without cleaning up (killed, or crashed):
// named after a process that no longer exists. Only the two files a run puts
// there are removed, so a folder holding anything else stays.
void sweep_stale(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("veldrane-", 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + 9, &end, 10);
    if (pid <= 0 || !end || *end != '-' || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // Only a real folder of this user's, never through a link.
    struct stat info {};
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != getuid())
      continue;
    const int folder = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    unlinkat(folder, kSocketName, 0);
    unlinkat(folder, kExtensionName, 0);
    close(folder);
    unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
  }
  closedir(dir);
}

}  // namespace

Result<std::unique_ptr<ChannelServer>> ChannelServer::start(const std::string& parent, std::string key,
                                                            std::string_view extension, Handler handler) {
  sweep_stale(parent);
  std::unique_ptr<ChannelServer> server(new ChannelServer());
  std::string pattern = parent + "/veldrane-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return Error{"could not make the channel folder: " + std::string(strerror(errno))};
  server->folder_ = pattern;
  server->socket_path_ = server->folder_ + "/" + kSocketName;
  server->extension_path_ = server->folder_ + "/" + kExtensionName;
  server->key_ = std::move(key);
  server->handler_ = std::move(handler);

  const int out = open(server->extension_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
  if (out < 0) return Error{"could not write the channel extension: " + std::string(strerror(errno))};
  const bool written = write(out, extension.data(), extension.size()) == static_cast<ssize_t>(extension.size());
  close(out);
  if (!written) return Error{"could not write the channel extension"};

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (server->socket_path_.size() >= sizeof address.sun_path) return Error{"the channel socket path is too long"};
  std::memcpy(address.sun_path, server->socket_path_.c_str(), server->socket_path_.size() + 1);
  server->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server->listen_fd_ < 0 || bind(server->listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(server->listen_fd_, 4) != 0)
    return Error{"could not listen on the channel socket: " + std::string(strerror(errno))};
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Error{"could not make the channel's stop pipe"};
  server->stop_fd_ = pipe_fds[1];
  const int stop_read = pipe_fds[0];
  ChannelServer* self = server.get();
  server->acceptor_ = std::thread([self, stop_read] {
    self->accept_loop_with(stop_read);
    close(stop_read);
  });
  return server;
}

ChannelServer::~ChannelServer() {
  if (stop_fd_ >= 0) {
    const char byte = 0;
    [[maybe_unused]] auto ignored = write(stop_fd_, &byte, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // Every connection's reading ends; answers still to come find it closed.
  for (auto& [connection, thread] : connections_) {
    connection->end();
    if (thread.joinable()) thread.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  if (!extension_path_.empty()) unlink(extension_path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

void ChannelServer::accept_loop_with(int stop_read) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_read, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, 100);  // out of descriptors: not a busy loop
      continue;
    }
    // Only this user's processes may talk to the host; the key then tells
    // the web process from the rest of them.
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.uid != getuid()) {
      close(fd);
      continue;
    }
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard<std::mutex> lock(connections_mutex_);
    // Connections that ended (a wrong key, a web process gone) are let go.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->first->done) {
        it->second.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    if (connections_.size() >= kMaxConnections) continue;  // the connection closes its descriptor
    connections_.push_back({connection, std::thread(serve, connection, key_, handler_)});
  }
}

}  // namespace veldrane
