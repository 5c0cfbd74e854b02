#pragma once
// The bridge's request routing: every call from the page arrives here as
// plain data, is checked (key, origin, command) and answered as plain data.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "serving.h"

namespace veldrane {

inline constexpr std::string_view kAppOrigin = "veldrane://localhost";
inline constexpr std::string_view kKeyHeader = "X-Veldrane-Key";

struct BridgeRequest {
  std::string method;   // "POST" or "OPTIONS"
  std::string command;  // e.g. "plugin:path|join"
  std::map<std::string, std::string> headers;  // names lower-cased
  std::vector<std::uint8_t> body;

  const std::string* header(std::string_view name) const;
};

// A fresh 128-bit key from the system's random source, as 32 hex digits.
std::string generate_run_key();
bool keys_equal(std::string_view a, std::string_view b);  // constant time

class Bridge {
 public:
  using Handler = std::function<HttpResponse(const BridgeRequest&)>;

  explicit Bridge(std::string run_key);

  void add_command(std::string name, Handler handler);
  HttpResponse handle(const BridgeRequest& request) const;

  static HttpResponse json_response(const std::string& json, int status = 200);
  static HttpResponse error_response(const std::string& message, int status = 400);

 private:
  std::string key_;
  std::map<std::string, Handler, std::less<>> commands_;
};

// Registers the path service's commands.
void register_path_commands(Bridge& bridge);

}  // namespace veldrane
