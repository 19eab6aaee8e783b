#pragma once
// Picks one dictation stream's recognition results out of the shared
// "deepgram-transcript" event, on which several streams publish at once,
// and hands them to the dictation's transcript accumulator.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/event_bus.hpp"

namespace ql::transcription {

inline constexpr std::string_view kDeepgramTranscriptEvent = "deepgram-transcript";

// The fields of a transcript result the listener uses.
struct DictationTranscriptUpdate {
  std::optional<std::uint64_t> stream_id;
  bool is_final = false;
  std::string text;
  bool operator==(const DictationTranscriptUpdate&) const = default;
};

// Reads a transcript result payload: an object with "type" (text),
// "is_final" (boolean) and "text" (text) required; "stream_id" an unsigned
// integer or null; and, when present and not null, "confidence", "start",
// "duration" numbers, "speaker" an integer and "words" a list of word
// objects. Anything else is not a transcript result: nothing.
std::optional<DictationTranscriptUpdate> read_dictation_transcript_update(const nlohmann::json& payload);
// As above from the payload's JSON text; text after the value other than
// white space makes it unreadable.
std::optional<DictationTranscriptUpdate> read_dictation_transcript_update(std::string_view payload_text);

// Receives (is_final, text) of each accepted result, in event order: the
// dictation transcript accumulator's update.
using DictationPartialSink = std::function<void(bool is_final, const std::string& text)>;

// Handles one event payload: unreadable payloads and results of other
// streams (or of no stream) are ignored without a log line.
void handle_dictation_transcript_event(const nlohmann::json& payload, std::uint64_t stream_id,
                                       const DictationPartialSink& sink);
void handle_dictation_transcript_event(std::string_view payload_text, std::uint64_t stream_id,
                                       const DictationPartialSink& sink);

// Registers the listener for `stream_id` on `bus`; the caller keeps the id
// and unlistens when its dictation ends. The sink runs on whatever thread
// emits the event.
EventBus::ListenerId listen_for_dictation_transcripts(EventBus& bus, std::uint64_t stream_id,
                                                      DictationPartialSink sink);

}  // namespace ql::transcription
