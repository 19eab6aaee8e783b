// The kind-level rules shared by both reading modes: integer ranges, the
// texts that describe an unexpected value, enumerations, tagged variants and
// timestamps.

#include "json/codec.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "json/time.hpp"

namespace ql::json {

// The wording follows the number of names: one is quoted alone, two are joined by "or", more
// become a list. For "x" against a, b and c the result is "unknown variant `x`, expected one of
// `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view found, const std::vector<std::string_view>& names) {
  std::string m = "unknown variant `";
  m += found;
  m += "`, ";
  if (names.empty()) return m + "there are no variants";
  m += "expected ";
  auto quoted = [&m](std::string_view n) {
    m += '`';
    m.append(n.data(), n.size());
    m += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    m += " or ";
    quoted(names[1]);
  } else {
    m += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) m += ", ";
      quoted(names[i]);
    }
  }
  return m;
}

std::string array_form_text(std::string_view name, std::size_t fields) {
  std::string m = "struct ";
  m += name;
  m += " with ";
  m += std::to_string(fields);
  m += fields == 1 ? " element" : " elements";
  return m;
}

Result<nlohmann::json> parse(std::string_view text) {
  detail::TextCursor c(text);
  nlohmann::json out;
  // finish() runs only after a value was read, and rejects text left over behind it; either
  // failure leaves its error in the cursor.
  if (!c.parse_value(out) || !c.finish()) return fail(c.take_error());
  return out;
}

namespace detail {

std::string tuple_text(std::size_t size) { return "a tuple of size " + std::to_string(size); }

namespace {
// A string as a type error shows it: between double quotes, with quotes,
// backslashes and control characters escaped.
std::string quoted_for_error(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      // Each continue here resumes the while loop, not the switch; the index has already moved on,
      // so no byte is handled twice.
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
      }
      if (c < 0x20 || c == 0x7F) {
        out += fmt::format("\\u{{{:x}}}", c);
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    // C1 controls (U+0080..U+009F) are escaped as well; other scalars kept.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
      i += 2;
      continue;
    }
    // Bytes of other multi-byte characters pass through one at a time, which leaves their
    // sequences unchanged.
    out += static_cast<char>(c);
    ++i;
  }
  out += '"';
  return out;
}
}  // namespace

std::string number_unexpected_text(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_integer: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::signed_integer: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::floating: return "floating point `" + format_float(n.f) + "`";
  }
  return {};
}

std::string unexpected_text(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned and signed values are fetched by their own types, so a number above the int64
    // maximum prints in full instead of turning negative.
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + quoted_for_error(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: return "null";
  }
  return "null";
}

// The bounds are those of the target type, and the caller picks the signed or unsigned output to
// match it. For i8, 200 exceeds the maximum 127 and fails with "invalid value: integer `200`,
// expected i8"; for u32, -1 lies below the minimum 0 and fails likewise. A floating number is a
// type error whatever its value.
bool integer_from(Cursor& c, const Number& n, std::string_view kind, std::int64_t min, std::uint64_t max,
                  std::int64_t& as_signed, std::uint64_t& as_unsigned) {
  auto out_of_range = [&] {
    return c.fail("invalid value: " + number_unexpected_text(n) + ", expected " + std::string(kind));
  };
  switch (n.kind) {
    case Number::Kind::floating:
      return c.fail("invalid type: " + number_unexpected_text(n) + ", expected " + std::string(kind));
    case Number::Kind::unsigned_integer:
      if (n.u > max) return out_of_range();
      as_unsigned = n.u;
      // The cast changes the value only above the int64 maximum, which max admits just for 64-bit
      // unsigned targets, and those use as_unsigned.
      as_signed = static_cast<std::int64_t>(n.u);
      return true;
    case Number::Kind::signed_integer:
      if (n.i < min) return out_of_range();
      as_signed = n.i;
      as_unsigned = 0;
      return true;
  }
  return false;
}

bool read_timestamp(Cursor& c, SystemTime& out) {
  std::string text;
  if (!c.read_string(text, "a formatted date and time string")) return false;
  auto parsed = parse_rfc3339(text);
  if (!parsed) return c.fail(parsed.error().message);
  // Assigned only once both the string read and the RFC 3339 parse succeeded, so a failure leaves
  // out untouched.
  out = parsed->instant;
  return true;
}

bool read_enum_index(Cursor& c, std::string_view /*type_name*/, const std::vector<std::string_view>& names,
                     std::size_t& index) {
  std::string name;
  if (!c.read_enum_name(name)) return false;
  // The match is exact, including case. The index is a position in names, so the caller must list
  // them in the order of its own values.
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return c.fail(unknown_variant_text(name, names));
  index = static_cast<std::size_t>(it - names.begin());
  return c.finish_enum();
}

// Accepts both forms of a tagged variant. With tag "kind" and names addAttendee and assignSpeaker,
// {"kind":"assignSpeaker","id":3} gives index 1 and rest {"id":3}, while ["assignSpeaker",3] gives
// index 1 and rest [3].
bool read_tagged(Cursor& c, std::string_view type_name, std::string_view tag,
                 const std::vector<std::string_view>& names, std::size_t& index, nlohmann::json& rest) {
  nlohmann::json whole;
  // An object's tag may come after other members, so the whole value is buffered before the
  // alternative is known.
  if (!c.read_value(whole)) return false;
  const nlohmann::json* tag_value = nullptr;
  if (whole.is_object()) {
    auto it = whole.find(std::string(tag));
    if (it == whole.end()) return c.fail("missing field `" + std::string(tag) + "`");
    tag_value = &*it;
  } else if (whole.is_array()) {
    if (whole.empty()) return c.fail("missing field `" + std::string(tag) + "`");
    tag_value = &whole[0];
  } else {
    return c.fail("invalid type: " + unexpected_text(whole) + ", expected internally tagged enum " +
                  std::string(type_name));
  }
  if (!tag_value->is_string())
    return c.fail("invalid type: " + unexpected_text(*tag_value) + ", expected variant identifier");
  const auto& name = tag_value->get_ref<const std::string&>();
  auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return c.fail(unknown_variant_text(name, names));
  // name refers to a string inside whole, so the lookup and its error text must be finished before
  // the tag is erased below.
  index = static_cast<std::size_t>(found - names.begin());
  if (whole.is_object()) {
    whole.erase(std::string(tag));
  } else {
    // Erasing the first element shifts the others down, so element 0 is then the alternative's
    // first field, as the array form of a record expects.
    whole.erase(0);
  }
  rest = std::move(whole);
  return true;
}

// Caps the memory reserved up front at 1 MiB, whatever count the hint gives; the list can still
// grow beyond that as elements arrive. A hint of 5000000 with 16-byte elements yields 65536, and
// elements larger than 1 MiB yield 0. The inner max keeps a size of 0 from dividing by zero.
std::size_t reserve_count(std::size_t hint, std::size_t element_size) {
  constexpr std::size_t kMaxReserveBytes = std::size_t{1} << 20;
  return std::min(hint, kMaxReserveBytes / std::max<std::size_t>(element_size, 1));
}

}  // namespace detail
}  // namespace ql::json
