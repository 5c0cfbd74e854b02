/*
 * Checks the path scope against a real folder tree with real symbolic links, since verdicts depend
 * on what the disk resolves to. The fixture builds that tree anew for each test, and each scope
 * test then makes its own scope from the configured patterns, so picks made in one never reach
 * another. From there a test asks for verdicts, grows the allowed set and asks again. The last
 * scope test does this with checks running on other threads, and the closing test covers the
 * purely lexical clean-up without touching the disk.
 */
#include "fs_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace veldrane {
namespace {

using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// A home folder with the usual user folders, the forbidden folders, a
// hidden folder, and a folder outside home standing in for another volume.
class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"home/Documents/a.md", "home/Desktop/d.md", "home/Downloads/x.md",
                          "home/top.md", "home/.notes/n.md", "home/.ssh/id_rsa", "home/.aws/credentials",
                          "home/.config/gh/hosts.yml", "home/.config/vercel/auth.json",
                          "home/.config/app/settings.json", "other/a.md", "other/sub/b.md",
                          "other/.hidden.md"})
      write_text(root / f, "x");
    // Each link sits in home under a harmless name but leads elsewhere: to a file outside, a
    // folder outside, a forbidden folder, and a target that is never created. A check that looked
    // only at the name would let them through.
    fs::create_symlink(root / "other/a.md", root / "home/out-link.md");
    fs::create_symlink(root / "other", root / "home/out-dir");
    fs::create_symlink(root / "home/.ssh", root / "home/keys");
    fs::create_symlink(root / "home/nowhere", root / "home/dangling.md");
  }

  UserFolders folders() const {
    // The fields are filled by position, so Downloads has to come before Desktop, as in the
    // struct.
    return {root / "home", root / "home/Documents", root / "home/Downloads", root / "home/Desktop"};
  }

  TempDir root;
};

// Paths with ".." are judged by where they end: "home/Documents/missing/../../.ssh/id_rsa" loses
// "missing" and then "Documents", leaving "home/.ssh/id_rsa", which is refused even though
// "missing" does not exist.
TEST_F(ScopeTest, PathCheckTable) {
  FsScope scope(configured_scope(), folders());
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {root / "home/Documents/a.md", true},
      {root / "home/Desktop/d.md", true},
      {root / "home/top.md", true},
      {root / "home/new-file.md", true},        // does not exist yet
      {root / "home/new-folder/new.md", true},  // nor its folder
      {root / "home", true},
      {root / "home/.notes/n.md", false},
      {root / "home/.ssh/id_rsa", false},
      {root / "home/.aws/credentials", false},
      {root / "home/.config/gh/hosts.yml", false},
      {root / "home/.config/vercel/auth.json", false},
      {root / "home/.config/app/settings.json", false},
      {root / "other/a.md", false},
      // a link inside home is judged by its target
      {root / "home/out-link.md", false},
      {root / "home/out-dir/sub/b.md", false},
      {root / "home/out-dir/new.md", false},  // a new file behind a linked folder
      {root / "home/keys/id_rsa", false},
      {root / "home/dangling.md", false},
      // ".." and "." are taken apart before matching
      {root / "home/Documents/../../other/a.md", false},
      {root / "home/Documents/./../top.md", true},
      {root / "home/Documents/missing/../../.ssh/id_rsa", false},
      // not absolute, empty, or holding a NUL byte
      {"home/top.md", false},
      {"", false},
      {root / "home/top.md" + std::string(1, '\0') + ".txt", false},
  };
  for (const auto& c : cases) {
    const auto result = scope.check(c.path);
    EXPECT_EQ(result.ok(), c.allowed) << c.path;
    if (!result.ok()) {
      // The comparison covers the full string length, so for the path with a NUL byte the message
      // must also carry the NUL and the ".txt" after it.
      EXPECT_EQ(result.error().message, "forbidden path: " + c.path);
    }
  }
}

