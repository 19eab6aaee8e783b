#pragma once
// The strict JSON codec: records declared once, read from text or from a
// parsed value tree with exact error texts, and written back.
//
// Declaring a record, next to the type (same namespace, found by ADL):
//
//   struct WordResult {
//     std::string word;
//     std::optional<std::string> punctuated_word;
//     double start = 0;
//     std::optional<std::uint32_t> speaker;
//   };
//   inline auto json_declaration(std::type_identity<WordResult>) {
//     using namespace ql::json::decl;
//     return record<WordResult>("WordResult",
//         field("word", &WordResult::word),                 // required
//         field("punctuated_word", &WordResult::punctuated_word, defaulted),
//         field("start", &WordResult::start),
//         field("speaker", &WordResult::speaker));          // optional
//   }
//
// Field kinds follow the member's type: std::string (text), bool, integral
// types (range-checked, named "i64", "u32" ...), double/float, std::vector
// (list), std::array (a tuple: exactly its size, "a tuple of size <n>"),
// std::optional, nlohmann::json / ordered_json (any value, kept as
// received), SystemTime (RFC 3339 text), and any declared record or
// enumeration.
//
// Presence rules:
//   required  - absent: "missing field `<key>`"; null is a type error (a
//               JSON value member then holds null). Default for every
//               member that is not std::optional.
//   optional  - absent or null: no value. Default for std::optional. In the
//               array form its element must still be there.
//   defaulted - absent (in both forms): the member keeps the value it has in
//               a default-constructed record (an empty list, false, or the
//               member's initializer). Null is a type error unless the
//               member is std::optional. Trailing defaulted elements may be
//               left off the array form.
//
// Enumerations:
//   enum class Kind { utterance, monologue };
//   inline auto json_declaration(std::type_identity<Kind>) {
//     return ql::json::decl::enumeration<Kind>("Kind",
//         {{Kind::utterance, "utterance"}, {Kind::monologue, "monologue"}});
//   }
//
// Variants chosen by a tag member (std::variant of declared records):
//   using Assignment = std::variant<AddAttendee, AssignSpeaker>;
//   ... tagged<Assignment>("CloudParticipantAssignment", "kind",
//                          {"addAttendee", "assignSpeaker"});
// The object form holds the tag beside the alternative's members; the array
// form starts with the tag and then holds the members by position. Inside a
// variant an alternative is named "struct variant <Variant>::<Alternative>"
// and a long array form fails with "invalid length <n>, expected <k>
// elements in sequence".
//
// A field may answer to a second key as well (an older spelling of the
// wire); giving both in one object is a repeated field:
//   field("assetUrl", &Playback::asset_url, alias("asset_url"))
//
// Reading:
//   ql::json::read<T>(text)        - from text; errors end with
//                                    " at line L column C".
//   ql::json::from_value<T>(value) - from a value tree (members in ascending
//                                    key order, no position).
//   ql::json::parse(text)          - text to value tree with the same errors.
// Writing:
//   ql::json::write(record)        - compact, fields in declaration order.
//   ql::json::write_pretty(record) - two-space indented.

#include <algorithm>
#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "json/cursor.hpp"
#include "json/time.hpp"
#include "json/write.hpp"

namespace ql::json {

enum class Presence { required, optional, defaulted, automatic };

// When a std::optional member has no value, the writer writes null unless
// the field is marked omit_when_none.
enum class WriteAbsent { null, omit };

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  Presence presence = Presence::automatic;
  WriteAbsent absent = WriteAbsent::null;
  std::string_view alias{};  // a second key read into the same member
};

// A second key for a field (see field()).
struct Alias {
  std::string_view key;
};

// A record's fields, one slot per field. A plain aggregate rather than a
// std::tuple: every unit that includes a record's declaration builds it,
// and std::tuple's constrained constructors cost many times more to
// instantiate than the few lookups the codec makes.
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};
template <class Indices, class... F>
struct FieldListOf;
template <std::size_t... I, class... F>
struct FieldListOf<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  static constexpr std::size_t size = sizeof...(F);
};
template <class... F>
using FieldList = FieldListOf<std::index_sequence_for<F...>, F...>;

// Field I of a FieldList.
template <std::size_t I, class F>
constexpr const F& field_at(const FieldSlot<I, F>& slot) {
  return slot.field;
}

template <class T, class... F>
struct RecordDecl {
  std::string_view name;
  FieldList<F...> fields;
};

