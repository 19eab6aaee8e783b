#pragma once
// The messages of a Deepgram live socket and what they become: the
// front-end events "deepgram-transcript", "deepgram-utterance-end",
// "deepgram-speech-started", "deepgram-metadata" and "deepgram-error".
// "deepgram-transcript" carries a TranscriptResult; the cloud's live
// stream publishes its results on the same event, and every live loop reads
// them back from it (live_transcript_forwarding.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_bus.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "transcription/dictation_transcript_listener.hpp"
#include "transcription/transcript_records.hpp"

namespace ql::transcription {

// "deepgram-transcript" is kDeepgramTranscriptEvent (dictation_transcript_listener.hpp).
inline constexpr std::string_view kDeepgramMetadataEvent = "deepgram-metadata";
inline constexpr std::string_view kDeepgramUtteranceEndEvent = "deepgram-utterance-end";
inline constexpr std::string_view kDeepgramSpeechStartedEvent = "deepgram-speech-started";
inline constexpr std::string_view kDeepgramErrorEvent = "deepgram-error";
inline constexpr std::string_view kDeepgramWarningEvent = "deepgram-warning";
inline constexpr std::string_view kDeepgramClosedEvent = "deepgram-closed";

// One transcript result. Written with its keys in this order; an absent
// `stream_id` leaves its key out, any other absent value (and a float that
// is not finite) is written as null. Read back with `type`, `is_final` and
// `text` required and the rest optional (missing or null).
struct TranscriptResult {
  std::optional<std::uint64_t> stream_id;
  std::string type = "transcript";
  bool is_final = false;
  std::string text;
  std::optional<double> confidence;
  std::optional<std::vector<WordResult>> words;
  std::optional<std::uint32_t> speaker;
  std::optional<double> start;     // seconds
  std::optional<double> duration;  // seconds
  bool operator==(const TranscriptResult&) const = default;
};
inline auto json_declaration(std::type_identity<TranscriptResult>) {
  using namespace json::decl;
  return record<TranscriptResult>(
      "TranscriptResult", field("stream_id", &TranscriptResult::stream_id, omit_when_none),
      field("type", &TranscriptResult::type), field("is_final", &TranscriptResult::is_final),
      field("text", &TranscriptResult::text), field("confidence", &TranscriptResult::confidence),
      field("words", &TranscriptResult::words), field("speaker", &TranscriptResult::speaker),
      field("start", &TranscriptResult::start), field("duration", &TranscriptResult::duration));
}

// The event payload of a result, keys in declaration order.
EventBus::Payload transcript_result_payload(const TranscriptResult& result);
// Reads an event payload back; nothing when it is not a TranscriptResult.
std::optional<TranscriptResult> read_transcript_result(const EventBus::Payload& payload);

// Acts on one parsed service message of the connection `stream_id`: emits
// at most one event and writes at most one log line. "Results" with a
// transcript that is not blank gives "deepgram-transcript"; "UtteranceEnd",
// "SpeechStarted", "Metadata" and "Error" give their events; anything else
// only a debug line.
void handle_deepgram_message(EventBus& events, const nlohmann::json& message, std::uint64_t stream_id);

// At most `max_bytes` of `text`, cut back to a UTF-8 character boundary.
using text::cut_at_char_boundary;

}  // namespace ql::transcription

QL_JSON_EXTERN_RECORD(ql::transcription::TranscriptResult);
