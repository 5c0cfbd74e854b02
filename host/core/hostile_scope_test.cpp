// Hostile paths against the file-system scope, on real files and links in a
// temporary folder. Besides the expected decision, every allowed path is
// compared with the place the kernel itself reaches for the same bytes: the
// form the check judged must be the one the command then opens.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fs_commands.h"
#include "fs_scope.h"
#include "test_support.h"

namespace veldrane {
namespace {

using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

std::optional<std::string> fd_location(int fd) {
  if (fd < 0) return std::nullopt;
  char buf[PATH_MAX];
  const auto n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  close(fd);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// Where the kernel lands for `path`: the object itself when it exists (links
// followed, or for NoFollow the entry in its folder), else the deepest folder
// that exists plus the names that creating the rest (a recursive mkdir and a
// new file) would add. Nothing when the kernel cannot get there at all: a
// loop, a file used as a folder, or ".." out of a folder that is not there.
std::optional<std::string> kernel_location(const std::string& path, FsScope::Links links) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return std::nullopt;
  std::string head = path;
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  std::vector<std::string> tail;  // names below `head`, innermost last
  const auto cut = [&] {
    const auto slash = head.find_last_of('/');
    tail.insert(tail.begin(), head.substr(slash + 1));
    head = slash == 0 ? "/" : head.substr(0, slash);
  };
  if (links == FsScope::Links::NoFollow) cut();
  for (;;) {
    if (auto here = fd_location(open(head.c_str(), O_PATH | O_CLOEXEC))) {
      std::string out = *here == "/" ? "" : *here;
      for (const auto& name : tail) {
        if (name == "." || name.empty()) continue;
        if (name == "..") return std::nullopt;
        out += "/" + name;
      }
      return out.empty() ? "/" : out;
    }
    if (errno != ENOENT || head == "/") return std::nullopt;
    cut();
  }
}

// home/ is the user's home folder; outside/ stands for everything else.
class HostileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"home/Documents/a.md", "home/top.md", "home/.ssh/id", "home/sub/deep/d.md",
                          "outside/secret.md", "outside/deep/x.md"})
      write_text(root / f, "x");
    const std::pair<const char*, const char*> links[] = {
        // relative targets, resolved from the link's own folder
        {"../outside", "home/out"},
        {"Documents", "home/docs"},
        {"..", "home/up"},
        {".ssh", "home/ssh-alias"},
        {"../../outside/secret.md", "home/sub/deep/far.md"},
        // chains: three hops out, two hops that stay in, and a loop
        {"chain2", "home/chain1"},
        {"sub/chain3", "home/chain2"},
        {"../../outside/secret.md", "home/sub/chain3"},
        {"in2", "home/in1"},
        {"Documents/a.md", "home/in2"},
        {"loop2", "home/loop1"},
        {"loop1", "home/loop2"},
        // an absolute target
        {"", "home/abs-out"},
    };
    for (const auto& [target, at] : links) {
      const std::string to = *target ? std::string(target) : root / "outside/deep";
      fs::create_symlink(to, root / at);
    }
  }

  FsScope scope() const {
    return FsScope(configured_scope(), UserFolders{root / "home", "", "", ""});
  }

  void expect_table(const FsScope& scope, FsScope::Links links,
                    const std::vector<std::pair<std::string, bool>>& cases) {
    for (const auto& [path, allowed] : cases) {
      SCOPED_TRACE(path);
      const auto result = scope.check(path, links);
      EXPECT_EQ(result.ok(), allowed);
      if (!result.ok()) {
        EXPECT_EQ(result.error().message, "forbidden path: " + path);
        continue;
      }
      // Allowed only where the kernel can reach, and at the same place.
      const auto kernel = kernel_location(path, links);
      ASSERT_TRUE(kernel.has_value());
      EXPECT_EQ(result.value().resolved, *kernel);
    }
  }

  TempDir root;
};

TEST_F(HostileScopeTest, DotDotInEveryPosition) {
  const std::string r = root.path();
  expect_table(scope(), FsScope::Links::Follow, {
      {"/.." + r + "/home/top.md", true},             // "/.." is "/"
      {"/../../.." + r + "/home/top.md", true},
      {r + "/home/../home/top.md", true},
      {r + "/home/Documents/..", true},                 // home itself
      {r + "/home/..", false},                          // above home
      {r + "/home/Documents/../..", false},
      {r + "/home/Documents/a.md/..", false},           // a file is no folder
      {r + "/home/../outside/secret.md", false},
      {r + "/home/sub/deep/../../../outside/secret.md", false},
      {r + "/home/sub/deep/../../top.md", true},
      {r + "/home/sub/deep/../../.ssh/id", false},
      {r + "/home/./sub/./../top.md", true},
      {r + "/home//sub///deep/../d-new.md", true},
      // ".." after a link leaves the link's target, not the folder holding it
      {r + "/home/out/..", false},                      // outside/.. is the root
      {r + "/home/out/../home/top.md", true},
      {r + "/home/out/../outside/new.md", false},
      {r + "/home/docs/../.ssh/id", false},
      {r + "/home/docs/../top.md", true},
      {r + "/home/docs/../new.md", true},
      {r + "/home/up/outside/secret.md", false},
      {r + "/home/up/home/top.md", true},
      {r + "/home/abs-out/..", false},
      // a missing folder followed by "..": the kernel cannot walk it, and the
      // path must not be straightened on paper into a place behind a link
      {r + "/home/missing/../out/new.md", false},
      {r + "/home/missing/../out/deep/x.md", false},
      {r + "/home/missing/../../outside/new.md", false},
      {r + "/home/missing/../top.md", false},
      {r + "/home/new-folder/new.md", true},            // plain new folders are fine
      {r + "/home/new-folder/./new.md", true},
  });
}

