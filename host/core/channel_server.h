#pragma once
// The host's end of the quick channel (host/gtk/channel_extension.cpp): a private
// folder holding the web process's extension and a socket, and one thread per
// connection that reads bytes into the core's codec (channel_codec.h) and
// writes answers. Every call is handed to a handler with a way to answer it,
// from any thread, at any later time.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "channel_codec.h"
#include "result.h"

namespace veldrane {

class ChannelServer {
 public:
  struct Connection;

  // One call's way back, usable from any thread at any later time. A call
  // belongs to the page that made it: once the web process has moved on to
  // another page (a reload) or the connection has ended, the call is stale,
  // need not run, and its answer is dropped instead of reaching the next page.
  class Answer {
   public:
    Answer(std::weak_ptr<Connection> to, std::uint64_t page) : to_(std::move(to)), page_(page) {}
    // Writes the answer, once, unless the call is stale.
    void operator()(const std::string& text) const;
    bool stale() const;

   private:
    std::weak_ptr<Connection> to_;
    std::uint64_t page_;
  };
  // A call, with the key its connection showed at the handshake.
  using Handler = std::function<void(channel::Incoming call, const std::string& shown_key, Answer answer)>;

  // Makes the folder (mode 0700) under `parent`, writes the extension (the
  // bytes of the shared object the engine loads) into it and listens on its
  // socket. Connections must open with `key`.
  static Result<std::unique_ptr<ChannelServer>> start(const std::string& parent, std::string key,
                                                      std::string_view extension, Handler handler);
  // Stops listening and removes the folder; connection threads end with their
  // connections (the web process's exit closes them).
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& socket_path() const { return socket_path_; }

 private:
  ChannelServer() = default;
  void accept_loop_with(int stop_read);

  std::string folder_;
  std::string socket_path_;
  std::string extension_path_;
  std::string key_;
  Handler handler_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // written to end the accepting thread
  std::thread acceptor_;
  std::mutex connections_mutex_;
  std::vector<std::pair<std::shared_ptr<Connection>, std::thread>> connections_;
};

}  // namespace veldrane
