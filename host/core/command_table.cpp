#include "command_table.h"

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "command_args.h"

namespace veldrane {

const std::vector<CommandEntry>& command_table() {
  // Generated from the JSON table at configure time.
  static const std::vector<CommandEntry> table = {
#include "command_table.inc"
  };
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : command_table())
    if (entry.name == name) return &entry;
  return nullptr;
}

namespace {

// The command as the handlers name it in their messages: a plugin's command
// by its own name, the host's by its whole name.
std::string_view short_name(std::string_view command) {
  if (command.rfind("plugin:", 0) != 0) return command;
  const auto bar = command.find('|');
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

bool fits(const nlohmann::json& value, ArgType type) {
  switch (type) {
    case ArgType::String:
      return value.is_string();
    case ArgType::StringList:
      if (!value.is_array()) return false;
      for (const auto& item : value)
        if (!item.is_string()) return false;
      return true;
    case ArgType::Object:
      return value.is_object();
    case ArgType::Boolean:
      return value.is_boolean();
    case ArgType::Integer:
      return value.is_number_integer();
  }
  return false;
}

}  // namespace

Result<void> check_arguments(const CommandEntry& entry, const Call& call) {
  const auto bad = [&](std::string_view name) { return Error{invalid_arg(name, short_name(entry.name))}; };
  if (entry.body == Payload::Bytes) {
    for (const auto& arg : entry.headers)
      if (arg.required && !call.header(arg.name)) return bad(arg.name);
    return {};
  }
  // A command that takes no body ignores whatever came with it; a body still
  // to be read is the handler's to read.
  if (entry.body == Payload::None || call.body_source) return {};
  nlohmann::json args = nlohmann::json::object();
  if (!call.body.empty()) {
    args = nlohmann::json::parse(call.body.begin(), call.body.end(), nullptr, false);
    if (args.is_discarded() || !args.is_object()) return Error{"invalid arguments: expected a JSON object"};
  }
  for (const auto& arg : entry.args) {
    auto it = args.find(arg.name);
    // Left out, or null where it may be left out: the handler's default.
    if (it == args.end() || (!arg.required && it->is_null())) {
      if (arg.required) return bad(arg.name);
      continue;
    }
    if (!fits(*it, arg.type)) return bad(arg.name);
  }
  return {};
}

}  // namespace veldrane