TEST_F(HostileScopeTest, LinkChainsAndRelativeTargets) {
  const std::string r = root.path();
  expect_table(scope(), FsScope::Links::Follow, {
      {r + "/home/chain1", false},                      // three hops to outside
      {r + "/home/chain2", false},
      {r + "/home/sub/chain3", false},
      {r + "/home/in1", true},                          // two hops that stay home
      {r + "/home/loop1", false},
      {r + "/home/loop1/new.md", false},
      {r + "/home/sub/deep/far.md", false},
      {r + "/home/ssh-alias/id", false},
      {r + "/home/ssh-alias/new", false},
      {r + "/home/docs/a.md", true},
      {r + "/home/out/secret.md", false},
      {r + "/home/abs-out/x.md", false},
      // new files and folders under a linked folder that points outside
      {r + "/home/out/new.md", false},
      {r + "/home/out/new-folder/new.md", false},
      {r + "/home/abs-out/new.md", false},
      {r + "/home/docs/new.md", true},
  });
}

TEST_F(HostileScopeTest, EntriesJudgedWhereTheKernelFindsThem) {
  // A rename acts on the entry itself: a final link is judged by its place,
  // but links on the way to it are followed.
  const std::string r = root.path();
  expect_table(scope(), FsScope::Links::NoFollow, {
      {r + "/home/chain1", true},                       // the link in home
      {r + "/home/out", true},
      {r + "/home/out/secret.md", false},               // reached through it
      {r + "/home/out/../top-new.md", false},           // the root's, not home's
      {r + "/home/docs/../new.md", true},
      {r + "/home/missing/../out", false},
      {r + "/home/..", false},
      {r + "/home/.", false},
      {r + "/home/ssh-alias", true},
      {r + "/home/ssh-alias/id", false},
  });
}

TEST_F(HostileScopeTest, UnicodeFormsCaseAndInvisibleCharactersAreTheirOwnNames) {
  const std::string r = root.path();
  const std::string nfc = "caf\xC3\xA9.md";   // é as one code point
  const std::string nfd = "cafe\xCC\x81.md";  // e and a combining accent
  const std::string zwsp = "\xE2\x80\x8B";    // zero-width space
  for (const auto& name : {nfc, nfd, std::string("Notes.md"), std::string("notes.md")})
    write_text(root / ("outside/" + name), name);
  for (const std::string& dir : {std::string(".SSH"), std::string(".Ssh"), zwsp + ".ssh", "." + zwsp + "ssh", ".ssh" + zwsp})
    write_text(root / ("home/" + dir + "/id"), "x");
  fs::create_symlink(".ssh", root / ("home/" + zwsp + "ssh-link"));

  // The two Unicode forms and two spellings are four files on this file
  // system; picking one reaches only that one.
  auto picked = scope();
  picked.allow_file(r + "/outside/" + nfc);
  picked.allow_file(r + "/outside/Notes.md");
  expect_table(picked, FsScope::Links::Follow, {
      {r + "/outside/" + nfc, true},
      {r + "/outside/" + nfd, false},
      {r + "/outside/Notes.md", true},
      {r + "/outside/notes.md", false},
      {r + "/outside/NOTES.md", false},                 // not even a file yet
      {r + "/OUTSIDE/Notes.md", false},
  });
  auto folder = scope();
  folder.allow_folder(r + "/outside/deep", true);
  EXPECT_TRUE(folder.is_allowed(r + "/outside/deep/x.md"));
  EXPECT_FALSE(folder.is_allowed(r + "/outside/Deep/x.md"));
  EXPECT_FALSE(folder.is_allowed(r + "/outside/DEEP/new.md"));

  // The forbidden folders are refused in any letter case, on the safe side
  // for volumes that fold case. Invisible characters make other folders:
  // hidden ones stay out of the static scope; a visible name is home's
  // ordinary content; a link is judged by the real .ssh it leads to.
  expect_table(scope(), FsScope::Links::Follow, {
      {r + "/home/.ssh/id", false},
      {r + "/home/.SSH/id", false},
      {r + "/home/.Ssh/id", false},
      {r + "/home/." + zwsp + "ssh/id", false},
      {r + "/home/.ssh" + zwsp + "/id", false},
      {r + "/home/" + zwsp + ".ssh/id", true},
      {r + "/home/" + zwsp + "ssh-link/id", false},
  });
  auto picked_hidden = scope();
  for (const std::string& dir : {std::string(".SSH"), "." + zwsp + "ssh", ".ssh" + zwsp, std::string(".ssh")})
    picked_hidden.allow_folder(r + "/home/" + dir, true);
  EXPECT_FALSE(picked_hidden.is_allowed(r + "/home/.SSH/id"));
  EXPECT_FALSE(picked_hidden.is_allowed(r + "/home/.ssh/id"));
  EXPECT_TRUE(picked_hidden.is_allowed(r + "/home/." + zwsp + "ssh/id"));
  EXPECT_TRUE(picked_hidden.is_allowed(r + "/home/.ssh" + zwsp + "/id"));
}

