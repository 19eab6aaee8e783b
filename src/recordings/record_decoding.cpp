#include "recordings/record_decoding.hpp"

#include <fmt/format.h>

#include "recordings/path_safety.hpp"

namespace ql::recordings::decoding {

using nlohmann::json;

std::string describe_unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: {
      std::string text = fmt::format("{}", value.get<double>());
      if (text.find_first_of(".eEna") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "bytes";
  }
}

Result<std::string> decode_string(const json& value) {
  if (!value.is_string()) return fail(fmt::format("invalid type: {}, expected a string", describe_unexpected(value)));
  return value.get<std::string>();
}

Result<bool> decode_bool(const json& value) {
  if (!value.is_boolean()) return fail(fmt::format("invalid type: {}, expected a boolean", describe_unexpected(value)));
  return value.get<bool>();
}

Result<void> decode_record(const json& value, std::string_view record_name, std::span<const Field> fields) {
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // The parsed object keeps its keys in byte order; values are decoded in
    // that order and the first failing one is reported.
    for (const auto& [key, field_value] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        seen[i] = true;
        QL_TRY(fields[i].decode(field_value));
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].kind == FieldKind::Required) {
        return fail(fmt::format("missing field `{}`", fields[i].key));
      }
    }
    return {};
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < value.size()) {
        QL_TRY(fields[i].decode(value[i]));
      } else if (fields[i].kind != FieldKind::Defaulted) {
        return fail(fmt::format("invalid length {}, expected struct {} with {} element{}", i, record_name,
                                fields.size(), fields.size() == 1 ? "" : "s"));
      }
    }
    if (value.size() > fields.size()) {
      return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    return {};
  }
  return fail(fmt::format("invalid type: {}, expected struct {}", describe_unexpected(value), record_name));
}

}  // namespace ql::recordings::decoding
