#pragma once
// The bridge's request routing: every call from the page arrives here as
// plain data, is checked (key, origin, command) and answered as plain data.
#include <cstdint>
#include <functional>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "command_policy.h"
#include "serving.h"

namespace veldrane {

inline constexpr std::string_view kAppOrigin = "veldrane://localhost";
inline constexpr std::string_view kKeyHeader = "X-Veldrane-Key";

// Reads up to `size` bytes of a body still in transit into `data`: the number
// read, 0 at its end, -1 when the transport failed.
using BodySource = std::function<std::ptrdiff_t(std::uint8_t* data, std::size_t size)>;

struct BridgeRequest {
  std::string method;   // "POST" or "OPTIONS"
  std::string command;  // e.g. "plugin:path|join"
  std::map<std::string, std::string> headers;  // names lower-cased
  std::vector<std::uint8_t> body;
  // Set instead of `body` for a command that takes its body as it arrives
  // (Bridge::streams_body): a large save then goes to disk while the page is
  // still sending it, with no copy of the whole file held in memory.
  BodySource body_source;
  // The calling window and web view; the host has only `main`.
  std::string window = "main";
  std::string webview = "main";
  // Came as a script message rather than a request (the host's quick channel).
  bool by_message = false;
  // ... and of those, came by the channel's socket rather than the engine's messages.
  bool by_socket = false;

  const std::string* header(std::string_view name) const;
};

// A fresh 128-bit key from the system's random source, as 32 hex digits.
std::string generate_run_key();
bool keys_equal(std::string_view a, std::string_view b);  // constant time

class Bridge {
 public:
  using Handler = std::function<HttpResponse(const BridgeRequest&)>;

  // Checks commands against the application's resolved permission set.
  explicit Bridge(std::string run_key, CommandPolicy policy = CommandPolicy::resolved());

  void add_command(std::string name, Handler handler);
  // The handler of `command` reads `body_source` itself, once the request has
  // passed every check; the transport leaves the body unread until then.
  void stream_body_of(std::string command);
  bool streams_body(std::string_view command) const;
  // Key and origin first, then the command: "Command <name> not found" when
  // no service provides it, "Command <name> not allowed by ACL" when no grant
  // applies; then the handler.
  HttpResponse handle(const BridgeRequest& request) const;

  // For test-only builds that add commands of their own (e.g. console
  // forwarding): policy().grant(name).
  CommandPolicy& policy() { return policy_; }

  static HttpResponse json_response(const std::string& json, int status = 200);
  static HttpResponse error_response(const std::string& message, int status = 400);

 private:
  std::string key_;
  CommandPolicy policy_;
  std::map<std::string, Handler, std::less<>> commands_;
  std::set<std::string, std::less<>> streamed_;
};

// Registers the path service's commands ("plugin:path|join", "dirname",
// "basename", "extname", "is_absolute", "normalize").
void register_path_commands(Bridge& bridge);

}  // namespace veldrane
