#include "commands/value_reader.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::commands {
namespace {

template <class T>
Result<void> read_as(const nlohmann::json& value) {
  auto read = json::from_value<T>(value);
  if (!read) return std::unexpected(std::move(read).error());
  return {};
}

std::unexpected<Error> invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fail("invalid type: " + json::detail::unexpected_text(value) + ", expected " + std::string(expected));
}

Result<void> read_record(const ValueType& type, const nlohmann::json& value) {
  if (type.check != nullptr) return type.check(value);
  if (value.is_object() || value.is_array()) return {};
  return invalid_type(value, "struct " + std::string(type.name));
}

Result<void> read_variant_name(const ValueType& type, const std::string& name) {
  for (auto choice : type.choices)
    if (choice == name) return {};
  return fail(json::unknown_variant_text(name, std::vector<std::string_view>(type.choices.begin(), type.choices.end())));
}

// A spelling as a JSON string, or the externally tagged form of a unit
// variant: {"spelling": null}.
Result<void> read_enum(const ValueType& type, const nlohmann::json& value) {
  if (value.is_string()) return read_variant_name(type, value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
    auto it = value.begin();
    QL_TRY(read_variant_name(type, it.key()));
    if (!it.value().is_null()) return invalid_type(it.value(), "unit");
    return {};
  }
  return invalid_type(value, "string or map");
}

Result<void> read_list(const ValueType& type, const nlohmann::json& value) {
  switch (type.element) {
    case ValueKind::String: return read_as<std::vector<std::string>>(value);
    case ValueKind::Json: return read_as<std::vector<nlohmann::json>>(value);
    case ValueKind::U8: return read_as<std::vector<std::uint8_t>>(value);
    default: break;
  }
  if (!value.is_array()) return invalid_type(value, "a sequence");
  ValueType element{type.element, ValueKind::None, type.name, type.choices, type.check};
  for (const auto& item : value) QL_TRY(read_value(element, item));
  return {};
}

}  // namespace

Result<void> read_value(const ValueType& type, const nlohmann::json& value) {
  switch (type.kind) {
    case ValueKind::String: return read_as<std::string>(value);
    case ValueKind::Bool: return read_as<bool>(value);
    case ValueKind::U8: return read_as<std::uint8_t>(value);
    case ValueKind::U32: return read_as<std::uint32_t>(value);
    case ValueKind::I32: return read_as<std::int32_t>(value);
    case ValueKind::I64: return read_as<std::int64_t>(value);
    case ValueKind::U64: return read_as<std::uint64_t>(value);
    case ValueKind::F64: return read_as<double>(value);
    case ValueKind::Json: return {};
    case ValueKind::Record: return read_record(type, value);
    case ValueKind::Enum: return read_enum(type, value);
    case ValueKind::List: return read_list(type, value);
    case ValueKind::None: break;
  }
  return fail("argument kind not declared");
}

void settle_value(const ValueType& type, nlohmann::json& value) {
  if (type.kind == ValueKind::Enum && value.is_object() && value.size() == 1) {
    nlohmann::json spelling = value.begin().key();
    value = std::move(spelling);
  } else if (type.kind == ValueKind::List && type.element == ValueKind::Enum && value.is_array()) {
    const ValueType element{type.element, ValueKind::None, type.name, type.choices, type.check};
    for (auto& item : value) settle_value(element, item);
  }
}

}  // namespace ql::commands