TEST_F(ScopeTest, ResolvedFormIsCanonical) {
  FsScope scope(configured_scope(), folders());
  auto checked = scope.check(root / "home/Documents/../top.md");
  ASSERT_TRUE(checked.ok());
  // The expected value is canonicalised as well, because the temporary folder may itself lie
  // behind a link.
  EXPECT_EQ(checked.value().resolved, fs::canonical(root / "home/top.md").string());
  // The entry form keeps a final link itself, judging its place.
  auto entry = scope.check(root / "home/out-link.md", FsScope::Links::NoFollow);
  ASSERT_TRUE(entry.ok());
  // Only the parent is canonicalised here; doing it to the whole path would follow the link and
  // give other/a.md.
  EXPECT_EQ(entry.value().resolved, fs::canonical(root / "home").string() + "/out-link.md");
}

TEST_F(ScopeTest, PicksGrowTheAllowedSetButNeverPastTheForbiddenOne) {
  FsScope scope(configured_scope(), folders());

  // A hidden folder of home, before and after a pick of one file.
  EXPECT_FALSE(scope.is_allowed(root / "home/.notes/n.md"));
  scope.allow_file(root / "home/.notes/n.md");
  EXPECT_TRUE(scope.is_allowed(root / "home/.notes/n.md"));
  EXPECT_FALSE(scope.is_allowed(root / "home/.notes/other.md"));

  // The forbidden folders stay forbidden after picks of files and folders.
  for (const char* f : {"home/.ssh/id_rsa", "home/.aws/credentials", "home/.config/gh/hosts.yml",
                        "home/.config/vercel/auth.json"}) {
    scope.allow_file(root / f);
    // For "home/.config/gh/hosts.yml" this adds "home/.config/gh" with everything below it, so
    // both the file and its folder are in the allowed set and only the forbidden set can refuse.
    scope.allow_folder(fs::path(root / f).parent_path().string(), true);
    EXPECT_FALSE(scope.is_allowed(root / f)) << f;
  }
  scope.allow_folder(root / "home", true);
  EXPECT_FALSE(scope.is_allowed(root / "home/keys/id_rsa"));

  // Another volume: one level, then recursive.
  EXPECT_FALSE(scope.is_allowed(root / "other/a.md"));
  // One level covers the folder itself and its direct entries, but neither "sub/b.md" nor the
  // hidden file, which a wildcard does not match.
  scope.allow_folder(root / "other", false);
  EXPECT_TRUE(scope.is_allowed(root / "other"));
  EXPECT_TRUE(scope.is_allowed(root / "other/a.md"));
  EXPECT_FALSE(scope.is_allowed(root / "other/sub/b.md"));
  EXPECT_FALSE(scope.is_allowed(root / "other/.hidden.md"));
  // The trailing slash is deliberate: the pick must work the same as without it.
  scope.allow_folder(root / "other/", true);
  EXPECT_TRUE(scope.is_allowed(root / "other/sub/b.md"));
  EXPECT_TRUE(scope.is_allowed(root / "other/sub/new.md"));
  // ...which the link in home now reaches too, judged by its target.
  EXPECT_TRUE(scope.is_allowed(root / "home/out-link.md"));
}

TEST_F(ScopeTest, APickedFileAllowsOnlyThatFileEvenWithGlobCharacters) {
  for (const char* name : {"[a.md", "*.md", "?.md"}) write_text(root / ("other/" + std::string(name)), "x");
  FsScope scope(configured_scope(), folders());
  for (const char* name : {"[a.md", "*.md", "?.md"}) {
    scope.allow_file(root / ("other/" + std::string(name)));
    EXPECT_TRUE(scope.is_allowed(root / ("other/" + std::string(name)))) << name;
  }
  // All three picks are in the set by now. Unescaped, "*.md" would match both names and "?.md"
  // would too, as each has one character before the dot.
  EXPECT_FALSE(scope.is_allowed(root / "other/a.md"));
  EXPECT_FALSE(scope.is_allowed(root / "other/b.md"));
}

