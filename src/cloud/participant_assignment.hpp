#pragma once
// The request of assign_quillory_participant: a workspace person tied to a
// recording as an attendee, as the person behind a transcript speaker, or as
// the person behind a screen name. The assignment is chosen by its "kind":
//   {"kind": "assignSpeaker", "recordingId": "r", "speaker": 2, "personId": "p"}
// or, by position, ["assignSpeaker", "r", 2, "p"].

#include <cstdint>
#include <string>
#include <variant>

#include "cloud/workspace_context.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

struct AddAttendee {
  std::string recording_id;
  std::string person_id;
  bool operator==(const AddAttendee&) const = default;
};
inline auto json_declaration(std::type_identity<AddAttendee>) {
  using namespace ql::json::decl;
  return record<AddAttendee>("AddAttendee", field("recordingId", &AddAttendee::recording_id),
                             field("personId", &AddAttendee::person_id));
}

struct AssignSpeaker {
  std::string recording_id;
  std::int16_t speaker = 0;  // the transcript's speaker number
  std::string person_id;
  bool operator==(const AssignSpeaker&) const = default;
};
inline auto json_declaration(std::type_identity<AssignSpeaker>) {
  using namespace ql::json::decl;
  return record<AssignSpeaker>("AssignSpeaker", field("recordingId", &AssignSpeaker::recording_id),
                               field("speaker", &AssignSpeaker::speaker),
                               field("personId", &AssignSpeaker::person_id));
}

struct AssignScreenName {
  std::string screen_name_id;
  std::string person_id;
  bool operator==(const AssignScreenName&) const = default;
};
inline auto json_declaration(std::type_identity<AssignScreenName>) {
  using namespace ql::json::decl;
  return record<AssignScreenName>("AssignScreenName", field("screenNameId", &AssignScreenName::screen_name_id),
                                  field("personId", &AssignScreenName::person_id));
}

// Found by argument-dependent lookup through the alternatives' namespace.
using CloudParticipantAssignment = std::variant<AddAttendee, AssignSpeaker, AssignScreenName>;
inline auto json_declaration(std::type_identity<CloudParticipantAssignment>) {
  return ql::json::decl::tagged<CloudParticipantAssignment>("CloudParticipantAssignment", "kind",
                                                            {"addAttendee", "assignSpeaker", "assignScreenName"});
}

struct AssignCloudParticipantRequest {
  CloudWorkspaceContext context;
  CloudParticipantAssignment assignment;
  bool operator==(const AssignCloudParticipantRequest&) const = default;
};
inline auto json_declaration(std::type_identity<AssignCloudParticipantRequest>) {
  using namespace ql::json::decl;
  return record<AssignCloudParticipantRequest>("AssignCloudParticipantRequest",
                                               field("context", &AssignCloudParticipantRequest::context),
                                               field("assignment", &AssignCloudParticipantRequest::assignment));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_READERS(ql::cloud::CloudParticipantAssignment);
QL_JSON_EXTERN_READERS(ql::cloud::AssignCloudParticipantRequest);
