/*
 * Drives the file commands through a real bridge and a real scope over a temporary folder, then
 * judges both the answer and what is left on disk. Each fixture test makes its own key, bridge and
 * scope, so a path allowed in one test is unknown to the next. Requests take two forms: most
 * commands carry JSON arguments in the body, while a write carries its path and options in headers
 * and the content as the body, whole or streamed. Status 403 stands for a refusal, 400 for
 * malformed arguments and 500 for an operation that was permitted but failed. The last test calls
 * atomic_write directly.
 */
#include "fs_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "bridge.h"
#include "command_policy.h"
#include "fs_scope.h"
#include "test_support.h"

namespace veldrane {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::TempDir;
using testing::text;
using testing::write_text;
namespace fs = std::filesystem;

class FsCommandsTest : public ::testing::Test {
 protected:
  FsCommandsTest()
      : key(generate_run_key()),
        bridge(key),
        scope(configured_scope(), UserFolders{root / "home", "", "", ""}) {
    register_fs_commands(bridge, scope);
  }

  // The arguments travel as JSON text, where a NUL inside a path is escaped and so reaches the
  // scope's check intact.
  HttpResponse call(const std::string& command, const json& args) {
    return bridge.handle(testing::request(key, "plugin:fs|" + command, args.dump()));
  }

  // The path must be percent-encoded where it holds spaces or non-ASCII characters; plain slashes
  // may stay. With null options the header is left out altogether, which differs from sending
  // "{}".
  HttpResponse write(const std::string& encoded_path, const std::string& body,
                     const char* options = nullptr) {
    auto req = testing::request(key, "plugin:fs|write_text_file", body);
    req.headers["path"] = encoded_path;
    if (options) req.headers["options"] = options;
    return bridge.handle(req);
  }