template <class E, std::size_t N>
struct EnumDecl {
  std::string_view name;
  std::array<std::pair<E, std::string_view>, N> values;
};

template <class V, std::size_t N>
struct TaggedDecl {
  std::string_view name;
  std::string_view tag;
  std::array<std::string_view, N> names;  // one per alternative of V
};

namespace decl {

inline constexpr Presence required = Presence::required;
inline constexpr Presence optional = Presence::optional;
inline constexpr Presence defaulted = Presence::defaulted;
inline constexpr WriteAbsent omit_when_none = WriteAbsent::omit;

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, Presence presence = Presence::automatic,
                            WriteAbsent absent = WriteAbsent::null) {
  return Field<T, M>{key, member, presence, absent};
}
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, WriteAbsent absent) {
  return Field<T, M>{key, member, Presence::automatic, absent};
}
constexpr Alias alias(std::string_view key) { return Alias{key}; }
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, Alias second,
                            Presence presence = Presence::automatic) {
  return Field<T, M>{key, member, presence, WriteAbsent::null, second.key};
}

template <class T, class... F>
constexpr RecordDecl<T, F...> record(std::string_view name, F... fields) {
  return RecordDecl<T, F...>{name, FieldList<F...>{{fields}...}};
}

template <class E, std::size_t N>
constexpr EnumDecl<E, N> enumeration(std::string_view name,
                                     const std::pair<E, std::string_view> (&values)[N]) {
  EnumDecl<E, N> d{name, {}};
  for (std::size_t i = 0; i < N; ++i) d.values[i] = values[i];
  return d;
}

template <class V, std::size_t N>
constexpr TaggedDecl<V, N> tagged(std::string_view name, std::string_view tag,
                                  const std::string_view (&names)[N]) {
  static_assert(std::variant_size_v<V> == N, "one name per alternative");
  TaggedDecl<V, N> d{name, tag, {}};
  for (std::size_t i = 0; i < N; ++i) d.names[i] = names[i];
  return d;
}

}  // namespace decl

// ---------------------------------------------------------------------------
// Error texts shared with other layers.

// "unknown variant `<text>`, expected <alternatives>".
std::string unknown_variant_text(std::string_view found, const std::vector<std::string_view>& names);
// "struct <name> with <n> elements" / "with 1 element".
std::string array_form_text(std::string_view name, std::size_t fields);

// ---------------------------------------------------------------------------
namespace detail {

template <class T>
concept HasDeclaration = requires { json_declaration(std::type_identity<T>{}); };

template <class T>
const auto& declaration() {
  static const auto d = json_declaration(std::type_identity<T>{});
  return d;
}

template <class T>
struct IsRecordDecl : std::false_type {};
template <class T, class... F>
struct IsRecordDecl<RecordDecl<T, F...>> : std::true_type {};
template <class T>
struct IsEnumDecl : std::false_type {};
template <class E, std::size_t N>
struct IsEnumDecl<EnumDecl<E, N>> : std::true_type {};
template <class T>
struct IsTaggedDecl : std::false_type {};
template <class V, std::size_t N>
struct IsTaggedDecl<TaggedDecl<V, N>> : std::true_type {};

template <class T>
using DeclOf = std::remove_cvref_t<decltype(json_declaration(std::type_identity<T>{}))>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class T, std::size_t N>
struct IsTuple<std::array<T, N>> : std::true_type {};

// "a tuple of size <n>".
std::string tuple_text(std::size_t size);

template <class T>
constexpr bool is_json_tree = std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>;

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, long long>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else return "u64";
}

// Range check of a number read for an integer kind; errors name the kind.
bool integer_from(Cursor& c, const Number& n, std::string_view kind, std::int64_t min, std::uint64_t max,
                  std::int64_t& as_signed, std::uint64_t& as_unsigned);
bool read_timestamp(Cursor& c, SystemTime& out);
bool read_enum_index(Cursor& c, std::string_view type_name, const std::vector<std::string_view>& names,
                     std::size_t& index);
// Buffers a tagged variant: finds the tag, returns the object (minus the tag)
// as a value tree to be read with a ValueCursor; positions belong to the
// whole object.
bool read_tagged(Cursor& c, std::string_view type_name, std::string_view tag,
                 const std::vector<std::string_view>& names, std::size_t& index, nlohmann::json& rest);
std::size_t reserve_count(std::size_t hint, std::size_t element_size);

template <class T>
bool read_into(Cursor& c, T& out);

