#pragma once
// The resolved permission set: which bridge commands a calling window may
// run. Fixed when the application is built; nothing at run time adds to it
// except a test-only build granting its own commands.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace veldrane {

struct CommandGrant {
  enum class Context { Local, Remote };
  Context context = Context::Local;          // Local: a page served from the app origin
  std::vector<std::string> windows{"main"};  // glob patterns of window labels
  std::vector<std::string> webviews;         // glob patterns of web-view labels
};

// Who is calling: filled in by the bridge from the request.
struct Caller {
  std::string_view window = "main";
  std::string_view webview = "main";
  bool local = true;  // the request came from the app origin
};

class CommandPolicy {
 public:
  // The permission set compiled into the application.
  static CommandPolicy resolved();

  // The test-build commands of the table (the automation build only).
  void grant_test_build();

  // A grant for `main`, local context.
  void grant(std::string command, CommandGrant grant = {});

  // Ok when a grant applies; else "Command <name> not allowed by ACL".
  Result<void> check(std::string_view command, const Caller& caller) const;

  std::vector<std::string> commands() const;

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
};

}  // namespace veldrane
