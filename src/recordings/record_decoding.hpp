#pragma once
// A small field-table decoder for the storage records: object form by key,
// array form by position, the first failure's message only.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace ql::recordings::decoding {

enum class FieldKind { Required, Optional, Defaulted };

struct Field {
  std::string_view key;
  FieldKind kind;
  // Decodes a present value (JSON null included) into the record.
  std::function<Result<void>(const nlohmann::json&)> decode;
};

// "null", "boolean `true`", "integer `7`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

Result<std::string> decode_string(const nlohmann::json& value);
Result<bool> decode_bool(const nlohmann::json& value);

// Decodes `value` as the record `record_name` with `fields` in field order.
// Defaulted fields must already hold their defaults in the target record.
Result<void> decode_record(const nlohmann::json& value, std::string_view record_name,
                           std::span<const Field> fields);

}  // namespace ql::recordings::decoding