template <class T, class M>
bool read_field_value(Cursor& c, T& rec, const Field<T, M>& f) {
  M& m = rec.*(f.member);
  if constexpr (IsOptional<M>::value) {
    switch (c.take_null()) {
      case NullCheck::error: return false;
      case NullCheck::null: m.reset(); return true;
      case NullCheck::not_null: break;
    }
    m.emplace();
    return read_into(c, *m);
  } else {
    return read_into(c, m);
  }
}

template <class T, class M>
constexpr Presence effective_presence(const Field<T, M>& f) {
  if (f.presence != Presence::automatic) return f.presence;
  return IsOptional<M>::value ? Presence::optional : Presence::required;
}

// `name` replaces the declared name in error texts (variant alternatives).
template <class T, class... F>
bool read_record(Cursor& c, T& out, const RecordDecl<T, F...>& d, std::string_view name = {}) {
  constexpr std::size_t n = sizeof...(F);
  if (name.empty()) name = d.name;
  std::string expected = "struct ";
  expected += name;
  Shape shape;
  if (!c.begin_record(expected, shape)) return false;
  if (shape == Shape::object) {
    std::array<bool, n> seen{};
    for (;;) {
      std::string_view key;
      bool has = false;
      if (!c.next_key(key, has)) return false;
      if (!has) break;
      std::size_t index = n;
      bool ok = true;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (static_cast<void>(index == n && (field_at<I>(d.fields).key == key ||
                         (!field_at<I>(d.fields).alias.empty() && field_at<I>(d.fields).alias == key))
              ? (index = I, true)
              : false),
         ...);
      }(std::index_sequence_for<F...>{});
      if (index == n) {
        if (!c.skip_member_value()) return false;
        continue;
      }
      if (seen[index]) {
        std::string_view first_key;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          (static_cast<void>(I == index ? (first_key = field_at<I>(d.fields).key, true) : false), ...);
        }(std::index_sequence_for<F...>{});
        return c.fail("duplicate field `" + std::string(first_key) + "`");
      }
      seen[index] = true;
      if (!c.member_value()) return false;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (static_cast<void>(I == index ? (ok = read_field_value(c, out, field_at<I>(d.fields)), true) : false), ...);
      }(std::index_sequence_for<F...>{});
      if (!ok) return false;
    }
    if (!c.end_object()) return false;
    std::string_view missing;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (static_cast<void>(missing.empty() && !seen[I] && effective_presence(field_at<I>(d.fields)) == Presence::required
            ? (missing = field_at<I>(d.fields).key, true)
            : false),
       ...);
    }(std::index_sequence_for<F...>{});
    if (!missing.empty()) return c.fail("missing field `" + std::string(missing) + "`");
    return true;
  }
  // Array form: element i holds field i.
  bool ok = true;
  bool ended = false;
  std::size_t short_at = n;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       if (!ok || short_at != n) return;
       const auto& f = field_at<I>(d.fields);
       if (!ended) {
         bool has = false;
         if (!c.next_element(has)) { ok = false; return; }
         if (has) { ok = read_field_value(c, out, f); return; }
         ended = true;
       }
       if (effective_presence(f) != Presence::defaulted) short_at = I;
     }()),
     ...);
  }(std::index_sequence_for<F...>{});
  if (!ok) return false;
  if (ended) {
    if (!c.end_array()) return false;
    if (short_at != n)
      return c.fail("invalid length " + std::to_string(short_at) + ", expected " + array_form_text(name, n));
    return true;
  }
  return c.end_record_array();
}

template <class E, std::size_t N>
bool read_enum(Cursor& c, E& out, const EnumDecl<E, N>& d) {
  std::vector<std::string_view> names;
  names.reserve(N);
  for (const auto& v : d.values) names.push_back(v.second);
  std::size_t index = 0;
  if (!read_enum_index(c, d.name, names, index)) return false;
  out = d.values[index].first;
  return true;
}

template <class T>
constexpr std::size_t record_field_count() {
  return decltype(std::remove_cvref_t<decltype(declaration<T>())>::fields)::size;
}

