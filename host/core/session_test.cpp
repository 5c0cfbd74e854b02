/*
 * Runs the session store on real files in a temporary folder, with a real FsScope deciding what
 * may be kept. Session files get on disk through save() or are written by the test itself, then
 * start() is read back as JSON. Since start() also grants what it returns, the tests look at
 * scope.is_allowed() next to the answer. A second store on the same state folder plays the next
 * run of the app.
 */
#include "session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "fs_scope.h"
#include "test_support.h"

namespace veldrane {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Documents live outside home, so nothing of theirs is in the scope until
// the user gives it (a dialog, the command line, or a remembered session).
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"docs/a.md", "docs/sub/b.md", "notes/n.md", "loose.md", "home/x.md"})
      write_text(root / f, "x");
  }
  std::string state() const { return root / "home/.local/state/veldrane"; }
  std::string store_path() const { return state() + "/session.json"; }
  TempDir root;
  // Built from root's path, so it has to stay declared after root.
  FsScope scope{configured_scope(), UserFolders{root / "home", "", "", ""}};
};

TEST_F(SessionTest, SavesOnlyWhatTheUserGaveTheApp) {
  SessionStore store(state(), scope, {});
  scope.allow_folder(root / "docs", true);
  // Only docs has been granted. The notes folder, both files and the active document must each be
  // dropped without save() failing.
  const json asked = {{"folders", {root / "docs", root / "notes"}},
                      {"files", {root / "loose.md", "relative.md"}},
                      {"active", root / "notes/n.md"}};
  ASSERT_TRUE(store.save(asked.dump()).ok());
  const Session kept = parse_session(read_text(store.file_path()));
  EXPECT_EQ(kept.folders, std::vector<std::string>{root / "docs"});
  EXPECT_TRUE(kept.files.empty());
  EXPECT_EQ(kept.active, "");  // inside a folder that was not given

  struct stat st {};
  ASSERT_EQ(::stat(state().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(store.file_path().c_str(), &st), 0);
  // Only the group and other bits matter here; the owner's bits may be whatever the store chose.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SessionTest, RememberedSessionComesBackGrantedAndVanishedOnesAreNamed) {
  {
    SessionStore first(state(), scope, {});
    scope.allow_folder(root / "docs", true);
    scope.allow_file(root / "loose.md");
    const json open = {{"folders", {root / "docs"}}, {"files", {root / "loose.md"}}, {"active", root / "docs/a.md"}};
    ASSERT_TRUE(first.save(open.dump()).ok());
  }
  fs::remove(root / "loose.md");

  // A new scope carries none of the first run's grants. The check before start() proves that the
  // access seen afterwards came from start() itself.
  FsScope fresh(configured_scope(), UserFolders{root / "home", "", "", ""});
  ASSERT_FALSE(fresh.is_allowed(root / "docs/sub/b.md"));
  SessionStore next(state(), fresh, {});
  const json started = json::parse(next.start());
  EXPECT_EQ(started["folders"], json({root / "docs"}));
  EXPECT_EQ(started["files"], json::array());
  // The active document is not in the files list; it is kept because it lies inside the remembered
  // docs folder.
  EXPECT_EQ(started["active"], root / "docs/a.md");
  EXPECT_EQ(started["missing"], json({root / "loose.md"}));
  EXPECT_TRUE(fresh.is_allowed(root / "docs/sub/b.md"));
  EXPECT_FALSE(fresh.is_allowed(root / "notes/n.md"));
}

TEST_F(SessionTest, CommandLineWinsOverTheRememberedSessionOnce) {
  // Written by hand because save() would drop notes, which this scope has not been given.
  write_text(store_path(), json({{"folders", {root / "notes"}}, {"files", json::array()}, {"active", ""}}).dump());
  // Relative targets are resolved against home, so "../docs" becomes root/docs, while "gone.md"
  // does not exist and stays as typed.
  const LaunchTargets launch = classify_targets({"../loose.md", "../docs", "gone.md"}, root / "home");
  SessionStore store(state(), scope, launch);
  const json started = json::parse(store.start());
  EXPECT_EQ(started["folders"], json({root / "docs"}));
  EXPECT_EQ(started["files"], json({root / "loose.md"}));
  EXPECT_EQ(started["active"], root / "loose.md");
  EXPECT_EQ(started["missing"], json({"gone.md"}));
  EXPECT_TRUE(scope.is_allowed(root / "docs/sub/b.md"));
  // Has to come before the second start(), which returns the remembered notes folder.
  EXPECT_FALSE(scope.is_allowed(root / "notes/n.md"));
  // A reload of the page does not open the command line's files again.
  EXPECT_EQ(json::parse(store.start())["folders"], json({root / "notes"}));
}

TEST_F(SessionTest, BrokenStateFilesReadAsNothing) {
  // In turn: empty, cut short, an array in place of an object, wrong value types, bytes that are
  // not UTF-8, and very deep nesting.
  for (const std::string& text : {std::string(), std::string("{"), std::string("[]"),
                                  std::string(R"({"folders": 5, "files": [1, null], "active": {}})"),
                                  std::string("{\"folders\": [\"/\xff\xfe\"]}"), std::string(100000, '[')}) {
    const Session parsed = parse_session(text);
    EXPECT_TRUE(parsed.files.empty()) << text.substr(0, 40);
    EXPECT_EQ(parsed.active, "");
    write_text(store_path(), text);
    SessionStore store(state(), scope, {});
    // json::parse throws on malformed text, so start() must answer with valid JSON even when the
    // state file holds bad bytes.
    const json started = json::parse(store.start());
    EXPECT_EQ(started["files"], json::array());
  }
}

TEST_F(SessionTest, TargetsAreSortedByWhatTheyAre) {
  // The trailing slash and the dot segments are cleaned away, the empty argument vanishes without
  // counting as missing, and a path below a regular file is missing.
  const LaunchTargets t = classify_targets({root / "docs/", root / "docs/./sub/../a.md", "", "nope", root / "docs/a.md/x"},
                                           root.path());
  EXPECT_EQ(t.folders, std::vector<std::string>{root / "docs"});
  EXPECT_EQ(t.files, std::vector<std::string>{root / "docs/a.md"});
  EXPECT_EQ(t.missing, (std::vector<std::string>{"nope", root / "docs/a.md/x"}));
}

}  // namespace
}  // namespace veldrane
