#pragma once
// The front end's records of a recording's attendee, person, screen name and
// company, and the conversions from the workspace rows. Shared by the
// recording card and the participant assignment reply.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/cloud_id.hpp"
#include "cloud/people_records.hpp"
#include "cloud/recording_records.hpp"
#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

struct CloudCompany {
  std::string id;
  std::string name;
  std::optional<std::string> photoUrl;
  std::optional<std::string> domain;
  bool operator==(const CloudCompany&) const = default;
};
inline auto json_declaration(std::type_identity<CloudCompany>) {
  using namespace json::decl;
  using R = CloudCompany;
  return record<R>("CloudCompany", field("id", &R::id), field("name", &R::name), field("photoUrl", &R::photoUrl),
                   field("domain", &R::domain));
}

struct CloudPerson {
  std::string id;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> email;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> userId;
  std::optional<CloudCompany> company;
  bool operator==(const CloudPerson&) const = default;
};
inline auto json_declaration(std::type_identity<CloudPerson>) {
  using namespace json::decl;
  using R = CloudPerson;
  return record<R>("CloudPerson", field("id", &R::id), field("firstName", &R::firstName),
                   field("lastName", &R::lastName), field("email", &R::email), field("avatarUrl", &R::avatarUrl),
                   field("userId", &R::userId), field("company", &R::company));
}

struct CloudScreenName {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> platform;
  bool operator==(const CloudScreenName&) const = default;
};
inline auto json_declaration(std::type_identity<CloudScreenName>) {
  using namespace json::decl;
  using R = CloudScreenName;
  return record<R>("CloudScreenName", field("id", &R::id), field("name", &R::name),
                   field("platform", &R::platform));
}

struct CloudRecordingParticipant {
  std::string id;
  std::optional<std::int32_t> speaker;
  std::optional<std::string> assignmentType;
  std::optional<std::string> assignmentStrategy;
  std::optional<CloudPerson> person;
  std::optional<CloudScreenName> screenName;
  bool operator==(const CloudRecordingParticipant&) const = default;
};
inline auto json_declaration(std::type_identity<CloudRecordingParticipant>) {
  using namespace json::decl;
  using R = CloudRecordingParticipant;
  return record<R>("CloudRecordingParticipant", field("id", &R::id), field("speaker", &R::speaker),
                   field("assignmentType", &R::assignmentType), field("assignmentStrategy", &R::assignmentStrategy),
                   field("person", &R::person), field("screenName", &R::screenName));
}
// The attendee record under the name the assignment commands use.
using CloudParticipant = CloudRecordingParticipant;

// {id text, name, photo_url, domain}; cannot fail.
CloudCompany raw_company_to_company(RawCompany company);
// Ids through cloud_id_text, texts copied untrimmed, userId from the
// person's user when there is one.
CloudPerson raw_person_to_person(RawPerson person);
// The screen name keeps its id only when present, not null and giving a
// non-empty text.
CloudRecordingParticipant raw_attendee_to_participant(RawAttendee attendee);

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::CloudRecordingParticipant);
