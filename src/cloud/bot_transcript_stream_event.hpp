#pragma once
// One event of the hosted bot's live transcript stream: one revision of one
// transcript utterance, read straight from the event's data text (a
// repeated member is refused, only white space may follow).

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace ql::cloud {

// The array form may stop before position 2 or between positions 5 and 9,
// but "isFinal" at position 9 is required, so short arrays fail there.
// Alike the line the capture owner pushes
// (capture_coordination::CaptureTranscriptPushEvent) but a record of its
// own: "revision" is required here, the recording and the claim come along,
// and each has its own array form and error texts.
struct BotTranscriptStreamEvent {
  std::optional<std::string> recording_id;
  std::optional<std::string> claim_id;
  std::string utterance_key;
  std::uint64_t revision = 0;
  std::string text;
  std::optional<std::string> speaker_name;
  std::optional<std::string> speaker_email;
  std::optional<double> start_seconds;
  std::optional<double> end_seconds;
  bool is_final = false;
  bool operator==(const BotTranscriptStreamEvent&) const = default;
};
inline auto json_declaration(std::type_identity<BotTranscriptStreamEvent>) {
  using namespace ql::json::decl;
  using E = BotTranscriptStreamEvent;
  return record<E>("BotTranscriptStreamEvent", field("recordingId", &E::recording_id, defaulted),
                   field("claimId", &E::claim_id, defaulted), field("utteranceKey", &E::utterance_key),
                   field("revision", &E::revision), field("text", &E::text),
                   field("speakerName", &E::speaker_name, defaulted),
                   field("speakerEmail", &E::speaker_email, defaulted),
                   field("startSeconds", &E::start_seconds, defaulted),
                   field("endSeconds", &E::end_seconds, defaulted), field("isFinal", &E::is_final));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::BotTranscriptStreamEvent);
