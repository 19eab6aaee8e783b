#pragma once
// The kinds of value a command argument can hold, as the command table
// declares them. Each kind is read from the payload by its own small reader
// (value_reader.hpp).

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace ql::commands {

enum class ValueKind : std::uint8_t {
  None,
  String,
  Bool,
  U8,
  U32,
  I32,
  I64,
  U64,
  F64,
  Json,    // any JSON value, handed to the body unchanged
  Record,  // an object or an array of the record's members; `name` is the record's name
  Enum,    // one of `choices`, spelt exactly
  List,    // an array whose elements are of kind `element` (with `name` for records)
};

// Reads a value completely (a record with all its members, by the owning
// subsystem's reader); the error is the reader's text.
using ValueChecker = Result<void> (*)(const nlohmann::json&);

struct ValueType {
  ValueKind kind = ValueKind::None;
  ValueKind element = ValueKind::None;
  std::string_view name{};
  std::span<const std::string_view> choices{};
  // When set, replaces the shape check of a record (or of each element of a
  // list of records).
  ValueChecker check = nullptr;
};

inline constexpr ValueType kString{ValueKind::String};
inline constexpr ValueType kBool{ValueKind::Bool};
inline constexpr ValueType kU32{ValueKind::U32};
inline constexpr ValueType kI32{ValueKind::I32};
inline constexpr ValueType kI64{ValueKind::I64};
inline constexpr ValueType kU64{ValueKind::U64};
inline constexpr ValueType kF64{ValueKind::F64};
inline constexpr ValueType kJson{ValueKind::Json};
inline constexpr ValueType kStringList{ValueKind::List, ValueKind::String};
inline constexpr ValueType kJsonList{ValueKind::List, ValueKind::Json};
// Raw bytes sent as an array of integers 0 to 255.
inline constexpr ValueType kByteList{ValueKind::List, ValueKind::U8};

// A record argument. Until its owner declares the record's reader, only the
// shape is checked here (an object or an array); with `check` the whole
// record is read before the body runs.
constexpr ValueType record(std::string_view name, ValueChecker check = nullptr) {
  return ValueType{ValueKind::Record, ValueKind::None, name, {}, check};
}
constexpr ValueType record_list(std::string_view name, ValueChecker check = nullptr) {
  return ValueType{ValueKind::List, ValueKind::Record, name, {}, check};
}
constexpr ValueType enumeration(std::string_view name, std::span<const std::string_view> choices) {
  return ValueType{ValueKind::Enum, ValueKind::None, name, choices};
}

}  // namespace ql::commands
