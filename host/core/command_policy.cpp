#include "command_policy.h"

#include "command_table.h"
#include "glob.h"

namespace veldrane {

// Only the services the interface calls are offered: the dialogs, the file
// system, the path helpers and the dropped files, each listed in the command
// table. The host's informational, event, image, menu, web-view and window
// commands are neither granted nor provided: the interface calls none of
// them, and each would be one more way in for a page that managed to run
// script.
CommandPolicy CommandPolicy::resolved() {
  CommandPolicy policy;
  for (const auto& entry : command_table())
    if (entry.permission == Permission::App) policy.grant(std::string(entry.name));
  return policy;
}

void CommandPolicy::grant_test_build() {
  for (const auto& entry : command_table())
    if (entry.permission == Permission::TestBuild) grant(std::string(entry.name));
}

void CommandPolicy::grant(std::string command, CommandGrant grant) {
  allowed_[std::move(command)].push_back(std::move(grant));
}

Result<void> CommandPolicy::check(std::string_view command, const Caller& caller) const {
  auto it = allowed_.find(command);
  if (it != allowed_.end()) {
    for (const auto& g : it->second) {
      if ((g.context == CommandGrant::Context::Local) != caller.local) continue;
      for (const auto& w : g.windows)
        if (glob_match(w, caller.window)) return {};
      for (const auto& v : g.webviews)
        if (glob_match(v, caller.webview)) return {};
    }
  }
  return Error{"Command " + std::string(command) + " not allowed by ACL"};
}

std::vector<std::string> CommandPolicy::commands() const {
  std::vector<std::string> out;
  for (const auto& [name, grants] : allowed_) out.push_back(name);
  return out;
}

}  // namespace veldrane
