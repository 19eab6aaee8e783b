#pragma once
// Checks one argument value against its declared kind, with the JSON
// reader's texts for a mismatch ("invalid type: string \"1\", expected
// u32", "unknown variant `Keep`, expected one of ...", ...). No coercion:
// "1" is no number and 1 is no boolean.
//
// These readers read a parsed value tree. Record arguments are checked only
// for their shape (object or array) here; their members are read by the
// owning subsystem's record reader when the body runs.

#include <string>

#include <nlohmann/json.hpp>

#include "commands/value_type.hpp"
#include "core/error.hpp"

namespace ql::commands {

// The "<unexpected>" part of a mismatch text: "null", "boolean `true`",
// "integer `-1`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

// The shortest text that reads back as the same double, with ".0" after a
// whole number and an exponent outside 1e-5..1e16 ("3.0", "0.5", "1e21",
// "1.8446744073709552e19").
std::string format_float(double value);

// Ok when `value` is of kind `type`, else the mismatch text.
Result<void> read_value(const ValueType& type, const nlohmann::json& value);

// One reader per kind (used by read_value).
Result<void> read_string(const nlohmann::json& value);
Result<void> read_bool(const nlohmann::json& value);
Result<void> read_integer(ValueKind kind, const nlohmann::json& value);
Result<void> read_f64(const nlohmann::json& value);
Result<void> read_record_shape(std::string_view record_name, const nlohmann::json& value);
Result<void> read_enum(const ValueType& type, const nlohmann::json& value);
Result<void> read_list(const ValueType& type, const nlohmann::json& value);

}  // namespace ql::commands
