#pragma once
// Decoding one keyed argument of a front-end command from the call's
// payload, with the texts the front end receives:
//   "invalid args `<key>` for command `<command>`: <inner>"
// where inner is one of
//   "command <command> missing required key <key>"
//   "command <command> expected a value for key <key> but the IPC call used a bytes payload"
//   the reader's own text for a value of the wrong shape.
//
// The payload is the call's JSON value, or nullptr when the call carried raw
// bytes. Members other than the key are ignored; a payload that is not an
// object has no members.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::json {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// The member `key` of the payload, or nullptr.
const nlohmann::json* payload_member(const nlohmann::json& payload, std::string_view key);

template <class T>
Result<T> required_arg(const nlohmann::json* payload, std::string_view command, std::string_view key) {
  if (payload == nullptr) return fail(invalid_args_text(key, command, bytes_payload_text(command, key)));
  const nlohmann::json* member = payload_member(*payload, key);
  if (member == nullptr) return fail(invalid_args_text(key, command, missing_key_text(command, key)));
  auto value = from_value<T>(*member);
  if (!value) return fail(invalid_args_text(key, command, value.error().message));
  return std::move(*value);
}

// Absent or null: std::nullopt.
template <class T>
Result<std::optional<T>> optional_arg(const nlohmann::json* payload, std::string_view command,
                                      std::string_view key) {
  if (payload == nullptr) return fail(invalid_args_text(key, command, bytes_payload_text(command, key)));
  const nlohmann::json* member = payload_member(*payload, key);
  if (member == nullptr || member->is_null()) return std::optional<T>();
  auto value = from_value<T>(*member);
  if (!value) return fail(invalid_args_text(key, command, value.error().message));
  return std::optional<T>(std::move(*value));
}

// Overloads for a payload held as std::variant<nlohmann::json, Bytes...>.
template <class T, class... Other>
Result<T> required_arg(const std::variant<nlohmann::json, Other...>& payload, std::string_view command,
                       std::string_view key) {
  return required_arg<T>(std::get_if<nlohmann::json>(&payload), command, key);
}
template <class T, class... Other>
Result<std::optional<T>> optional_arg(const std::variant<nlohmann::json, Other...>& payload,
                                      std::string_view command, std::string_view key) {
  return optional_arg<T>(std::get_if<nlohmann::json>(&payload), command, key);
}

}  // namespace ql::json
