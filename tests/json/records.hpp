/*
 * Declares small record and enumeration types whose fields cover the codec's value kinds and
 * presence rules. Each type is paired with a json_declaration overload that lists its JSON names
 * in order, and the overload is chosen by a std::type_identity tag. The decode and
 * command-argument tests compare exact error texts, so a type name, field name or field order
 * changed here changes what they expect.
 */
#pragma once
// Records used by the codec tests: the product's transcript and word
// records plus a few small shapes that exercise each kind and presence rule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "transcription/transcript_records.hpp"

namespace ql::json::test {

// The product's transcript and word records.
using ql::transcription::RawTranscriptEntry;
using ql::transcription::RawTranscriptResponse;
using ql::transcription::WordResult;

struct RawIdOnly {
  // A raw JSON value accepts a number, string, object or null unchanged, so the record can fail
  // only on a missing key or a wrong outer shape.
  nlohmann::json id;
};
inline auto json_declaration(std::type_identity<RawIdOnly>) {
  return decl::record<RawIdOnly>("RawIdOnly", decl::field("id", &RawIdOnly::id));
}

struct RawFolder {
  nlohmann::json id;
  std::optional<std::string> name;
};
inline auto json_declaration(std::type_identity<RawFolder>) {
  using namespace decl;
  // Both fields are declared alike; the member type decides what absence means. A missing id is an
  // error, while the std::optional name may be left out or null.
  return record<RawFolder>("RawFolder", field("id", &RawFolder::id), field("name", &RawFolder::name));
}

// Declared with last_name first: the value tree still meets first_name first.
struct RawPersonName {
  std::string last_name;
  std::string first_name;
};
inline auto json_declaration(std::type_identity<RawPersonName>) {
  using namespace decl;
  // This order sets the array form, where element 0 is last_name, and decides which missing field
  // is reported first.
  return record<RawPersonName>("RawPersonName", field("last_name", &RawPersonName::last_name),
                               field("first_name", &RawPersonName::first_name));
}

// Form, Pair and Single have three, two and one names because the unknown-variant message is
// worded differently for each of those sizes.
enum class Form { utterance, monologue, both };
inline auto json_declaration(std::type_identity<Form>) {
  return decl::enumeration<Form>("Form", {{Form::utterance, "utterance"}, {Form::monologue, "monologue"},
                                          {Form::both, "both"}});
}
enum class Pair { left, right };
inline auto json_declaration(std::type_identity<Pair>) {
  return decl::enumeration<Pair>("Pair", {{Pair::left, "left"}, {Pair::right, "right"}});
}
enum class Single { only };
inline auto json_declaration(std::type_identity<Single>) {
  return decl::enumeration<Single>("Single", {{Single::only, "only"}});
}

// Every kind once, all without a required field.
struct Kinds {
  std::optional<std::string> text;
  std::optional<std::int64_t> i64;
  std::optional<std::int32_t> i32;
  std::optional<std::uint32_t> u32;
  std::optional<std::uint64_t> u64;
  std::optional<double> f64;
  std::optional<bool> flag;
  std::vector<std::string> items;
  std::optional<RawFolder> folder;
  std::optional<Form> form;
  std::optional<Pair> pair;
  std::optional<Single> single;
  // Here null reads as an empty optional, in contrast to Strict::raw, which holds the null itself.
  std::optional<nlohmann::json> value;
  // These initial values are what an absent key leaves behind, so `{}` reads as archived false and
  // mode "audio".
  bool archived = false;
  std::string mode = "audio";
};
inline auto json_declaration(std::type_identity<Kinds>) {
  using namespace decl;
  // The std::optional members need no marker to be absent. items, archived and mode are plain
  // types and would be required without `defaulted`; even with it, an explicit null is refused.
  return record<Kinds>("Kinds", field("text", &Kinds::text), field("i64", &Kinds::i64), field("i32", &Kinds::i32),
                       field("u32", &Kinds::u32), field("u64", &Kinds::u64), field("f64", &Kinds::f64),
                       field("flag", &Kinds::flag), field("items", &Kinds::items, defaulted),
                       field("folder", &Kinds::folder), field("form", &Kinds::form), field("pair", &Kinds::pair),
                       field("single", &Kinds::single), field("value", &Kinds::value),
                       field("archived", &Kinds::archived, defaulted), field("mode", &Kinds::mode, defaulted));
}

// Required members of each scalar kind.
struct Strict {
  // None of these members is optional or marked `defaulted`, so the initial values serve only a
  // Strict built in code and do not stand in for a missing key.
  std::int64_t count = 0;
  std::string name;
  bool enabled = false;
  std::vector<std::int64_t> ids;
  nlohmann::json raw;
};
inline auto json_declaration(std::type_identity<Strict>) {
  using namespace decl;
  return record<Strict>("Strict", field("count", &Strict::count), field("name", &Strict::name),
                        field("enabled", &Strict::enabled), field("ids", &Strict::ids), field("raw", &Strict::raw));
}

}  // namespace ql::json::test
