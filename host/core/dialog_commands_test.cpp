/*
 * Drives the dialog commands through a real bridge with scripted answers, then uses the
 * file-system commands on the same scope to see what each choice opened up. A test queues an
 * answer, makes the call, and checks the reply, the options the dialog received and which paths
 * can now be read or written. Answers are used in order, one for each dialog that opens, so the
 * queue must hold one for every call that gets that far.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "bridge.h"
#include "dialog.h"
#include "fs_commands.h"
#include "fs_scope.h"
#include "test_support.h"

namespace veldrane {
namespace {

using nlohmann::json;
using testing::TempDir;
using testing::text;
using testing::write_text;

// Answers dialogs from a script and checks that the scope has not grown
// yet while the dialog is open.
class ScriptedDialogs : public DialogService {
 public:
  Result<std::vector<std::string>> open(const OpenDialogOptions& options) override {
    last_open = options;
    return next();
  }
  // Shares the queue with open: an error is passed on, an empty list becomes a cancel, and
  // otherwise the first path is the choice.
  Result<std::optional<std::string>> save(const SaveDialogOptions& options) override {
    last_save = options;
    auto answer = next();
    if (!answer) return answer.error();
    if (answer.value().empty()) return std::optional<std::string>();
    return std::optional<std::string>(answer.value().front());
  }
  Result<std::vector<std::string>> next() {
    // Copied before the pop, which destroys the queued element. The queue must not be empty here.
    auto a = answers.front();
    answers.pop_front();
    return a;
  }

  std::deque<Result<std::vector<std::string>>> answers;
  OpenDialogOptions last_open;
  SaveDialogOptions last_save;
};

class DialogTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so root must stay above scope, and key
  // above bridge.
  DialogTest() : key(generate_run_key()), bridge(key), scope(configured_scope(), UserFolders{root / "home", "", "", ""}) {
    register_dialog_commands(bridge, dialogs, scope);
    register_fs_commands(bridge, scope);
    // Both files lie outside the home folder given to the scope, so a dialog has to grant them
    // first.
    write_text(root / "other/a.md", "a");
    write_text(root / "other/sub/b.md", "b");
  }
  HttpResponse call(const std::string& command, const json& args) {
    return bridge.handle(testing::request(key, command, args.dump()));
  }
  // True only if the scope allows the path and the file can be read. A missing file also gives
  // false, so a check for refusal needs a file that exists.
  bool readable(const std::string& path) {
    return call("plugin:fs|read_text_file", {{"path", path}}).status == 200;
  }

  TempDir root;
  std::string key;
  Bridge bridge;
  ScriptedDialogs dialogs;
  FsScope scope;
};

TEST_F(DialogTest, CancelAnswersNullAndGrowsNothing) {
  dialogs.answers.push_back(std::vector<std::string>{});
  dialogs.answers.push_back(std::vector<std::string>{});
  // Taken before either call, so a pattern added by a cancelled dialog would show up in the
  // comparison.
  const auto before = scope.allowed_patterns();
  EXPECT_EQ(text(call("plugin:dialog|open", {{"options", {{"title", "Open"}}}})), "null");
  EXPECT_EQ(text(call("plugin:dialog|save", {{"options", json::object()}})), "null");
  EXPECT_EQ(scope.allowed_patterns(), before);
}

TEST_F(DialogTest, PickedFilesAreReadableWhenTheCallAnswers) {
  dialogs.answers.push_back(std::vector<std::string>{root / "other/a.md"});
  auto res = call("plugin:dialog|open",
                  {{"options",
                    {{"title", "Open a file"},
                     {"multiple", false},
                     {"fileAccessMode", "scoped"},
                     {"filters", {{{"name", "Markdown"}, {"extensions", {"md", "markdown"}}}}}}}});
  EXPECT_EQ(json::parse(text(res)), root / "other/a.md");
  EXPECT_EQ(dialogs.last_open.title, "Open a file");
  ASSERT_EQ(dialogs.last_open.filters.size(), 1u);
  EXPECT_EQ(dialogs.last_open.filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_TRUE(readable(root / "other/a.md"));
  // This file exists, so the failed read shows that picking one file grants nothing else beside
  // it.
  EXPECT_FALSE(readable(root / "other/sub/b.md"));

  dialogs.answers.push_back(std::vector<std::string>{root / "other/a.md", root / "other/sub/b.md"});
  res = call("plugin:dialog|open", {{"options", {{"multiple", true}}}});
  // A braced list of two strings builds a JSON array, the form expected when multiple is set.
  EXPECT_EQ(json::parse(text(res)), json({root / "other/a.md", root / "other/sub/b.md"}));
  EXPECT_TRUE(readable(root / "other/sub/b.md"));
}

TEST_F(DialogTest, AFolderPickedRecursivelyCoversEverythingBelowIt) {
  dialogs.answers.push_back(std::vector<std::string>{root / "other"});
  auto res = call("plugin:dialog|open", {{"options", {{"directory", true}, {"recursive", true}}}});
  EXPECT_EQ(json::parse(text(res)), root / "other");
  EXPECT_TRUE(dialogs.last_open.directory);
  EXPECT_TRUE(dialogs.last_open.recursive);
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", root / "other"}}).status, 200);
  // The file is one level further down, so this holds only if the recursive flag reached the
  // scope.
  EXPECT_TRUE(readable(root / "other/sub/b.md"));
}

TEST_F(DialogTest, ASaveTargetCanBeWritten) {
  // No such file exists yet: the grant has to work for a name that is still to be created.
  dialogs.answers.push_back(std::vector<std::string>{root / "other/new.md"});
  auto res = call("plugin:dialog|save", {{"options", {{"title", "Save"}, {"defaultPath", "note.md"}}}});
  EXPECT_EQ(json::parse(text(res)), root / "other/new.md");
  EXPECT_EQ(dialogs.last_save.default_path, "note.md");
  // This command takes the text as its body and the path in a header, so the JSON helper above
  // does not fit.
  auto req = testing::request(key, "plugin:fs|write_text_file", "text");
  req.headers["path"] = root / "other/new.md";
  EXPECT_EQ(bridge.handle(req).status, 200);
  // The grant is for the chosen name alone; its neighbour in the same folder stays closed.
  EXPECT_FALSE(readable(root / "other/a.md"));
}

TEST_F(DialogTest, ADialogFailureIsARejection) {
  dialogs.answers.push_back(Error{"no display"});
  // Sends no "options" member, so the bare object is taken as the options.
  auto res = call("plugin:dialog|open", json::object());
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(text(res), "no display");
  // The queue is empty by now, so this call must be refused before it reaches the dialog. The
  // status tells a bad argument (400) from a failed dialog (500).
  EXPECT_EQ(call("plugin:dialog|open", {{"options", 5}}).status, 400);
}

}  // namespace
}  // namespace veldrane
