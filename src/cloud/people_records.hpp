#pragma once
// The people picker reply and the small records that many workspace replies
// embed: a row reduced to its id, a row count, a company.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

// A row of which only the id was selected.
struct RawIdOnly {
  nlohmann::json id;
  bool operator==(const RawIdOnly&) const = default;
};
inline auto json_declaration(std::type_identity<RawIdOnly>) {
  using namespace json::decl;
  return record<RawIdOnly>("RawIdOnly", field("id", &RawIdOnly::id));
}

// A row count: a non-negative integer ("u64" in every error).
struct RawCount {
  std::uint64_t count = 0;
  bool operator==(const RawCount&) const = default;
};
inline auto json_declaration(std::type_identity<RawCount>) {
  using namespace json::decl;
  return record<RawCount>("RawCount", field("count", &RawCount::count));
}

// The aggregate part of an aggregate selection; a null or missing
// `aggregate` gives no count.
struct RawAggregate {
  std::optional<RawCount> aggregate;
  bool operator==(const RawAggregate&) const = default;
};
inline auto json_declaration(std::type_identity<RawAggregate>) {
  using namespace json::decl;
  return record<RawAggregate>("RawAggregate", field("aggregate", &RawAggregate::aggregate));
}

struct RawCompany {
  nlohmann::json id;
  std::string name;
  std::optional<std::string> photo_url;
  std::optional<std::string> domain;
  bool operator==(const RawCompany&) const = default;
};
inline auto json_declaration(std::type_identity<RawCompany>) {
  using namespace json::decl;
  using R = RawCompany;
  return record<R>("RawCompany", field("id", &R::id), field("name", &R::name), field("photo_url", &R::photo_url),
                   field("domain", &R::domain));
}

struct RawPickerPersona {
  nlohmann::json id;
  std::string name;
  std::optional<std::string> icon;
  bool operator==(const RawPickerPersona&) const = default;
};
inline auto json_declaration(std::type_identity<RawPickerPersona>) {
  using namespace json::decl;
  using R = RawPickerPersona;
  return record<R>("RawPickerPersona", field("id", &R::id), field("name", &R::name), field("icon", &R::icon));
}

// One person row of the picker. `company_id` and `interaction_id` are any
// JSON value, none when null or missing.
struct RawPickerPerson {
  nlohmann::json id;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> email;
  std::optional<std::string> avatar_url;
  std::optional<nlohmann::json> company_id;
  std::optional<RawCompany> company;
  std::optional<RawIdOnly> user;
  std::optional<RawPickerPersona> persona;
  std::optional<nlohmann::json> interaction_id;
  std::optional<std::string> created_at;
  bool operator==(const RawPickerPerson&) const = default;
};
inline auto json_declaration(std::type_identity<RawPickerPerson>) {
  using namespace json::decl;
  using R = RawPickerPerson;
  return record<R>("RawPickerPerson", field("id", &R::id), field("first_name", &R::first_name),
                   field("last_name", &R::last_name), field("email", &R::email), field("avatar_url", &R::avatar_url),
                   field("company_id", &R::company_id), field("company", &R::company), field("user", &R::user),
                   field("persona", &R::persona), field("interaction_id", &R::interaction_id),
                   field("created_at", &R::created_at));
}

// The `data` of the people picker query: one page and the total count.
struct PeoplePickerGraphQlResponse {
  std::vector<RawPickerPerson> person;
  RawAggregate person_aggregate;
  bool operator==(const PeoplePickerGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<PeoplePickerGraphQlResponse>) {
  using namespace json::decl;
  using R = PeoplePickerGraphQlResponse;
  return record<R>("PeoplePickerGraphQlResponse", field("person", &R::person),
                   field("person_aggregate", &R::person_aggregate));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::PeoplePickerGraphQlResponse);