template <class V, std::size_t N>
bool read_tagged_variant(Cursor& c, V& out, const TaggedDecl<V, N>& d) {
  std::vector<std::string_view> names(d.names.begin(), d.names.end());
  std::size_t index = 0;
  nlohmann::json rest;
  if (!read_tagged(c, d.name, d.tag, names, index, rest)) return false;
  bool ok = false;
  std::string error;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (static_cast<void>(I == index ? ([&] {
                     using Alt = std::variant_alternative_t<I, V>;
                     const auto& alt_decl = declaration<Alt>();
                     const std::string name =
                         "variant " + std::string(d.name) + "::" + std::string(alt_decl.name);
                     constexpr std::size_t fields = record_field_count<Alt>();
                     // Positions are read first; surplus elements are reported last.
                     const bool surplus = rest.is_array() && rest.size() > fields;
                     const std::size_t given = rest.size();
                     if (surplus) rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(fields), rest.end());
                     ValueCursor inner(rest);
                     Alt alt{};
                     ok = read_record(inner, alt, alt_decl, name) && inner.finish();
                     if (ok && surplus) {
                       ok = false;
                       error = "invalid length " + std::to_string(given) + ", expected " + std::to_string(fields) +
                               (fields == 1 ? " element in sequence" : " elements in sequence");
                     } else if (ok) {
                       out = std::move(alt);
                     } else {
                       error = inner.take_error();
                     }
                   }(),
                   true)
                 : false),
     ...);
  }(std::make_index_sequence<N>{});
  if (!ok) return c.fail(std::move(error));
  return true;
}

template <class T>
bool read_into(Cursor& c, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return c.read_string(out, "a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    return c.read_bool(out);
  } else if constexpr (std::is_integral_v<T>) {
    Number n;
    constexpr std::string_view kind = integer_name<T>();
    if (!c.read_number(n, kind)) return false;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    if (!integer_from(c, n, kind, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                      static_cast<std::uint64_t>(std::numeric_limits<T>::max()), s, u))
      return false;
    out = std::is_signed_v<T> ? static_cast<T>(s) : static_cast<T>(u);
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    Number n;
    if (!c.read_number(n, std::is_same_v<T, float> ? "f32" : "f64")) return false;
    switch (n.kind) {
      case Number::Kind::unsigned_integer: out = static_cast<T>(n.u); break;
      case Number::Kind::signed_integer: out = static_cast<T>(n.i); break;
      case Number::Kind::floating: out = static_cast<T>(n.f); break;
    }
    return true;
  } else if constexpr (std::is_same_v<T, SystemTime>) {
    return read_timestamp(c, out);
  } else if constexpr (is_json_tree<T>) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
      return c.read_value(out);
    } else {
      nlohmann::json v;
      if (!c.read_value(v)) return false;
      out = T::parse(v.dump());
      return true;
    }
  } else if constexpr (IsOptional<T>::value) {
    switch (c.take_null()) {
      case NullCheck::error: return false;
      case NullCheck::null: out.reset(); return true;
      case NullCheck::not_null: break;
    }
    out.emplace();
    return read_into(c, *out);
  } else if constexpr (IsVector<T>::value) {
    std::size_t hint = 0;
    if (!c.begin_list(hint)) return false;
    out.clear();
    out.reserve(reserve_count(hint, sizeof(typename T::value_type)));
    for (;;) {
      bool has = false;
      if (!c.next_element(has)) return false;
      if (!has) break;
      typename T::value_type element{};
      if (!read_into(c, element)) return false;
      out.push_back(std::move(element));
    }
    return c.end_array();
  } else if constexpr (IsTuple<T>::value) {
    // Exactly size() elements: a short array names the tuple, a long one
    // fails after the last element like a record's array form.
    const std::string expected = tuple_text(out.size());
    std::size_t hint = 0;
    if (!c.begin_list(hint, expected)) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      bool has = false;
      if (!c.next_element(has)) return false;
      if (!has) {
        if (!c.end_array()) return false;
        return c.fail("invalid length " + std::to_string(i) + ", expected " + expected);
      }
      if (!read_into(c, out[i])) return false;
    }
    return c.end_record_array();
  } else if constexpr (HasDeclaration<T>) {
    const auto& d = declaration<T>();
    using D = std::remove_cvref_t<decltype(d)>;
    if constexpr (IsRecordDecl<D>::value) return read_record(c, out, d);
    else if constexpr (IsEnumDecl<D>::value) return read_enum(c, out, d);
    else return read_tagged_variant(c, out, d);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this type: declare it with json_declaration");
  }
}

template <class T>
void write_into(Writer& w, const T& v);

template <class T, class... F>
void write_record(Writer& w, const T& v, const RecordDecl<T, F...>& d) {
  w.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       const auto& f = field_at<I>(d.fields);
       const auto& m = v.*(f.member);
       if constexpr (IsOptional<std::remove_cvref_t<decltype(m)>>::value) {
         if (!m && f.absent == WriteAbsent::omit) return;
       }
       w.key(f.key);
       write_into(w, m);
     }()),
     ...);
  }(std::index_sequence_for<F...>{});
  w.end_object();
}

