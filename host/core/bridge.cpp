#include "bridge.h"

#include <algorithm>
#include <cctype>

#include "command_table.h"

namespace veldrane {

const std::string* Call::header(std::string_view name) const {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = headers.find(lower);
  return it == headers.end() ? nullptr : &it->second;
}

Bridge::Bridge(std::string run_key, CommandPolicy policy)
    : key_(std::move(run_key)), policy_(std::move(policy)) {}

void Bridge::add_command(std::string name, Handler handler) {
  commands_[std::move(name)] = std::move(handler);
}

bool Bridge::streams_body(std::string_view command) const {
  const CommandEntry* entry = find_command(command);
  return entry && entry->streams;
}

HttpResponse Bridge::json_response(const std::string& text, int status) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body.assign(text.begin(), text.end());
  return r;
}

HttpResponse Bridge::error_response(const std::string& message, int status) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.body.assign(message.begin(), message.end());
  return r;
}

namespace {

// A request carries its key and origin in its headers; the other ways have
// them from the transport.
std::string_view shown_key(const Call& call) {
  if (call.transport != Transport::Request) return call.key;
  const std::string* key = call.header(kKeyHeader);
  return key ? std::string_view(*key) : std::string_view();
}

std::string_view claimed_origin(const Call& call) {
  if (call.transport != Transport::Request) return call.origin;
  const std::string* origin = call.header("Origin");
  return origin ? std::string_view(*origin) : std::string_view();
}

}  // namespace

HttpResponse Bridge::handle(const Call& call) const {
  HttpResponse res;
  if (!call.from_app_page) {
    // Another page, or another view: not even a preflight is answered.
    res = error_response("request refused: not the app page", 403);
  } else if (call.transport == Transport::Request && call.method == "OPTIONS") {
    // CORS preflight: it carries no key and runs nothing.
    res.status = 204;
    res.content_type = "text/plain";
    res.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    res.headers.emplace_back("Access-Control-Allow-Headers", "*");
  } else if (const auto key = shown_key(call); key.empty() || !keys_equal(key, key_)) {
    res = error_response("request refused: missing or wrong key", 403);
  } else if (claimed_origin(call) != kAppOrigin) {
    res = error_response("request refused: wrong origin", 403);
  } else if (call.method != "POST") {
    res = error_response("request refused: method", 405);
  } else {
    auto it = commands_.find(call.command);
    // The origin check above is what makes the caller local.
    const Caller caller{call.window, call.webview, true};
    const CommandEntry* entry = find_command(call.command);
    if (it == commands_.end()) {
      res = error_response("Command " + call.command + " not found", 404);
    } else if (auto allowed = policy_.check(call.command, caller); !allowed) {
      res = error_response(allowed.error().message, 403);
    } else if (!entry) {
      // Served, granted, and not in the table: the table is what both halves
      // were built against, so nothing the page knows calls it.
      res = error_response("Command " + call.command + " not in the command table", 404);
    } else if (auto shaped = check_arguments(*entry, call); !shaped) {
      res = error_response(shaped.error().message, 400);
    } else {
      try {
        res = it->second(call);
      } catch (const std::exception& e) {
        res = error_response(e.what(), 400);
      }
    }
  }
  res.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  return res;
}

}  // namespace veldrane
