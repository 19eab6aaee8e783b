// Sorts parsed live-socket messages by their "type" and publishes the matching event on the bus.
// For "Results", handle_results builds a TranscriptResult from the first alternative and sends it
// through transcript_result_payload; read_transcript_result is the way back for listeners. The
// small lookup helpers answer null or none for missing and mistyped fields, so an oddly shaped
// message is skipped or sent with gaps. Nothing is remembered between messages; `stream_id` is
// what ties a result to its connection.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::deepgram"
#include "transcription/deepgram_messages.hpp"

#include "core/logger.hpp"
#include "core/text.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::transcription::TranscriptResult);

namespace ql::transcription {

// Goes through JSON text so that the payload takes exactly the written form of the record,
// including the left-out `stream_id` and the nulls.
EventBus::Payload transcript_result_payload(const TranscriptResult& result) {
  return EventBus::Payload::parse(json::write(result));
}

std::optional<TranscriptResult> read_transcript_result(const EventBus::Payload& payload) {
  try {
    // The payload is first converted to a plain nlohmann::json, which from_value reads. A refused
    // record and a JSON exception both end as nothing.
    auto read = json::from_value<TranscriptResult>(nlohmann::json(payload));
    if (!read) return std::nullopt;
    return std::move(*read);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

namespace {

// Answers null for a value that is not an object too, so lookups can be chained. The pointer
// points into `object` and is valid only while that lives unchanged; a member holding JSON null
// still gives a pointer.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Integers are accepted as well: a "start" of 1 becomes 1.0.
std::optional<double> number_member(const nlohmann::json& object, const char* key) {
  const auto* v = member(object, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const auto* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::vector<WordResult>> word_list(const nlohmann::json& alternative) {
  const auto* v = member(alternative, "words");
  if (v == nullptr || !v->is_array()) return std::nullopt;
  auto read = json::from_value<std::vector<WordResult>>(*v);
  if (!read) return std::nullopt;
  return std::move(*read);
}

void emit(EventBus& events, std::string_view name, const EventBus::Payload& payload) {
  (void)events.emit(name, payload);  // a refused event is dropped
}

void handle_results(EventBus& events, const nlohmann::json& message, std::uint64_t stream_id) {
  const auto* channel = member(message, "channel");
  const auto* alternatives = channel ? member(*channel, "alternatives") : nullptr;
  if (alternatives == nullptr || !alternatives->is_array() || alternatives->empty()) return;
  // Only the first alternative is used here, unlike deepgram_file_results, which reads them all.
  const auto& alternative = (*alternatives)[0];
  TranscriptResult result;
  result.stream_id = stream_id;
  const auto* is_final = member(message, "is_final");
  // A missing flag, or one that is not a boolean, makes the result an interim one.
  result.is_final = is_final != nullptr && is_final->is_boolean() && is_final->get<bool>();
  result.text = text_member(alternative, "transcript").value_or("");
  // Blank text produces no event, but other text is passed on untrimmed, with any spaces around
  // it.
  if (text::is_blank(result.text)) return;
  result.confidence = number_member(alternative, "confidence");
  result.words = word_list(alternative);
  if (result.words && !result.words->empty()) result.speaker = result.words->front().speaker;
  result.start = number_member(message, "start");
  result.duration = number_member(message, "duration");
  // The transcript is the user's speech: it stays out of lines above debug.
  QL_DEBUG("[Deepgram]", "EMIT deepgram-transcript: is_final={}, text='{}'", result.is_final,
           cut_at_char_boundary(result.text, 50));
  emit(events, kDeepgramTranscriptEvent, transcript_result_payload(result));
}

}  // namespace

void handle_deepgram_message(EventBus& events, const nlohmann::json& message, std::uint64_t stream_id) {
  // A message that is not an object or has no text "type" gets "" here and ends in the last
  // branch, with a debug line and no event.
  const std::string type = text_member(message, "type").value_or("");
  if (type == "Results") {
    handle_results(events, message, stream_id);
  } else if (type == "UtteranceEnd") {
    QL_DEBUG("[Deepgram]", "Utterance ended");
    emit(events, kDeepgramUtteranceEndEvent, nullptr);
  } else if (type == "SpeechStarted") {
    QL_DEBUG("[Deepgram]", "Speech started");
    emit(events, kDeepgramSpeechStartedEvent, nullptr);
  } else if (type == "Metadata") {
    QL_DEBUG("[Deepgram]", "Received metadata: {}", message.dump());
    emit(events, kDeepgramMetadataEvent, EventBus::Payload(message));
  } else if (type == "Error") {
    const std::string text = text_member(message, "message").value_or("Unknown error");
    QL_ERROR("[Deepgram]", "Error: {}", text);
    // The payload is the bare message text, not an object.
    emit(events, kDeepgramErrorEvent, text);
  } else {
    QL_DEBUG("[Deepgram]", "Unknown message type: {}", type);
  }
}

}  // namespace ql::transcription
