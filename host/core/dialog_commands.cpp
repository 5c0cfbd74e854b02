// The dialog service behind the bridge. Every path the user chooses is added
// to the file-system scope before the call answers, so the interface's next
// read, write or rename of it succeeds.
#include <nlohmann/json.hpp>

#include "bridge.h"
#include "command_args.h"
#include "dialog.h"
#include "fs_scope.h"

namespace veldrane {

using nlohmann::json;

namespace {

// The arguments arrive as {"options": {...}}; a bare object is accepted too.
json dialog_options(const BridgeRequest& req) {
  json args = parse_json_args(req);
  // Three cases: an object is used as it is, null counts as no options, and any other type, such
  // as {"options": 5}, is refused. Without the member, the arguments themselves are the options.
  if (auto it = args.find("options"); it != args.end()) {
    if (it->is_object()) return *it;
    if (!it->is_null()) throw ArgumentError("invalid args `options` for dialog");
    return json::object();
  }
  return args;
}

// Lenient, unlike the options themselves: a missing or mistyped list gives no filters, an entry
// that is not an object is skipped, and an extension that is not a string is dropped. A filter
// left without extensions is still passed on.
std::vector<DialogFilter> filters_of(const json& options) {
  std::vector<DialogFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    DialogFilter filter{string_option(f, "name"), {}};
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Turns a bad argument into an error reply. Other exceptions pass through, so argument parsing has
// to happen inside the body.
HttpResponse guarded(const std::function<HttpResponse()>& body) {
  try {
    return body();
  } catch (const ArgumentError& e) {
    return Bridge::error_response(e.what());
  }
}

}  // namespace

void register_dialog_commands(Bridge& bridge, DialogService& dialogs, FsScope& scope) {
  bridge.add_command("plugin:dialog|open", [&dialogs, &scope](const BridgeRequest& req) {
    return guarded([&] {
      // All options are read before the dialog opens, so a bad argument is answered without
      // showing the user anything.
      const json o = dialog_options(req);
      OpenDialogOptions options;
      options.title = string_option(o, "title");
      options.multiple = bool_option(o, "multiple");
      options.directory = bool_option(o, "directory");
      options.recursive = bool_option(o, "recursive");
      options.filters = filters_of(o);
      options.default_path = string_option(o, "defaultPath");
      // fileAccessMode is accepted and has no effect here.
      auto picked = dialogs.open(options);
      if (!picked) return Bridge::error_response(picked.error().message, 500);
      const auto& paths = picked.value();
      // A cancel answers null even when several paths were asked for, not an empty list. This also
      // has to come before front() below, which needs at least one path.
      if (paths.empty()) return Bridge::json_response("null");
      for (const auto& p : paths) {
        if (options.directory) {
          // The recursive flag matters only here; for picked files it has no effect on the grant.
          scope.allow_folder(p, options.recursive);
        } else {
          scope.allow_file(p);
        }
      }
      // The reply's shape follows the request, not the number of paths: one pick is ["/a"] with
      // multiple set and "/a" without.
      const json result = options.multiple ? json(paths) : json(paths.front());
      // File names on Linux may hold bytes that are not UTF-8. The default handler would throw on
      // them; this one puts a replacement character in their place.
      return Bridge::json_response(result.dump(-1, ' ', false, json::error_handler_t::replace));
    });
  });

  bridge.add_command("plugin:dialog|save", [&dialogs, &scope](const BridgeRequest& req) {
    return guarded([&] {
      const json o = dialog_options(req);
      SaveDialogOptions options;
      options.title = string_option(o, "title");
      options.default_path = string_option(o, "defaultPath");
      options.filters = filters_of(o);
      auto picked = dialogs.save(options);
      if (!picked) return Bridge::error_response(picked.error().message, 500);
      // Two layers: the result tells failure from success, and the optional inside it tells a
      // cancel from a choice.
      if (!picked.value()) return Bridge::json_response("null");
      scope.allow_file(*picked.value());
      return Bridge::json_response(
          json(*picked.value()).dump(-1, ' ', false, json::error_handler_t::replace));
    });
  });
}

}  // namespace veldrane
