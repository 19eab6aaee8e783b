/*
 * Checks a transcript event's JSON, given as a parsed value or as text, reduces it to the few
 * fields dictation needs and calls the sink when the stream id matches. Both forms meet in one
 * reader and one delivery step, so they follow the same rules. Payloads that fail a check are
 * dropped without a call or an error.
 */
#include "transcription/dictation_transcript_listener.hpp"

#include "core/nlohmann.hpp"
#include "json/outside.hpp"

namespace ql::transcription {

namespace {

using nlohmann::json;

bool is_non_negative_integer(const json& v) {
  // A JSON value built from a signed C++ integer is stored as signed even when positive, so both
  // storage kinds have to be accepted.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// A present, non-null member must satisfy `ok`.
template <class Pred>
bool optional_member_ok(const json& obj, const char* key, Pred ok) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() || ok(*it);
}

// Only "word" is required, and unlike the optional members it may not be null.
bool is_word_result(const json& w) {
  if (!w.is_object()) return false;
  auto word = w.find("word");
  if (word == w.end() || !word->is_string()) return false;
  auto number = [](const json& v) { return v.is_number(); };
  return optional_member_ok(w, "punctuated_word", [](const json& v) { return v.is_string(); }) &&
         optional_member_ok(w, "start", number) && optional_member_ok(w, "end", number) &&
         optional_member_ok(w, "confidence", number) &&
         optional_member_ok(w, "speaker", [](const json& v) { return v.is_number_integer(); });
}

}  // namespace

// All or nothing: members that are never copied into the update are still checked, so a
// "confidence" sent as the text "0.9" rejects the whole payload. "type" must be a string, but its
// value is not compared.
std::optional<DictationTranscriptUpdate> read_dictation_transcript_update(const json& payload) {
  if (!payload.is_object()) return std::nullopt;
  auto type = payload.find("type");
  auto is_final = payload.find("is_final");
  auto text = payload.find("text");
  if (type == payload.end() || !type->is_string()) return std::nullopt;
  if (is_final == payload.end() || !is_final->is_boolean()) return std::nullopt;
  if (text == payload.end() || !text->is_string()) return std::nullopt;

  auto number = [](const json& v) { return v.is_number(); };
  if (!optional_member_ok(payload, "stream_id", is_non_negative_integer) ||
      !optional_member_ok(payload, "confidence", number) || !optional_member_ok(payload, "start", number) ||
      !optional_member_ok(payload, "duration", number) ||
      !optional_member_ok(payload, "speaker", [](const json& v) { return v.is_number_integer(); }))
    return std::nullopt;
  if (!optional_member_ok(payload, "words", [](const json& v) {
        if (!v.is_array()) return false;
        // One malformed word refuses the payload; an empty array passes.
        for (const auto& w : v)
          if (!is_word_result(w)) return false;
        return true;
      }))
    return std::nullopt;

  DictationTranscriptUpdate update;
  auto sid = payload.find("stream_id");
  // The check above has ruled out negative and fractional ids, so this conversion cannot wrap or
  // throw. A missing or null id leaves the field at its default.
  if (sid != payload.end() && !sid->is_null()) update.stream_id = sid->get<std::uint64_t>();
  update.is_final = is_final->get<bool>();
  update.text = text->get<std::string>();
  return update;
}

std::optional<DictationTranscriptUpdate> read_dictation_transcript_update(std::string_view payload_text) {
  // Strict parse: trailing text other than white space fails, no exceptions.
  auto value = ql::json::parse_outside(payload_text);
  if (!value) return std::nullopt;
  return read_dictation_transcript_update(*value);
}

namespace {
void deliver(const std::optional<DictationTranscriptUpdate>& update, std::uint64_t stream_id,
             const DictationPartialSink& sink) {
  // Events of other streams arrive on the same bus event, so a differing id is normal and is
  // passed over silently.
  if (!update || update->stream_id != stream_id) return;
  sink(update->is_final, update->text);
}
}  // namespace

void handle_dictation_transcript_event(const json& payload, std::uint64_t stream_id,
                                       const DictationPartialSink& sink) {
  deliver(read_dictation_transcript_update(payload), stream_id, sink);
}

void handle_dictation_transcript_event(std::string_view payload_text, std::uint64_t stream_id,
                                       const DictationPartialSink& sink) {
  deliver(read_dictation_transcript_update(payload_text), stream_id, sink);
}

EventBus::ListenerId listen_for_dictation_transcripts(EventBus& bus, std::uint64_t stream_id,
                                                      DictationPartialSink sink) {
  // The listener owns the sink and a copy of the stream id, so neither depends on the caller's
  // variables. Whatever the sink itself refers to must live as long as the listener stays
  // registered; the returned id identifies that registration.
  return bus.listen(std::string(kDeepgramTranscriptEvent),
                    [stream_id, sink = std::move(sink)](const std::string&, const json& payload) {
                      handle_dictation_transcript_event(payload, stream_id, sink);
                    });
}

}  // namespace ql::transcription
