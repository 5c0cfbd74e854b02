/*
 * Runs the journal against real files in a temporary folder and checks what lands on disk as well
 * as what a listing returns. Several Journal objects in one process stand for several windows:
 * each opens its own lock file, and flock sets separately opened descriptors against each other
 * even within a process. Destroying a Journal therefore plays the part of a run that ended. Each
 * run in the takeover tests gets its own scope, so that a grant seen there comes from the listing.
 */
#include "journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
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

// Gives each test its own folder tree, with helpers for the state path, a scope and an entry's
// JSON.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"docs/a.md", "other/b.md", "home/x"}) write_text(root / f, "x");
  }
  // SetUp does not make this folder, so the first write has to create it.
  std::string state() const { return root / "home/.local/state/veldrane"; }
  FsScope fresh_scope() const { return FsScope{configured_scope(), UserFolders{root / "home", "", "", ""}}; }
  // With no file given, nativePath is left out altogether, as for a document that has never been
  // saved.
  static std::string entry(const std::string& key, const std::string& text, const std::string& file = "") {
    json e = {{"key", key}, {"name", "a.md"}, {"text", text}};
    if (!file.empty()) e["nativePath"] = file;
    return e.dump();
  }
  TempDir root;
};

// Follows two entries through two runs: written, checked for their modes, listed by a later run
// and removed.
TEST_F(JournalTest, KeepsTextPrivatelyUntilRemovedAndNamesOnlyFilesTheUserGave) {
  FsScope scope = fresh_scope();
  scope.allow_folder(root / "docs", true);
  auto run = std::make_unique<Journal>(state(), scope);
  Journal& journal = *run;
  // Mixes two-byte and four-byte UTF-8 with both kinds of line ending, so any re-encoding or
  // newline change would show.
  const std::string text = "# A\n\n\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\r\nline two\n";
  ASSERT_TRUE(journal.write(entry("k1", text, root / "docs/a.md")).ok());
  // A file outside what the user gave: the text is kept, the path is not.
  ASSERT_TRUE(journal.write(entry("k2", "planted", root / "other/b.md")).ok());
  // The same key again replaces the entry, which is why two are listed below and not three.
  ASSERT_TRUE(journal.write(entry("k1", text, root / "docs/a.md")).ok());

  struct stat st {};
  ASSERT_EQ(::stat(journal.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((journal.folder() + "/k1.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_EQ(::stat((journal.folder() + "/run-" + journal.run() + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  // The next run, after this one ended: a new scope that has granted nothing yet.
  run.reset();
  // Shares nothing with the first scope, so the later grant for docs/a.md can only come from
  // list().
  FsScope next = fresh_scope();
  Journal again(state(), next);
  EXPECT_FALSE(next.is_allowed(root / "docs/a.md"));
  const json listed = json::parse(again.list());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["key"], "k1");
  EXPECT_EQ(listed[0]["text"], text);  // byte for byte
  EXPECT_EQ(listed[0]["nativePath"], root / "docs/a.md");
  EXPECT_TRUE(next.is_allowed(root / "docs/a.md"));
  EXPECT_FALSE(listed[1].contains("nativePath"));
  EXPECT_FALSE(next.is_allowed(root / "other/b.md"));

  ASSERT_TRUE(again.remove(R"({"key":"k1"})").ok());
  ASSERT_TRUE(again.remove(R"({"key":"never-written"})").ok());
  EXPECT_EQ(json::parse(again.list()).size(), 1u);
}

// Bad keys and malformed bodies must fail and leave no file behind.
TEST_F(JournalTest, KeysAreTokensNeverPaths) {
  FsScope scope = fresh_scope();
  Journal journal(state(), scope);
  ASSERT_TRUE(journal.write(entry("inside", "x")).ok());
  // The long key is one past the limit of 64. The last one is given its length, 4, because the NUL
  // would otherwise end the string at "nul".
  const std::vector<std::string> keys = {"",     "../escape", "a/b", ".hidden", "x.json", "k\n", std::string(65, 'a'),
                                         std::string("nul\0", 4)};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(journal.write(entry(key, "x")).ok());
    EXPECT_FALSE(journal.remove(json{{"key", key}}.dump()).ok());
  }
  // In turn: no text, two values that are not objects, an entry without text, one whose text is a
  // number, and JSON cut short.
  const std::vector<std::string> bodies = {"", "[]", "null", R"({"key":"ok"})", R"({"key":"ok","text":7})", "{\"key\":"};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(journal.write(body).ok());
  }
  // This is where "../escape" would land if the key were used as a path from the journal folder.
  EXPECT_FALSE(fs::exists(root / "home/.local/state/veldrane/escape.json"));
  std::vector<std::string> files;
  for (const auto& item : fs::directory_iterator(journal.folder())) files.push_back(item.path().filename());
  std::sort(files.begin(), files.end());
  // The lock is there because the journal is still alive; it goes in the destructor.
  EXPECT_EQ(files, (std::vector<std::string>{"inside.json", "run-" + journal.run() + ".lock"}));
}

// One good entry sits among files that each break a different rule of the listing.
TEST_F(JournalTest, TornForeignAndMisnamedEntriesAreLeftOut) {
  FsScope scope = fresh_scope();
  Journal journal(state(), scope);
  ASSERT_TRUE(journal.write(entry("good", "kept")).ok());
  const std::string full = read_text(journal.folder() + "/good.json");
  // Half of the JSON text no longer parses, as after a write that was cut off.
  write_text(journal.folder() + "/torn.json", full.substr(0, full.size() / 2));
  write_text(journal.folder() + "/empty.json", "");
  // A well-formed entry, but its key "good" does not match the name "other.json".
  write_text(journal.folder() + "/other.json", entry("good", "named for another key"));
  write_text(journal.folder() + "/.tmp-good.json", full);
  write_text(journal.folder() + "/notes.txt", full);
  // This folder and the link below have fitting names, but neither is a regular file to lstat.
  fs::create_directory(journal.folder() + "/dir.json");
  fs::create_symlink(journal.folder() + "/good.json", journal.folder() + "/link.json");
  const json listed = json::parse(journal.list());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["text"], "kept");

  // A journal folder others can read is not one this app made.
  ASSERT_EQ(::chmod(journal.folder().c_str(), 0755), 0);
  EXPECT_EQ(json::parse(journal.list()).size(), 0u);
}

