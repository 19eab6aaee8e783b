/*
 * Turns raw workspace rows into the records the front end reads. raw_attendee_to_participant is
 * the outermost step: it hands a nested person to raw_person_to_person, which hands a nested
 * company to raw_company_to_company. Rows are taken by value, so their texts can be moved out
 * instead of copied.
 */
#include "cloud/participant.hpp"

#include <utility>

namespace ql::cloud {

CloudCompany raw_company_to_company(RawCompany company) {
  return CloudCompany{cloud_id_text(company.id), std::move(company.name), std::move(company.photo_url),
                      std::move(company.domain)};
}

CloudPerson raw_person_to_person(RawPerson person) {
  CloudPerson out;
  out.id = cloud_id_text(person.id);
  out.firstName = std::move(person.first_name);
  out.lastName = std::move(person.last_name);
  out.email = std::move(person.email);
  out.avatarUrl = std::move(person.avatar_url);
  // Without a user row userId stays none, which differs from an empty id text.
  if (person.user) out.userId = cloud_id_text(person.user->id);
  if (person.company) out.company = raw_company_to_company(std::move(*person.company));
  return out;
}

CloudRecordingParticipant raw_attendee_to_participant(RawAttendee attendee) {
  CloudRecordingParticipant out;
  out.id = cloud_id_text(attendee.id);
  out.speaker = attendee.speaker;
  out.assignmentType = std::move(attendee.identity_assignment_type);
  out.assignmentStrategy = std::move(attendee.identity_assignment_strategy);
  if (attendee.person) out.person = raw_person_to_person(std::move(*attendee.person));
  if (attendee.screen_name) {
    RawScreenName& screen = *attendee.screen_name;
    // Starts without an id; the checks below fill it in, and the name and platform are kept either
    // way.
    CloudScreenName name{std::nullopt, std::move(screen.name), std::move(screen.platform)};
    // An id that is null or renders as nothing counts as no id.
    if (screen.id && !screen.id->is_null()) {
      std::string text = cloud_id_text(*screen.id);
      if (!text.empty()) name.id = std::move(text);
    }
    out.screenName = std::move(name);
  }
  return out;
}

}  // namespace ql::cloud
