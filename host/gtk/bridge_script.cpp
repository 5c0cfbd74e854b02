#include "bridge_script.h"

namespace veldrane::gtk {
namespace {

// Every occurrence: a token written twice into a script and filled once
// leaves an event name nobody listens to.
void fill(std::string& s, std::string_view token, std::string_view value) {
  for (auto at = s.find(token); at != std::string::npos; at = s.find(token, at + value.size()))
    s.replace(at, token.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view run_key, bool forward_console) {
  std::string s =
#include "bridge_script.inc"
      ;
  fill(s, "@FORWARD_CONSOLE@", forward_console ? "yes" : "no");
  fill(s, "@KEY@", run_key);
  fill(s, "@CALL@", kCallEvent);
  fill(s, "@REPLY@", kReplyEvent);
  fill(s, "@READY@", kReadyEvent);
  return s;
}

std::string channel_script(std::string_view run_key) {
  std::string s =
#include "channel_script.inc"
      ;
  fill(s, "@HANDLER@", kChannelHandler);
  fill(s, "@DIRECT@", kDirectChannel);
  fill(s, "@KEY@", run_key);
  fill(s, "@CALL@", kCallEvent);
  fill(s, "@REPLY@", kReplyEvent);
  fill(s, "@READY@", kReadyEvent);
  return s;
}

}  // namespace veldrane::gtk