template <class T>
void write_into(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.number(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, SystemTime>) {
    w.string(format_rfc3339(v));
  } else if constexpr (is_json_tree<T>) {
    w.value(v);
  } else if constexpr (IsOptional<T>::value) {
    if (v) write_into(w, *v);
    else w.null();
  } else if constexpr (IsVector<T>::value || IsTuple<T>::value) {
    w.begin_array();
    for (const auto& e : v) write_into(w, e);
    w.end_array();
  } else if constexpr (HasDeclaration<T>) {
    const auto& d = declaration<T>();
    using D = std::remove_cvref_t<decltype(d)>;
    if constexpr (IsRecordDecl<D>::value) {
      write_record(w, v, d);
    } else if constexpr (IsEnumDecl<D>::value) {
      for (const auto& [value, name] : d.values)
        if (value == v) return w.string(name);
      w.null();
    } else {
      // Tag first, then the alternative's own members.
      std::string inner;
      Writer iw(inner);
      std::visit([&](const auto& alt) { write_into(iw, alt); }, v);
      nlohmann::ordered_json obj = nlohmann::ordered_json::object();
      obj[std::string(d.tag)] = std::string(d.names[v.index()]);
      const auto members = nlohmann::ordered_json::parse(inner);
      for (auto it = members.begin(); it != members.end(); ++it) obj[it.key()] = *it;
      w.value(obj);
    }
  } else {
    static_assert(sizeof(T) == 0, "no JSON writing for this type: declare it with json_declaration");
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Reading.

// Reads a T from text: exactly one JSON value, white space around it only.
// Errors end with " at line <line> column <column>".
template <class T>
Result<T> read(std::string_view text) {
  detail::TextCursor c(text);
  T out{};
  if (!detail::read_into(c, out) || !c.finish()) return fail(c.take_error());
  return out;
}

// Reads a T from a parsed value tree. Errors carry no position.
template <class T>
Result<T> from_value(const nlohmann::json& value) {
  detail::ValueCursor c(value);
  T out{};
  if (!detail::read_into(c, out) || !c.finish()) return fail(c.take_error());
  return out;
}

// Whether a value tree reads as a T: the reader's error, or nothing. A
// plain function pointer for tables that check a value before a body reads
// it again.
template <class T>
Result<void> check_value(const nlohmann::json& value) {
  auto read_back = from_value<T>(value);
  if (!read_back) return std::unexpected(std::move(read_back).error());
  return {};
}

// Parses text into a value tree (objects keep one member per key, the last
// of repeated keys; -0 is the float -0.0). Same syntax errors and positions
// as read(); nesting deeper than 127 levels is "recursion limit exceeded".
Result<nlohmann::json> parse(std::string_view text);

// ---------------------------------------------------------------------------
// Writing.

// Compact JSON; records list their fields in declaration order.
template <class T>
std::string write(const T& value) {
  std::string out;
  Writer w(out);
  detail::write_into(w, value);
  return out;
}

// Two-space indented JSON.
template <class T>
std::string write_pretty(const T& value) {
  std::string out;
  Writer w(out, 2);
  detail::write_into(w, value);
  return out;
}

// As a value tree (for embedding a record in an event payload or a reply).
template <class T>
nlohmann::json to_value(const T& value) {
  return nlohmann::json::parse(write(value));
}

}  // namespace ql::json

// A record's readers and compact writer compiled once, in its owner's unit,
// instead of in every unit that reads or writes it. In the header, at global
// scope after the record's declaration:
//   QL_JSON_EXTERN_RECORD(ql::cloud::RawRecording);
// and in one source file of the owner:
//   QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawRecording);
#define QL_JSON_RECORD_FUNCTIONS(EXT, T)                                         \
  EXT template ::ql::Result<T> ql::json::read<T>(std::string_view);             \
  EXT template ::ql::Result<T> ql::json::from_value<T>(const nlohmann::json&);  \
  EXT template ::ql::Result<void> ql::json::check_value<T>(const nlohmann::json&); \
  EXT template std::string ql::json::write<T>(const T&)
#define QL_JSON_EXTERN_RECORD(T) QL_JSON_RECORD_FUNCTIONS(extern, T)
#define QL_JSON_INSTANTIATE_RECORD(T) QL_JSON_RECORD_FUNCTIONS(, T)