// Passes one entry along three runs, each of which may show it only after the one before has
// ended.
TEST_F(JournalTest, AnotherLiveWindowsEntriesStayItsOwnAndAnEndedOnesAreTakenOverOnce) {
  FsScope scope = fresh_scope();
  auto first = std::make_unique<Journal>(state(), scope);
  ASSERT_TRUE(first->write(entry("mine", "first window's text")).ok());
  // The first window's own page, loaded again, still sees its entry.
  EXPECT_EQ(json::parse(first->list()).size(), 1u);

  FsScope scope2 = fresh_scope();
  auto second = std::make_unique<Journal>(state(), scope2);
  EXPECT_EQ(json::parse(second->list()).size(), 0u);  // the first is still running

  first.reset();  // the first window ends without saving (as a crash would)
  const json taken = json::parse(second->list());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]["text"], "first window's text");
  // The new owner is also written to the file, and the third run's check depends on that.
  EXPECT_EQ(taken[0]["run"], second->run());

  FsScope scope3 = fresh_scope();
  Journal third(state(), scope3);
  // Had the file kept the first run's id, this run would find that run ended and show the entry a
  // second time.
  EXPECT_EQ(json::parse(third.list()).size(), 0u);  // the second has it now
  second.reset();
  EXPECT_EQ(json::parse(third.list()).size(), 1u);
}

}  // namespace
}  // namespace veldrane
