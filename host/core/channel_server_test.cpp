#include "channel_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge.h"
#include "test_support.h"

namespace veldrane {
namespace {

int connect_to(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Talk {
  std::vector<std::string> answers;
  bool closed = false;
};

// Writes the bytes, then reads whole answers until the server closes the
// connection or is quiet for a while.
Talk talk(const std::string& socket_path, const std::string& bytes, std::size_t expected) {
  Talk out;
  const int fd = connect_to(socket_path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return out;
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  channel::FrameDecoder decoder;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Long enough for a busy machine; the cases that close do so at once.
    if (poll(&p, 1, out.answers.size() >= expected ? 300 : 10000) <= 0) break;
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
      out.closed = true;
      break;
    }
    decoder.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
    while (auto f = decoder.next()) out.answers.push_back(*f);
  }
  close(fd);
  return out;
}

// The real socket in a real folder: a connection that shows the key has its
// calls handed to the handler with the key it showed, and the answers come
// back framed; any other is closed with nothing answered.
TEST(ChannelServer, AnswersOnlyAConnectionThatShowedTheKey) {
  testing::TempDir parent;
  const std::string key = generate_run_key();
  auto started = ChannelServer::start(parent.path(), key, "not really a shared object",
                                      [](channel::Incoming call, const std::string& shown, ChannelServer::Answer answer) {
                                        answer(channel::answer(call.id, "+" + call.args + " " + call.command +
                                                                            (shown.size() == 32 ? " keyed" : "")));
                                      });
  ASSERT_TRUE(started.ok()) << started.error().message;
  auto server = std::move(started).value();

  struct stat info {};
  ASSERT_EQ(stat(server->folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(testing::read_text(server->folder() + "/libveldrane-channel.so"), "not really a shared object");

  const std::string call = R"(1{"command":"plugin:path|join","args":{"paths":["/a"]}})";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> answers;
    bool closed;
  } cases[] = {
      {"the key and two calls",
       channel::frame(key) + channel::frame(call) + channel::frame("2{\"command\":7}"),
       {R"(1 +{"paths":["/a"]} plugin:path|join keyed)", "2 -request refused: not a call"},
       false},
      {"a wrong key", channel::frame(generate_run_key()) + channel::frame(call), {}, true},
      {"a call without the key", channel::frame(call) + channel::frame(call), {}, true},
      {"a length past any call", "\xff\xff\xff\xff", {}, true},
  };
  for (const auto& c : cases) {
    const Talk got = talk(server->socket_path(), c.bytes, c.answers.size());
    EXPECT_EQ(got.answers, c.answers) << c.name;
    EXPECT_EQ(got.closed, c.closed) << c.name;
  }

  const std::string folder = server->folder();
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A reload leaves the old page's calls queued in the host: after the
// new-page mark they are stale, so they need not run and their answers never
// reach the next page, whose own calls are answered as usual. When the web
// process goes, all of its calls are stale.
TEST(ChannelServer, CallsOfAPageThatIsGoneAreStale) {
  testing::TempDir parent;
  const std::string key = generate_run_key();
  std::mutex mutex;
  std::condition_variable handed;
  std::vector<std::pair<std::string, ChannelServer::Answer>> calls;
  auto started = ChannelServer::start(parent.path(), key, "x",
                                      [&](channel::Incoming call, const std::string&, ChannelServer::Answer answer) {
                                        std::lock_guard<std::mutex> lock(mutex);
                                        calls.emplace_back(call.id, std::move(answer));
                                        handed.notify_all();
                                      });
  ASSERT_TRUE(started.ok()) << started.error().message;
  auto server = std::move(started).value();

  const int fd = connect_to(server->socket_path());
  ASSERT_GE(fd, 0);
  const auto call = [](const char* id) { return channel::frame(channel::call_text(id, "plugin:path|join", "{}")); };
  const std::string wire =
      channel::frame(key) + call("1") + call("2") + channel::frame(channel::kNewPageFrame) + call("3");
  ASSERT_EQ(send(fd, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(handed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() == 3; }));
  }
  EXPECT_TRUE(calls[0].second.stale());
  EXPECT_TRUE(calls[1].second.stale());
  EXPECT_FALSE(calls[2].second.stale());
  for (const auto& [id, answer] : calls) answer(channel::answer(id, "+null"));

  // Only the new page's answer arrives: read until the server is quiet.
  channel::FrameDecoder decoder;
  std::vector<std::string> answers;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, answers.empty() ? 10000 : 300) <= 0) break;
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    decoder.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
    while (auto f = decoder.next()) answers.push_back(*f);
  }
  EXPECT_EQ(answers, std::vector<std::string>{"3 +null"});

  // The web process ends: its connection's thread sees the end, and then
  // the last page's call is stale too.
  close(fd);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!calls[2].second.stale() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(calls[2].second.stale());
}

// A folder left by a run that was killed goes at the next start; one of a
// live process, or holding anything else, stays.
TEST(ChannelServer, SweepsOnlyTheFoldersOfEndedRuns) {
  testing::TempDir parent;
  const auto make = [&](const std::string& name, bool extra) {
    std::filesystem::create_directory(parent / name);
    testing::write_text(parent / (name + "/channel"), "");
    testing::write_text(parent / (name + "/libveldrane-channel.so"), "");
    if (extra) testing::write_text(parent / (name + "/mine.txt"), "keep");
  };
  make("veldrane-2147483646-aB3dE9", false);                             // no such process
  make("veldrane-2147483645-zz", true);                                  // ended, but holds more
  make("veldrane-" + std::to_string(getppid()) + "-live01", false);      // a live process
  auto server = ChannelServer::start(parent.path(), generate_run_key(), "x",
                                     [](channel::Incoming, const std::string&, ChannelServer::Answer) {});
  ASSERT_TRUE(server.ok()) << server.error().message;
  EXPECT_FALSE(std::filesystem::exists(parent / "veldrane-2147483646-aB3dE9"));
  EXPECT_TRUE(std::filesystem::exists(parent / "veldrane-2147483645-zz/mine.txt"));
  EXPECT_TRUE(std::filesystem::exists(parent / ("veldrane-" + std::to_string(getppid()) + "-live01")));
}

}  // namespace
}  // namespace veldrane
