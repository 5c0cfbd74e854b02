#pragma once
// The bridge's request routing: every call from the page arrives here as
// plain data, is checked (key, origin, command) and answered as plain data.
#include <cstdint>
#include <functional>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "command_policy.h"
#include "run_key.h"
#include "serving.h"

namespace veldrane {

inline constexpr std::string_view kAppOrigin = "veldrane://localhost";
inline constexpr std::string_view kKeyHeader = "X-Veldrane-Key";

// Reads up to `size` bytes of a body still in transit into `data`: the number
// read, 0 at its end, -1 when the transport failed.
using BodySource = std::function<std::ptrdiff_t(std::uint8_t* data, std::size_t size)>;

// How a call reached the host. Each way proves different things before the
// gate, and each is translated into a Call by a small adapter at the edge.
enum class Transport {
  Request,  // a fetch of the bridge's custom scheme: key and Origin in its headers
  Message,  // a script message with a reply: the key in the message
  Socket,   // the channel's socket: the key shown once, at the handshake
};

// One call from the page, whatever way it came: what it asks for, and the
// facts its transport established, for the one gate (Bridge::handle) to judge.
struct Call {
  Transport transport = Transport::Request;
  std::string method = "POST";  // a request's own; "OPTIONS" is a preflight
  std::string command;          // e.g. "plugin:path|join"
  std::map<std::string, std::string> headers;  // names lower-cased
  std::vector<std::uint8_t> body;
  // Set instead of `body` for a command that takes its body as it arrives
  // (Bridge::streams_body): a large save then goes to disk while the page is
  // still sending it, with no copy of the whole file held in memory.
  BodySource body_source;
  // The calling window and web view; the host has only `main`.
  std::string window = "main";
  std::string webview = "main";

  // The facts. A request carries its key and origin in its headers; the
  // other ways fill these: the key the message held or the socket's
  // connection showed, and the origin of the page the calling view shows.
  std::string key;
  std::string origin;
  // The calling view is the app's one view and shows the app's own page.
  bool from_app_page = false;

  const std::string* header(std::string_view name) const;
};

// The name the command handlers know it by.
using BridgeRequest = Call;


class Bridge {
 public:
  using Handler = std::function<HttpResponse(const BridgeRequest&)>;

  // Checks commands against the application's resolved permission set.
  explicit Bridge(std::string run_key, CommandPolicy policy = CommandPolicy::resolved());

  void add_command(std::string name, Handler handler);
  // The handler of `command` reads `body_source` itself, once the request has
  // passed every check; the transport leaves the body unread until then.
  // The command table says which commands do.
  bool streams_body(std::string_view command) const;
  // The gate every call passes, by whichever transport: the page, the key
  // and the origin first, then the method, then the command: "Command <name>
  // not found" when no service provides it, "Command <name> not allowed by
  // ACL" when no grant applies, then its arguments against the command table;
  // then the handler.
  HttpResponse handle(const Call& call) const;

  // For test-only builds that add commands of their own (e.g. console
  // forwarding): policy().grant(name).
  CommandPolicy& policy() { return policy_; }

  static HttpResponse json_response(const std::string& json, int status = 200);
  static HttpResponse error_response(const std::string& message, int status = 400);

 private:
  std::string key_;
  CommandPolicy policy_;
  std::map<std::string, Handler, std::less<>> commands_;
};

// Registers the path service's commands ("plugin:path|join", "dirname",
// "basename", "extname", "is_absolute", "normalize").
void register_path_commands(Bridge& bridge);

}  // namespace veldrane
