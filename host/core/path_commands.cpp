// The path helpers behind the bridge: plain string work on POSIX paths, no
// file-system access, so they need no scope check.
#include <nlohmann/json.hpp>

#include "bridge.h"
#include "command_args.h"
#include "fs_scope.h"

namespace veldrane {

using nlohmann::json;

namespace {

// An absolute part discards all that came before it: "a", "/b", "c" gives "/b/c". Empty parts are
// skipped, and ".." is kept as it stands.
std::string join_paths(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (p.front() == '/') {
      out = p;
    } else if (out.empty() || out.back() == '/') {
      out += p;
    } else {
      out += '/' + p;
    }
  }
  return out;
}

// The path without trailing slashes (the root stays "/").
std::string_view trim_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

// "/a/b/" gives "/a" and "/a" gives "/". The root, an empty path and a bare name such as "a" have
// no parent here.
std::optional<std::string> dirname_of(std::string_view path) {
  const auto p = trim_trailing_slashes(path);
  const auto slash = p.rfind('/');
  if (p.empty() || p == "/" || slash == std::string_view::npos) return std::nullopt;
  // Trimmed again for doubled slashes: "/a//b" is cut to "/a/" and then to "/a". An empty result
  // means the slash was the leading one, so the parent is the root.
  auto parent = trim_trailing_slashes(p.substr(0, slash));
  return std::string(parent.empty() ? "/" : parent);
}

// Trailing slashes do not count, so "/a/b/" gives "b"; the root and an empty path have no name.
std::optional<std::string> basename_of(std::string_view path) {
  const auto p = trim_trailing_slashes(path);
  if (p.empty() || p == "/") return std::nullopt;
  const auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

using PathHandler = std::function<HttpResponse(const json& args)>;

// Registers a handler under the plugin's prefix and turns an ArgumentError into an error response,
// so handlers can simply throw on a bad argument. Other exceptions pass through.
void add(Bridge& bridge, const std::string& name, PathHandler handler) {
  bridge.add_command("plugin:path|" + name, [handler](const BridgeRequest& req) {
    try {
      return handler(parse_json_args(req));
    } catch (const ArgumentError& e) {
      return Bridge::error_response(e.what());
    }
  });
}

HttpResponse json_value(const json& value) { return Bridge::json_response(value.dump()); }

}  // namespace

void register_path_commands(Bridge& bridge) {
  add(bridge, "join", [](const json& args) {
    auto it = args.find("paths");
    if (it == args.end() || !it->is_array()) throw ArgumentError(invalid_arg("paths", "join"));
    std::vector<std::string> parts;
    for (const auto& p : *it) {
      // One part that is not a string fails the whole call; nothing is joined from the others.
      if (!p.is_string()) throw ArgumentError(invalid_arg("paths", "join"));
      parts.push_back(p.get<std::string>());
    }
    return json_value(join_paths(parts));
  });
  add(bridge, "dirname", [](const json& args) {
    const auto path = string_arg(args, "path", "dirname");
    auto parent = dirname_of(path);
    if (!parent) return Bridge::error_response("path has no parent: " + path);
    return json_value(*parent);
  });
  add(bridge, "basename", [](const json& args) {
    const auto path = string_arg(args, "path", "basename");
    auto name = basename_of(path);
    if (!name) return Bridge::error_response("path has no file name: " + path);
    const auto ext = string_option(args, "ext");
    // The ending is cut only when something remains: "a.md" with ".md" gives "a", but a file named
    // ".md" keeps its name. The dot is not implied, so "md" would leave "a.".
    if (!ext.empty() && name->size() > ext.size() &&
        name->compare(name->size() - ext.size(), ext.size(), ext) == 0)
      name->resize(name->size() - ext.size());
    return json_value(*name);
  });
  add(bridge, "extname", [](const json& args) {
    const auto path = string_arg(args, "path", "extname");
    // A path without a name becomes an empty string and ends in the same error as a name without a
    // dot.
    const auto name = basename_of(path).value_or("");
    const auto dot = name.rfind('.');
    // The last dot decides, so "a.tar.gz" gives "gz". A leading dot (".profile") or a final one
    // ("a.") does not make an extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
      return Bridge::error_response("path has no extension: " + path);
    return json_value(name.substr(dot + 1));
  });
  add(bridge, "is_absolute", [](const json& args) {
    const auto path = string_arg(args, "path", "is_absolute");
    return json_value(!path.empty() && path.front() == '/');
  });
  add(bridge, "normalize", [](const json& args) {
    const auto path = string_arg(args, "path", "normalize");
    const auto out = normalize_path(path);
    // A path that normalizes to nothing is the current folder, written ".".
    return json_value(out.empty() ? "." : out);
  });
}

}  // namespace veldrane