TEST_F(ScopeTest, PickedPathsAreAddedInTheGivenAndTheCanonicalForm) {
  FsScope scope(configured_scope(), folders());
  // Picked through the link: the canonical form (the real folder) is added too.
  scope.allow_file(root / "home/out-dir/sub/b.md");
  const auto patterns = scope.allowed_patterns();
  const std::string real = fs::canonical(root / "other/sub").string() + "/b.md";
  EXPECT_NE(std::find(patterns.begin(), patterns.end(), glob_escape(real)), patterns.end());
  EXPECT_TRUE(scope.is_allowed(root / "other/sub/b.md"));
  EXPECT_FALSE(scope.is_allowed(root / "other/a.md"));
  // Picking again adds nothing new.
  scope.allow_file(root / "home/out-dir/sub/b.md");
  // The allowed set would otherwise grow with every repeated pick.
  EXPECT_EQ(scope.allowed_patterns().size(), patterns.size());
}

TEST_F(ScopeTest, UnknownFoldersAreLeftOutNeverWidenedToRoot) {
  FsScope scope(configured_scope(), UserFolders{root / "home", "", "relative/path", ""});
  for (const auto& p : scope.allowed_patterns()) EXPECT_NE(p.substr(0, 3), "/**") << p;
  EXPECT_FALSE(scope.is_allowed(root / "other/a.md"));
  EXPECT_TRUE(scope.is_allowed(root / "home/top.md"));
  FsScope nothing(configured_scope(), UserFolders{});
  // This holds only while every allow pattern in the configuration starts with a variable; adding
  // a fixed path there breaks it.
  EXPECT_TRUE(nothing.allowed_patterns().empty());
  EXPECT_FALSE(nothing.is_allowed(root / "home/top.md"));
}

TEST_F(ScopeTest, HomeReachedThroughALinkStillMatches) {
  fs::create_symlink(root / "home", root / "home-link");
  FsScope scope(configured_scope(), UserFolders{root / "home-link", "", "", ""});
  // The check judges the resolved path, which begins with the real home, so patterns built from
  // the link's name alone would match neither of these.
  EXPECT_TRUE(scope.is_allowed(root / "home-link/top.md"));
  EXPECT_TRUE(scope.is_allowed(root / "home/top.md"));
  EXPECT_FALSE(scope.is_allowed(root / "home-link/.ssh/id_rsa"));
}

TEST_F(ScopeTest, ChecksFromSeveralThreadsWhileTheScopeGrows) {
  FsScope scope(configured_scope(), folders());
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) write_text(root / ("other/f" + std::to_string(i) + ".md"), "x");

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> checkers;
  for (int t = 0; t < 4; ++t) {
    // The counter is captured by value because the loop changes it while the threads start; the
    // rest is shared by reference and has to outlive them.
    checkers.emplace_back([&, t] {
      int i = t;
      while (!done.load()) {
        if (!scope.is_allowed(root / "home/Documents/a.md")) ++wrong;
        if (scope.is_allowed(root / "home/.ssh/id_rsa")) ++wrong;
        // The answer is ignored, since it depends on how far the picks have got. Thread 3 starts
        // at f3 and wraps from f199 to f0.
        scope.is_allowed(root / ("other/f" + std::to_string(i++ % kFiles) + ".md"));
      }
    });
  }
  for (int i = 0; i < kFiles; ++i) scope.allow_file(root / ("other/f" + std::to_string(i) + ".md"));
  // Picked while the checkers are still running, so they also see that a forbidden file stays
  // refused during growth.
  scope.allow_file(root / "home/.ssh/id_rsa");
  // The flag must be set before joining, or the checkers would loop forever.
  done = true;
  for (auto& t : checkers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < kFiles; ++i)
    EXPECT_TRUE(scope.is_allowed(root / ("other/f" + std::to_string(i) + ".md"))) << i;
}

// An absolute path stops at "/", but a relative one keeps what it cannot take back: in "a/../../b"
// the first ".." cancels "a" and the second stays, giving "../b". Empty input stays empty instead
// of becoming ".".
TEST(NormalizePath, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c", "/a/c"}, {"/a//b/./c/", "/a/b/c"}, {"/../a", "/a"},
      {"/", "/"},           {"a/../../b", "../b"},    {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
}

}  // namespace
}  // namespace veldrane
