#include "bridge.h"

#include <algorithm>
#include <cctype>

#include "random.h"

namespace veldrane {

const std::string* BridgeRequest::header(std::string_view name) const {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = headers.find(lower);
  return it == headers.end() ? nullptr : &it->second;
}

std::string generate_run_key() { return random_hex(16); }

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Bridge::Bridge(std::string run_key, CommandPolicy policy)
    : key_(std::move(run_key)), policy_(std::move(policy)) {}

void Bridge::add_command(std::string name, Handler handler) {
  commands_[std::move(name)] = std::move(handler);
}

void Bridge::stream_body_of(std::string command) { streamed_.insert(std::move(command)); }

bool Bridge::streams_body(std::string_view command) const { return streamed_.find(command) != streamed_.end(); }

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

HttpResponse Bridge::handle(const BridgeRequest& req) const {
  HttpResponse res;
  if (req.method == "OPTIONS") {
    // CORS preflight: it carries no key and runs nothing.
    res.status = 204;
    res.content_type = "text/plain";
    res.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    res.headers.emplace_back("Access-Control-Allow-Headers", "*");
  } else {
    const std::string* origin = req.header("Origin");
    const std::string* key = req.header(kKeyHeader);
    if (!key || !keys_equal(*key, key_)) {
      res = error_response("request refused: missing or wrong key", 403);
    } else if (!origin || *origin != kAppOrigin) {
      res = error_response("request refused: wrong origin", 403);
    } else if (req.method != "POST") {
      res = error_response("request refused: method", 405);
    } else {
      auto it = commands_.find(req.command);
      // The origin check above is what makes the caller local.
      const Caller caller{req.window, req.webview, true};
      if (it == commands_.end()) {
        res = error_response("Command " + req.command + " not found", 404);
      } else if (auto allowed = policy_.check(req.command, caller); !allowed) {
        res = error_response(allowed.error().message, 403);
      } else {
        try {
          res = it->second(req);
        } catch (const std::exception& e) {
          res = error_response(e.what(), 400);
        }
      }
    }
  }
  res.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  return res;
}

}  // namespace veldrane
