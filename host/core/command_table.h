#pragma once
// The commands the host offers the page, as one table read by both halves
// when they are built (ui/workspace/host-commands.json): the name, the shape
// of its arguments, whether bytes travel in or out, and who may call it.
// The gate checks every call's arguments against it before the handler runs;
// the permission set is made from it.
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace veldrane {

struct Call;

enum class ArgType { String, StringList, Object, Boolean, Integer };

struct ArgSpec {
  std::string_view name;
  ArgType type;
  bool required;
};

enum class Payload { Json, Bytes, None };

enum class Permission {
  App,        // the main window, on the app origin
  TestBuild,  // granted only by the automation build
};

struct CommandEntry {
  std::string_view name;
  Payload body;
  Payload reply;
  Permission permission;
  bool streams;                   // the handler reads the body as it arrives
  std::vector<ArgSpec> args;      // of the JSON object in the body
  std::vector<ArgSpec> headers;   // for a body of bytes: JSON-free text in headers
};

const std::vector<CommandEntry>& command_table();
const CommandEntry* find_command(std::string_view name);

// Whether the call's arguments have the command's shape: for a JSON body, an
// object (or nothing) with every required member and each member given of
// its type; for bytes, the headers likewise. The message names the first
// argument that does not fit, as the handlers do.
Result<void> check_arguments(const CommandEntry& entry, const Call& call);

}  // namespace veldrane