  // Lists hidden names too, so a leftover temporary file would show up in the comparison. Sorted
  // because directory iteration has no defined order.
  std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declaration order matters: members are initialised in this order, the bridge takes the key and
  // the scope's folders are built from root.
  TempDir root;
  std::string key;
  Bridge bridge;
  FsScope scope;
};

TEST_F(FsCommandsTest, ReadsBytesListsFoldersAndAnswersExists) {
  // A byte order mark at the front and an invalid UTF-8 byte at the end: decoding the text
  // anywhere on the way would alter one or the other.
  write_text(root / "home/notes/a.md", "\xEF\xBB\xBFhello\xFF");
  write_text(root / "home/notes/sub/b.md", "b");
  fs::create_symlink(root / "home/notes/a.md", root / "home/notes/link.md");

  auto res = call("read_text_file", {{"path", root / "home/notes/a.md"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.content_type, "application/octet-stream");
  EXPECT_EQ(text(res), "\xEF\xBB\xBFhello\xFF");  // bytes as they are: the client decodes
  EXPECT_EQ(text(call("read_file", {{"path", root / "home/notes/link.md"}})), text(res));

  res = call("read_dir", {{"path", root / "home/notes"}});
  ASSERT_EQ(res.status, 200);
  auto entries = json::parse(text(res));
  std::sort(entries.begin(), entries.end(),
            [](const json& a, const json& b) { return a["name"] < b["name"]; });
  // Regular files come with their size and modification time.
  struct stat st;
  ASSERT_EQ(stat((root / "home/notes/a.md").c_str(), &st), 0);
  // 3 bytes of byte order mark, 5 of "hello" and the final 0xFF make 9.
  EXPECT_EQ(entries[0]["size"], 9);
  EXPECT_DOUBLE_EQ(entries[0]["mtime"].get<double>(), st.st_mtim.tv_sec * 1000.0 + st.st_mtim.tv_nsec / 1e6);
  // Once these two are checked and removed, the exact comparison below also proves that the link
  // and the folder carry neither size nor mtime.
  entries[0].erase("size");
  entries[0].erase("mtime");
  EXPECT_EQ(entries, json::parse(R"([
    {"name":"a.md","isDirectory":false,"isFile":true,"isSymlink":false},
    {"name":"link.md","isDirectory":false,"isFile":false,"isSymlink":true},
    {"name":"sub","isDirectory":true,"isFile":false,"isSymlink":false}])"));

  EXPECT_EQ(text(call("exists", {{"path", root / "home/notes/a.md"}})), "true");
  EXPECT_EQ(text(call("exists", {{"path", root / "home/notes/none.md"}})), "false");

  // Neither "new" nor "deep" exists yet, so this needs the recursive option to make both.
  EXPECT_EQ(call("mkdir", {{"path", root / "home/new/deep"}, {"options", {{"recursive", true}}}}).status, 200);
  EXPECT_TRUE(fs::is_directory(root / "home/new/deep"));
  EXPECT_EQ(call("mkdir", {{"path", root / "home/new"}}).status, 500);  // exists
}

TEST_F(FsCommandsTest, StatGivesSizeAndModificationTimeAndTellsAChange) {
  const std::string path = root / "home/notes/a.md";
  write_text(path, "12345");
  fs::create_symlink(path, root / "home/link.md");
  // UTIME_OMIT leaves the access time alone; just the modification time is set.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto res = call("stat", {{"path", path}});
  ASSERT_EQ(res.status, 200) << text(res);
  auto info = json::parse(text(res));
  EXPECT_EQ(info["size"], 5);
  EXPECT_EQ(info["isFile"], true);
  EXPECT_EQ(info["isDirectory"], false);
  // Milliseconds with a fraction: 1700000000 s gives 1700000000000, and 123456789 ns adds
  // 123.456789.
  EXPECT_DOUBLE_EQ(info["mtime"].get<double>(), 1700000000123.456789);
  EXPECT_EQ(json::parse(text(call("stat", {{"path", root / "home/link.md"}}))), info);  // the target's

  // Touched a nanosecond later, same size: a different stamp.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 123457789}};
  // The stamps differ by 1000 ns, or 0.001 ms. A double near 1.7e12 steps by 2^-12 ms, about 244
  // ns, so this change survives the conversion, while a difference of a few nanoseconds could be
  // rounded away.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_NE(json::parse(text(call("stat", {{"path", path}})))["mtime"], info["mtime"]);

  // A missing file inside the scope still passes the check, so the failure comes from the stat
  // itself: 500, not 403.
  EXPECT_EQ(call("stat", {{"path", root / "home/none.md"}}).status, 500);
  EXPECT_EQ(call("stat", {{"path", root / "home/notes"}}).status, 200);
  EXPECT_EQ(call("stat", json::object()).status, 400);
  write_text(root / "outside/a.md", "x");
  res = call("stat", {{"path", root / "outside/a.md"}});
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(text(res), "forbidden path: " + root / "outside/a.md");
  write_text(root / "home/.ssh/id_rsa", "secret");
  EXPECT_EQ(call("stat", {{"path", root / "home/.ssh/id_rsa"}}).status, 403);

  // The scope judges paths; the command policy separately decides whether a caller may use the
  // command at all, so the command has to be permitted there as well.
  EXPECT_TRUE(CommandPolicy::resolved().check("plugin:fs|stat", Caller{}).ok());
}

TEST_F(FsCommandsTest, EveryPathGoesThroughTheCheck) {
  write_text(root / "home/.ssh/id_rsa", "secret");
  write_text(root / "outside/a.md", "x");
  const std::string outside = root / "outside/a.md";
  struct Case {
    const char* command;
    json args;
    // The path the refusal must name. For a rename this tells which of the two was refused: the
    // first rename fails on its source, the second on its destination. The last two rows fail
    // before any pattern is tried, one for not being absolute, the other for its NUL, at which a C
    // call would cut the name short.
    std::string refused;
  } cases[] = {
      {"read_text_file", {{"path", outside}}, outside},
      {"read_file", {{"path", root / "home/.ssh/id_rsa"}}, root / "home/.ssh/id_rsa"},
      {"read_dir", {{"path", root / "outside"}}, root / "outside"},
      {"exists", {{"path", outside}}, outside},
      {"mkdir", {{"path", root / "outside/new"}}, root / "outside/new"},
      {"rename", {{"oldPath", outside}, {"newPath", root / "home/a.md"}}, outside},
      {"rename", {{"oldPath", root / "home/x.md"}, {"newPath", outside + ".bak"}}, outside + ".bak"},
      {"read_text_file", {{"path", "relative.md"}}, "relative.md"},
      {"read_text_file", {{"path", root / "home/a.md" + std::string(1, '\0')}},
       root / "home/a.md" + std::string(1, '\0')},
  };
  // The source of the second rename has to exist, or its survival below would prove nothing.
  write_text(root / "home/x.md", "x");
  for (const auto& c : cases) {
    auto res = call(c.command, c.args);
    EXPECT_EQ(res.status, 403) << c.command << " " << c.args;
    EXPECT_EQ(text(res), "forbidden path: " + c.refused) << c.command;
  }
  // The first rename must not have created its destination either.
  EXPECT_FALSE(fs::exists(root / "home/a.md"));
  EXPECT_TRUE(fs::exists(root / "home/x.md"));

  // The header is decoded before the check, so encoded slashes cannot hide an absolute path, and
  // the message shows the decoded form.
  auto res = write("%2Fetc%2Fveldrane-test.md", "x");
  EXPECT_EQ(text(res), "forbidden path: /etc/veldrane-test.md");
  // "%00" decodes to a NUL, which the scope refuses in any path.
  res = write(root / "home/nul%00.md", "x");
  EXPECT_EQ(res.status, 403);
}

TEST_F(FsCommandsTest, BadArgumentsAreRejectedWithAText) {
  EXPECT_EQ(call("read_text_file", json::object()).status, 400);
  // A value of the wrong type is reported by argument and command name, rather than converted to a
  // string.
  EXPECT_EQ(text(call("read_text_file", {{"path", 3}})), "invalid args `path` for command `read_text_file`");
  EXPECT_EQ(call("rename", {{"oldPath", root / "home/a"}}).status, 400);
  EXPECT_EQ(write(root / "home/a.md", "x", "{bad").status, 400);
  auto req = testing::request(key, "plugin:fs|write_text_file", "x");
  EXPECT_EQ(bridge.handle(req).status, 400);  // no path header
}

TEST_F(FsCommandsTest, WriteReplacesAtomicallyAndKeepsTheMode) {
  const std::string path = root / "home/my notes/é.md";
  write_text(path, "old");
  // 0640 differs from the temporary file's 0600 and from the usual 0644, so finding it afterwards
  // shows that the mode was carried over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  // "%20" is the space and "%C3%A9" the two UTF-8 bytes of "é".
  auto res = write(root / "home/my%20notes/%C3%A9.md", "new text", "{}");
  EXPECT_EQ(res.status, 200) << text(res);
  EXPECT_EQ(text(res), "null");
  EXPECT_EQ(read_text(path), "new text");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(root / "home/my notes"), std::vector<std::string>{"é.md"});

  // A new file gets the ordinary mode, not the temporary file's 0600.
  ASSERT_EQ(write(root / "home/fresh.md", "").status, 200);
  ASSERT_EQ(stat((root / "home/fresh.md").c_str(), &st), 0);
  // The umask can be read only by setting it, hence the second call to put it back. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(read_text(root / "home/fresh.md"), "");
}

TEST_F(FsCommandsTest, WriteThroughALinkReplacesTheTargetWhichMustPass) {
  write_text(root / "home/docs/target.md", "old");
  fs::create_symlink(root / "home/docs/target.md", root / "home/link.md");
  ASSERT_EQ(write(root / "home/link.md", "new").status, 200);
  // Renaming the temporary file over the link's own name would have turned the link into a regular
  // file and left the target old.
  EXPECT_TRUE(fs::is_symlink(root / "home/link.md"));
  EXPECT_EQ(read_text(root / "home/docs/target.md"), "new");

  write_text(root / "outside/target.md", "old");
  fs::create_symlink(root / "outside/target.md", root / "home/out.md");
  // The link's name is inside the scope, but the check follows it and judges the target outside.
  EXPECT_EQ(write(root / "home/out.md", "new").status, 403);
  EXPECT_EQ(read_text(root / "outside/target.md"), "old");
  EXPECT_TRUE(fs::is_symlink(root / "home/out.md"));
}

TEST_F(FsCommandsTest, AFailingWriteLeavesTheOriginalAndNoTemporaryFile) {
  const std::string path = root / "home/big.md";
  write_text(path, "original");
  // A file-size limit makes the write itself fail part way.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privileges. The 100000-byte
  // body cannot fit in 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto res = write(path, std::string(100000, 'x'));
  // Restored before the expectations run, since the limit holds for the whole test process,
  // including a log it may write.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(res.status, 500);
  EXPECT_NE(text(res).find("cannot write"), std::string::npos) << text(res);
  EXPECT_EQ(read_text(path), "original");
  EXPECT_EQ(names_in(root / "home"), std::vector<std::string>{"big.md"});

  // A folder in the file's place is refused, not replaced.
  fs::create_directories(root / "home/folder.md");
  EXPECT_EQ(write(root / "home/folder.md", "x").status, 500);
  EXPECT_TRUE(fs::is_directory(root / "home/folder.md"));
}

// A body that arrives in pieces of uneven size, failing once `fail_after`
// bytes were taken, and counting what was taken from it.
struct PiecewiseBody {
  std::string bytes;
  // The default is never reached, so such a body runs to its end.
  std::size_t fail_after = std::string::npos;
  std::size_t taken = 0;
  BodySource source() {
    // Captures this: the body must stay in place and outlive every request that uses the source.
    return [this](std::uint8_t* data, std::size_t size) -> std::ptrdiff_t {
      if (taken >= fail_after) return -1;
      // Pieces run 7777, 7778, 7777 and so on, since taken % 3 is 0, then 1, then 0 at 15555. They
      // line up with no round buffer size. Once all is taken n is 0, which marks the end, as
      // opposed to -1 for a failure.
      const std::size_t n = std::min({size, bytes.size() - taken, std::size_t{7777} + taken % 3});
      std::memcpy(data, bytes.data() + taken, n);
      taken += n;
      return static_cast<std::ptrdiff_t>(n);
    };
  }
};

TEST_F(FsCommandsTest, AStreamedBodyIsSavedWholeOrNotAtAll) {
  EXPECT_TRUE(bridge.streams_body("plugin:fs|write_text_file"));
  EXPECT_FALSE(bridge.streams_body("plugin:fs|read_text_file"));

  const std::string path = root / "home/stream.md";
  write_text(path, "original");
  std::string large;
  // At least 3 MiB and 5 bytes, in numbered lines, so a lost, repeated or swapped piece changes
  // the text.
  for (int i = 0; large.size() < 3 * 1048576 + 5; ++i) large += "line " + std::to_string(i) + "\n";
  // Takes the body by reference, so the caller can look at its count afterwards. The request's own
  // body stays empty.
  auto streamed = [&](PiecewiseBody& body, const char* options = nullptr) {
    auto req = testing::request(key, "plugin:fs|write_text_file", "");
    req.headers["path"] = path;
    if (options) req.headers["options"] = options;
    req.body_source = body.source();
    return bridge.handle(req);
  };

  PiecewiseBody whole{large};
  EXPECT_EQ(streamed(whole).status, 200);
  EXPECT_EQ(read_text(path), large);

  // The page stopped sending part way: the file keeps its last saved text
  // and nothing else is left in the folder.
  PiecewiseBody broken{"new " + large, 2 * 1048576};
  auto res = streamed(broken);
  EXPECT_EQ(res.status, 500);
  EXPECT_NE(text(res).find("cannot write"), std::string::npos) << text(res);
  EXPECT_EQ(read_text(path), large);
  EXPECT_EQ(names_in(root / "home"), std::vector<std::string>{"stream.md"});

  PiecewiseBody tail{"tail"};
  EXPECT_EQ(streamed(tail, R"({"append":true})").status, 200);
  EXPECT_EQ(read_text(path), large + "tail");

  // A refused request never takes anything from the body.
  PiecewiseBody refused{"x"};
  // Two refusals at different stages, a wrong key and then a path outside the scope, share one
  // body, so the single count at the end covers both.
  auto req = testing::request("wrong key", "plugin:fs|write_text_file", "");
  req.headers["path"] = path;
  req.body_source = refused.source();
  EXPECT_EQ(bridge.handle(req).status, 403);
  req = testing::request(key, "plugin:fs|write_text_file", "");
  req.headers["path"] = root / "outside/x.md";
  req.body_source = refused.source();
  EXPECT_EQ(bridge.handle(req).status, 403);
  EXPECT_EQ(refused.taken, 0u);
}

TEST_F(FsCommandsTest, WriteOptionsCreateAndAppend) {
  // With "create" false a missing file is an error, and no empty file may be left behind by the
  // attempt.
  EXPECT_EQ(write(root / "home/none.md", "x", R"({"create":false})").status, 500);
  EXPECT_FALSE(fs::exists(root / "home/none.md"));
  write_text(root / "home/log.md", "a");
  EXPECT_EQ(write(root / "home/log.md", "b", R"({"append":true})").status, 200);
  EXPECT_EQ(read_text(root / "home/log.md"), "ab");
  // "createNew" demands that the name is free; the existing log must keep its content.
  EXPECT_EQ(write(root / "home/log.md", "c", R"({"createNew":true})").status, 500);
  EXPECT_EQ(read_text(root / "home/log.md"), "ab");
}

TEST_F(FsCommandsTest, RenameNeverReplaces) {
  write_text(root / "home/a.md", "a");
  write_text(root / "home/b.md", "b");
  auto res = call("rename", {{"oldPath", root / "home/a.md"}, {"newPath", root / "home/b.md"}});
  // A plain POSIX rename would silently replace b.md here, so both files are read back.
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(read_text(root / "home/a.md"), "a");
  EXPECT_EQ(read_text(root / "home/b.md"), "b");

  res = call("rename", {{"oldPath", root / "home/a.md"}, {"newPath", root / "home/c.md"}});
  EXPECT_EQ(res.status, 200) << text(res);
  EXPECT_EQ(text(res), "null");
  EXPECT_FALSE(fs::exists(root / "home/a.md"));
  EXPECT_EQ(read_text(root / "home/c.md"), "a");
}

TEST_F(FsCommandsTest, RenamingAFilePickedAloneOutsideTheScopeIsRefused) {
  write_text(root / "outside/picked.md", "p");
  // Allows this one name and not its folder, so reading works while a sibling name stays out of
  // reach.
  scope.allow_file(root / "outside/picked.md");
  EXPECT_EQ(call("read_text_file", {{"path", root / "outside/picked.md"}}).status, 200);
  auto res = call("rename", {{"oldPath", root / "outside/picked.md"}, {"newPath", root / "outside/renamed.md"}});
  EXPECT_EQ(res.status, 403);
  // The source passes; the refusal names the destination, which no allowed pattern matches.
  EXPECT_EQ(text(res), "forbidden path: " + root / "outside/renamed.md");
  EXPECT_TRUE(fs::exists(root / "outside/picked.md"));
  EXPECT_FALSE(fs::exists(root / "outside/renamed.md"));
}

TEST_F(FsCommandsTest, RenameMovesALinkItselfAndJudgesItsTarget) {
  write_text(root / "home/target.md", "t");
  fs::create_symlink(root / "home/target.md", root / "home/link.md");
  // The link moves as an entry of its folder; its target stays where it was.
  ASSERT_EQ(call("rename", {{"oldPath", root / "home/link.md"}, {"newPath", root / "home/moved.md"}}).status, 200);
  EXPECT_TRUE(fs::is_symlink(root / "home/moved.md"));
  EXPECT_EQ(read_text(root / "home/target.md"), "t");

  write_text(root / "outside/secret.md", "s");
  fs::create_symlink(root / "outside/secret.md", root / "home/out.md");
  // Both names lie inside home, so the refusal can come only from the target the link points to.
  EXPECT_EQ(call("rename", {{"oldPath", root / "home/out.md"}, {"newPath", root / "home/x.md"}}).status, 403);
}

TEST(AtomicWrite, TemporaryFilesHaveARecognisableName) {
  TempDir dir;
  write_text(dir / "a.md", "old");
  ASSERT_TRUE(atomic_write(dir / "a.md", {'n', 'e', 'w'}).ok());
  EXPECT_EQ(read_text(dir / "a.md"), "new");
  // The temporary file goes in the destination's own folder, so a missing folder is an error and
  // is not created.
  EXPECT_FALSE(atomic_write(dir / "missing/a.md", {}).ok());
  EXPECT_EQ(kTempPrefix.substr(0, 1), ".");  // hidden, so folder scans skip a leftover
}

}  // namespace
}  // namespace veldrane
