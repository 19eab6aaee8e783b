/*
 * Builds the error texts and finds the payload member that required_arg and optional_arg need to
 * decode one argument.
 */
#include "json/command_args.hpp"

#include <fmt/format.h>

namespace ql::json {

// Takes key before command, the reverse of the two texts below; a swapped call still compiles.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

// The result points into `payload` and is valid only while that lives.
const nlohmann::json* payload_member(const nlohmann::json& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

}  // namespace ql::json
