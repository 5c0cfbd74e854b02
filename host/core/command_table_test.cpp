#include "command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bridge.h"
#include "dialog.h"
#include "fs_commands.h"
#include "fs_scope.h"
#include "journal.h"
#include "session.h"
#include "test_support.h"
#include "watch_hub.h"

namespace veldrane {
namespace {

struct NoDialogs : DialogService {
  Result<std::vector<std::string>> open(const OpenDialogOptions&) override { return std::vector<std::string>{}; }
  Result<std::optional<std::string>> save(const SaveDialogOptions&) override { return std::optional<std::string>{}; }
};

// Every command of the table that the page may call has a handler: the
// core's services serve all but the ones the window's edge serves (the
// dropped files, the print dialog's default, closing the window) and the
// test build's own.
TEST(CommandTable, EveryAppCommandIsServed) {
  testing::TempDir home;
  FsScope scope(ScopeConfig{{{"$HOME/**"}}, {}}, UserFolders{home.path(), "", "", ""});
  NoDialogs dialogs;
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  register_fs_commands(bridge, scope);
  register_dialog_commands(bridge, dialogs, scope);
  SessionStore session(home / "state", scope, LaunchTargets{});
  session.register_commands(bridge);
  Journal journal(home / "state", scope);
  journal.register_commands(bridge);
  WatchHub watches(scope);
  watches.register_commands(bridge);
  watches.stop();  // "watch|next" answers at once instead of waiting for changes
  const std::set<std::string> edge = {"drop|files", "drop|read", "print|target", "window|close"};
  std::set<std::string> unserved;
  for (const auto& entry : command_table()) {
    if (entry.permission != Permission::App) continue;
    const auto res = bridge.handle(testing::request(key, std::string(entry.name), "{}"));
    if (res.status == 404 && testing::text(res).find("not found") != std::string::npos)
      unserved.insert(std::string(entry.name));
  }
  EXPECT_EQ(unserved, edge);
}

}  // namespace
}  // namespace veldrane
