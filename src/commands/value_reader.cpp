#include "commands/value_reader.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace ql::commands {
namespace {

std::string escape_debug(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string_view expected_text(ValueKind kind) {
  switch (kind) {
    case ValueKind::String: return "a string";
    case ValueKind::Bool: return "a boolean";
    case ValueKind::U32: return "u32";
    case ValueKind::I32: return "i32";
    case ValueKind::I64: return "i64";
    case ValueKind::U64: return "u64";
    case ValueKind::F64: return "f64";
    case ValueKind::List: return "a sequence";
    case ValueKind::Enum: return "string or map";
    default: return "a value";
  }
}

std::unexpected<Error> invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected));
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string describe_choices(std::span<const std::string_view> choices) {
  if (choices.empty()) return "no variants";
  if (choices.size() == 1) return fmt::format("`{}`", choices[0]);
  if (choices.size() == 2) return fmt::format("`{}` or `{}`", choices[0], choices[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", choices[i]);
  }
  return out;
}

Result<void> read_variant_name(const ValueType& type, const std::string& name) {
  for (auto choice : type.choices)
    if (choice == name) return {};
  return fail(fmt::format("unknown variant `{}`, expected {}", name, describe_choices(type.choices)));
}

}  // namespace

std::string format_float(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc{}) return "NaN";
  std::string sci(buf, end);  // "-d.ddde+XX"
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  int exponent = std::stoi(sci.substr(e_pos + 1));
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  int length = static_cast<int>(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  std::string out;
  if (point > 0 && point <= 16) {
    if (length <= point) {
      out = digits + std::string(point - length, '0') + ".0";
    } else {
      out = digits.substr(0, point) + "." + digits.substr(point);
    }
  } else if (point > -5 && point <= 0) {
    out = "0." + std::string(-point, '0') + digits;
  } else {
    out = digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exponent);
  }
  return sign + out;
}

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case nlohmann::json::value_t::string: return "string " + escape_debug(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: return "discarded";
  }
  return "unknown";
}

Result<void> read_string(const nlohmann::json& value) {
  if (value.is_string()) return {};
  return invalid_type(value, "a string");
}

Result<void> read_bool(const nlohmann::json& value) {
  if (value.is_boolean()) return {};
  return invalid_type(value, "a boolean");
}

Result<void> read_integer(ValueKind kind, const nlohmann::json& value) {
  if (!value.is_number_integer()) return invalid_type(value, expected_text(kind));
  // Every integer is taken as either a non-negative u64 or a negative i64.
  bool negative = value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  std::int64_t signed_value = negative ? value.get<std::int64_t>() : 0;
  std::uint64_t unsigned_value = negative ? 0 : value.get<std::uint64_t>();
  bool in_range = false;
  switch (kind) {
    case ValueKind::U32: in_range = !negative && unsigned_value <= std::numeric_limits<std::uint32_t>::max(); break;
    case ValueKind::U64: in_range = !negative; break;
    case ValueKind::I32:
      in_range = negative ? signed_value >= std::numeric_limits<std::int32_t>::min()
                          : unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
      break;
    case ValueKind::I64:
      in_range = negative || unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      break;
    default: return invalid_type(value, expected_text(kind));
  }
  if (in_range) return {};
  return fail(fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected_text(kind)));
}

Result<void> read_f64(const nlohmann::json& value) {
  if (value.is_number()) return {};
  return invalid_type(value, "f64");
}

Result<void> read_record_shape(std::string_view record_name, const nlohmann::json& value) {
  if (value.is_object() || value.is_array()) return {};
  return invalid_type(value, fmt::format("struct {}", record_name));
}

Result<void> read_enum(const ValueType& type, const nlohmann::json& value) {
  if (value.is_string()) return read_variant_name(type, value.get_ref<const std::string&>());
  if (value.is_object()) {
    // The externally tagged form of a unit variant: {"name": null}.
    if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
    auto it = value.begin();
    QL_TRY(read_variant_name(type, it.key()));
    if (!it.value().is_null()) return invalid_type(it.value(), "unit");
    return {};
  }
  return invalid_type(value, "string or map");
}

Result<void> read_list(const ValueType& type, const nlohmann::json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  ValueType element{type.element, ValueKind::None, type.name, type.choices, type.check};
  for (const auto& item : value) QL_TRY(read_value(element, item));
  return {};
}

Result<void> read_value(const ValueType& type, const nlohmann::json& value) {
  switch (type.kind) {
    case ValueKind::String: return read_string(value);
    case ValueKind::Bool: return read_bool(value);
    case ValueKind::U32:
    case ValueKind::I32:
    case ValueKind::I64:
    case ValueKind::U64: return read_integer(type.kind, value);
    case ValueKind::F64: return read_f64(value);
    case ValueKind::Json: return {};
    case ValueKind::Record: return type.check ? type.check(value) : read_record_shape(type.name, value);
    case ValueKind::Enum: return read_enum(type, value);
    case ValueKind::List: return read_list(type, value);
    case ValueKind::None: break;
  }
  return fail("argument kind not declared");
}

}  // namespace ql::commands
