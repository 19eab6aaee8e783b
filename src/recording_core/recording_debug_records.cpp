/*
 * Builds the JSON records that explain why a snippet started and why a recording ended. The end
 * record is built first, then merged into the row's stored payload, and may later be marked in
 * place when audio turns out to be lost. Both of those steps read the stored text through one
 * tolerant parser, so old or malformed text neither throws nor disappears. The functions keep no
 * state and return new values, leaving storage to the caller.
 */
#include "recording_core/recording_debug_records.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/text.hpp"

namespace ql::recording_core {

namespace {

// Matching is exact; an unknown or empty origin gets the general label, so the sentence always has
// a subject.
std::string_view origin_label(std::string_view origin) {
  if (origin == "notchbar") return "Notch Bar";
  if (origin == "dictation-hotkey") return "Dictation Hotkey";
  if (origin == "dictation-bar") return "Dictation Bar";
  return "snippet trigger";
}

// "hotkey:push_to-talk" -> "Hotkey Push To Talk"
std::string humanize_trigger_context(std::string_view context) {
  std::vector<std::string> pieces;
  std::string current;
  // Empty pieces are skipped, so leading, trailing or doubled separators add no extra spaces:
  // "a::b" gives "A B".
  auto flush = [&] {
    if (!current.empty()) pieces.push_back(std::move(current));
    // A moved-from string has an unspecified value, so it is cleared before it collects the next
    // piece.
    current.clear();
  };
  for (char c : context) {
    if (c == ':' || c == '_' || c == '-') {
      flush();
    } else {
      current += c;
    }
  }
  // The last piece has no separator after it and would be lost without this call.
  flush();
  std::string out;
  for (auto& piece : pieces) {
    // piece[0] exists because empty pieces were never stored. Only a first letter from a to z
    // changes; other bytes, UTF-8 included, pass through as they are.
    if (piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// An absent value becomes an explicit null, so the key is still present in the record.
nlohmann::json optional_text(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

constexpr std::string_view kAutoMeeting = "auto-meeting";

// The stored debug payload as an object: a stored text that is not a JSON
// object is kept as a string under "legacyDebugPayload" unless it is blank.
nlohmann::json debug_payload_object(std::optional<std::string_view> stored) {
  nlohmann::json out = nlohmann::json::object();
  if (!stored) return out;
  // With exceptions off, a parse error yields a discarded value, which is not an object and so
  // takes the same path as valid JSON of another kind, such as "[1,2]".
  auto parsed = nlohmann::json::parse(*stored, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) return parsed;
  if (!ql::text::is_blank(*stored)) out["legacyDebugPayload"] = std::string(*stored);
  return out;
}

void mark_audio_lost(nlohmann::json& record, const audio::AudioPipelineDrops& lost) {
  record["captureComplete"] = false;
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array.
  record["droppedAudioBlocks"] = {
      {"mic", lost.mic_samples}, {"speaker", lost.speaker_samples}, {"mixedOutput", lost.mixed_output}};
}

}  // namespace

std::string snippet_trigger_reason(std::string_view origin, std::optional<std::string_view> trigger_context,
                                   std::optional<std::string_view> source_app) {
  std::string via;
  if (trigger_context) {
    // A context made only of separators, such as ":-", humanizes to nothing, and the " via " part
    // is then left out too.
    if (auto text = humanize_trigger_context(*trigger_context); !text.empty()) via = " via " + text;
  }
  std::string focused;
  if (source_app && !ql::text::is_blank(*source_app)) focused = fmt::format(" while focused on {}", *source_app);
  // Origin "notchbar", context "hotkey:push_to-talk" and app "Editor" give "Snippet session
  // started from Notch Bar via Hotkey Push To Talk while focused on Editor."
  return fmt::format("Snippet session started from {}{}{}.", origin_label(origin), via, focused);
}

std::optional<std::string> build_snippet_trigger_debug(const SnippetTriggerInput& in) {
  // Only an absent origin stops here; an empty string still produces a record.
  if (!in.origin) return std::nullopt;
  auto opt_view = [](const std::optional<std::string>& v) -> std::optional<std::string_view> {
    if (v) return std::string_view(*v);
    return std::nullopt;
  };
  nlohmann::json record = {
      {"debugKind", "snippet-trigger"},
      {"recordedAt", in.recorded_at},
      {"origin", *in.origin},
      {"triggerContext", optional_text(in.trigger_context)},
      {"sessionKind", "snippet"},
      {"sourceApp", optional_text(in.source_app)},
      {"dictationTone", optional_text(in.dictation_tone)},
      {"parentRecordingId", nullptr},
      {"captureSystemAudio", in.capture_system_audio},
      {"micMuted", in.mic_muted},
      {"speakerMuted", in.speaker_muted},
      {"reason", snippet_trigger_reason(*in.origin, opt_view(in.trigger_context), opt_view(in.source_app))},
  };
  // dump() throws by default on strings that are not valid UTF-8, so the input texts must be.
  return record.dump();
}

nlohmann::json build_recording_end_payload(const RecordingEndInput& in) {
  const bool auto_meeting = in.stop_source && *in.stop_source == kAutoMeeting;
  nlohmann::json detector = nullptr;
  if (auto_meeting && in.detector_decision && in.detector_decision->is_object()) {
    const auto& d = *in.detector_decision;
    const auto event_type = d.find("eventType");
    const auto recording_id = d.find("recordingId");
    // The decision is attached only if it is an auto-stop for this very recording; one left from
    // another meeting would give a false reason. The end() tests come first because a missing key
    // must not be dereferenced.
    if (event_type != d.end() && event_type->is_string() && *event_type == "auto-stop" && recording_id != d.end() &&
        recording_id->is_string() && *recording_id == in.recording_id) {
      detector = d;
    }
  }

  std::string reason;
  if (!in.stop_source) {
    reason = "Recording stopped, but the caller did not provide a reason.";
  } else if (*in.stop_source == "manual") {
    reason = "Recording stopped because you pressed Stop.";
  } else if (auto_meeting) {
    // The detector's own wording is used only when its decision passed the checks above and
    // "reason" is a string; otherwise the general sentence below stands in.
    const auto detector_reason = detector.is_object() ? detector.find("reason") : detector.end();
    if (detector.is_object() && detector_reason != detector.end() && detector_reason->is_string()) {
      reason = detector_reason->get<std::string>();
    } else {
      reason = "The meeting detector requested an automatic stop, but its detailed decision was not available.";
    }
  } else if (*in.stop_source == "audio-capture-failed") {
    reason =
        "Recording stopped because audio capture could not recover. Audio captured before the interruption is "
        "being saved.";
  } else {
    // An unlisted source is quoted as given: "tray" yields "Recording stopped by tray."
    reason = fmt::format("Recording stopped by {}.", *in.stop_source);
  }

  // "eventType" follows the stop source alone, so an automatic stop without a matching decision is
  // still "auto-stop", with "detector" null.
  nlohmann::json record{
      {"eventType", auto_meeting ? "auto-stop" : "stop"},
      {"triggerStage", "stop-requested"},
      {"recordedAt", in.recorded_at},
      {"recordingId", in.recording_id},
      {"origin", optional_text(in.stop_source)},
      {"reason", reason},
      {"meetingDetected", in.meeting_detected},
      {"autoStopEnabled", in.auto_stop_enabled},
      {"detector", detector},
  };
  if (const auto& lost = in.audio_lost; lost && lost->saved_audio_lost()) mark_audio_lost(record, *lost);
  return record;
}

nlohmann::json mark_recording_end_audio_lost(std::optional<std::string_view> stored, const audio::AudioPipelineDrops& lost) {
  nlohmann::json out = debug_payload_object(stored);
  // operator[] adds a null entry when the key is missing, which the next line turns into an
  // object. An existing record keeps its other fields, such as "reason".
  nlohmann::json& record = out["recordingEnd"];
  if (!record.is_object()) record = nlohmann::json::object();
  mark_audio_lost(record, lost);
  return out;
}

nlohmann::json merge_recording_end_into_debug_payload(std::optional<std::string_view> stored,
                                                      const nlohmann::json& record) {
  nlohmann::json out = debug_payload_object(stored);
  // Replaces the whole earlier record, including any lost-audio marks on it, so the merge has to
  // come before mark_recording_end_audio_lost. Other keys of the payload stay.
  out["recordingEnd"] = record;
  return out;
}

}  // namespace ql::recording_core