TEST_F(HostileScopeTest, NulBytesAndNonPaths) {
  const std::string r = root.path();
  const std::string nul(1, '\0');
  for (const std::string& path :
       {r + "/home/top.md" + nul, r + "/home/top.md" + nul + "/../../outside/secret.md",
        r + "/home/" + nul + "/top.md", nul + r + "/home/top.md", std::string("top.md"),
        std::string("./home/top.md"), std::string("~/top.md"), std::string(""),
        std::string("file://") + r + "/home/top.md"}) {
    SCOPED_TRACE(path);
    const auto result = scope().check(path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "forbidden path: " + path);
    EXPECT_FALSE(scope().check(path, FsScope::Links::NoFollow).ok());
  }
}

TEST_F(HostileScopeTest, GlobCharactersInPickedNamesStayLiteral) {
  const std::string r = root.path();
  for (const char* name : {"[a.md", "a].md", "[ab].md", "*.md", "?.md", "*", "[!x].md", "a.md",
                           "b.md", "x.md", "aa.md", "[.md", "ab.md"})
    write_text(root / ("outside/pick/" + std::string(name)), "x");
  write_text(root / "outside/pick/**/inside.md", "x");
  write_text(root / "outside/pick/other/deeper/y.md", "x");

  auto s = scope();
  for (const char* name : {"[a.md", "*.md", "?.md", "[ab].md", "[!x].md"})
    s.allow_file(r + "/outside/pick/" + name);
  expect_table(s, FsScope::Links::Follow, {
      {r + "/outside/pick/[a.md", true},
      {r + "/outside/pick/*.md", true},
      {r + "/outside/pick/?.md", true},
      {r + "/outside/pick/[ab].md", true},
      {r + "/outside/pick/[!x].md", true},
      {r + "/outside/pick/a.md", false},
      {r + "/outside/pick/b.md", false},
      {r + "/outside/pick/x.md", false},
      {r + "/outside/pick/aa.md", false},
      {r + "/outside/pick/[.md", false},
      {r + "/outside/pick/ab.md", false},
      {r + "/outside/pick/a].md", false},
  });
  // A folder named "**" (or "*") picked recursively reaches its own contents
  // only, never its siblings or the folder above.
  auto f = scope();
  f.allow_folder(r + "/outside/pick/**", true);
  f.allow_folder(r + "/outside/pick/*", false);
  expect_table(f, FsScope::Links::Follow, {
      {r + "/outside/pick/**/inside.md", true},
      {r + "/outside/pick/**/new.md", true},
      {r + "/outside/pick/*", true},
      {r + "/outside/pick/a.md", false},
      {r + "/outside/pick/other/deeper/y.md", false},
      {r + "/outside/pick", false},
      {r + "/outside/secret.md", false},
  });
}

TEST_F(HostileScopeTest, CommandsCannotWalkThroughAMissingFolderBehindALink) {
  // The commands act on the form the check judged; a path straightened on
  // paper ("missing/../out" taken as "out" without following the link) would
  // let a recursive mkdir or a write land outside home.
  const std::string key = generate_run_key();
  Bridge bridge(key);
  auto s = scope();
  register_fs_commands(bridge, s);
  const std::string r = root.path();
  const auto call = [&](const std::string& command, const nlohmann::json& args) {
    return bridge.handle(testing::request(key, "plugin:fs|" + command, args.dump()));
  };
  EXPECT_EQ(call("mkdir", {{"path", r + "/home/missing/../out/made"}, {"options", {{"recursive", true}}}})
                .status,
            403);
  auto write = testing::request(key, "plugin:fs|write_text_file", "stolen");
  write.headers["path"] = r + "/home/missing/../out/new.md";
  EXPECT_EQ(bridge.handle(write).status, 403);
  EXPECT_EQ(call("rename", {{"oldPath", r + "/home/top.md"}, {"newPath", r + "/home/out/../top.md"}})
                .status,
            403);
  EXPECT_EQ(call("read_text_file", {{"path", r + "/home/missing/../out/secret.md"}}).status, 403);

  std::vector<std::string> outside;
  for (const auto& e : fs::recursive_directory_iterator(r + "/outside"))
    outside.push_back(e.path().string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{r + "/outside/deep", r + "/outside/deep/x.md",
                                               r + "/outside/secret.md"}));
  EXPECT_FALSE(fs::exists(r + "/top.md"));
  EXPECT_TRUE(fs::exists(r + "/home/top.md"));
}

}  // namespace
}  // namespace veldrane
