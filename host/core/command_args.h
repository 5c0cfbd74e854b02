#pragma once
// Reading a bridge command's arguments: a JSON object in the body, or for
// commands whose body carries raw bytes, JSON text in headers.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bridge.h"

namespace veldrane {

// Thrown for malformed arguments; the bridge answers with its text.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline nlohmann::json parse_json_args(const BridgeRequest& req) {
  if (req.body.empty()) return nlohmann::json::object();
  auto args = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
  if (args.is_discarded() || !args.is_object())
    throw ArgumentError("invalid arguments: expected a JSON object");
  return args;
}

inline std::string invalid_arg(std::string_view name, std::string_view command) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`";
}

inline std::string string_arg(const nlohmann::json& args, std::string_view name,
                              std::string_view command) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) throw ArgumentError(invalid_arg(name, command));
  return it->get<std::string>();
}

inline bool bool_option(const nlohmann::json& obj, std::string_view name, bool fallback = false) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

inline std::string string_option(const nlohmann::json& obj, std::string_view name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace veldrane
