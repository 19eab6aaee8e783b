// Decides how a dictation snippet's result is reported and which waits suit its transcription
// backend. A backend name is reduced to a speed group, and that group selects both the settle
// timings and the finaliser's wait. On the recovered or plain success path, one call builds the
// payload, classifies the result and emits the event. When saving the audio fails, two separate
// functions supply the payload and the outcome, and emitting or storing them is left to the
// caller. The text helpers keep no state between calls.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::dictation"
#include "recording_core/dictation_outcome.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace ql::recording_core {

namespace {

enum class BackendGroup { AppleSpeech, FastCloud, Other };

// Matching is exact and case-sensitive, apart from the "openai:" prefix, which admits names with a
// suffix: "openai:abc" is FastCloud, while "deepgram:abc" falls to Other. An empty or unknown name
// also lands in Other, which has the longest waits.
BackendGroup backend_group(std::string_view backend) {
  if (backend == "apple_speech") return BackendGroup::AppleSpeech;
  if (backend == "openai" || backend == "deepgram" || backend == "ql_transcription" || backend.starts_with("openai:")) {
    return BackendGroup::FastCloud;
  }
  return BackendGroup::Other;
}

}  // namespace

// The order of the tests matters, because the first match wins. An unsaved transcript is tested
// before the fallback, so a recovered text that could not be stored is reported as a failure.
DictationOutcome classify_dictation_outcome(const DictationOutcomeInput& in) {
  // Stage and code are fixed here; of the three overrides, just the message is honoured.
  if (in.has_transcript && !in.transcript_saved) {
    return {"failed", "storage", "transcript_save_failed",
            in.message_override.value_or("The transcription finished, but Dozovoza could not save the text.")};
  }
  if (in.has_transcript && in.used_fallback) {
    return {"succeeded_with_warning", in.stage_override.value_or("fallback"),
            in.code_override.value_or("primary_failed_fallback_succeeded"),
            in.message_override.value_or("The local fallback recovered the dictation.")};
  }
  // Overrides are ignored for a plain success, and the missing code is what marks it as having no
  // reason to report.
  if (in.has_transcript) {
    return {"succeeded", "transcription", std::nullopt, "Dictation was transcribed successfully."};
  }
  // From here on there is no transcript, so used_fallback no longer has any effect. Speech decides
  // between a failure and an empty capture.
  if (in.had_speech) {
    return {"failed", in.stage_override.value_or("transcription"), in.code_override.value_or("empty_transcript"),
            in.message_override.value_or("Audio was saved, but no usable transcript was produced.")};
  }
  return {"empty", in.stage_override.value_or("capture"), in.code_override.value_or("no_speech_detected"),
          in.message_override.value_or("No speech was detected in this capture.")};
}

// Values are in field order: minimum wait, quiet window, maximum wait. For "deepgram" that gives
// 70, 110 and 520 ms.
DictationSettleTiming dictation_settle_timing(std::string_view backend) {
  switch (backend_group(backend)) {
    case BackendGroup::AppleSpeech:
      return {35, 70, 220};
    case BackendGroup::FastCloud:
      return {70, 110, 520};
    case BackendGroup::Other:
      break;
  }
  // Reached through the break for Other; keeping the switch without a default lets compilers warn
  // when a new group is left out.
  return {90, 140, 780};
}

std::chrono::milliseconds finalizer_wait_for_backend(std::string_view backend) {
  switch (backend_group(backend)) {
    case BackendGroup::AppleSpeech:
      return std::chrono::milliseconds(900);
    case BackendGroup::FastCloud:
      return std::chrono::milliseconds(1800);
    case BackendGroup::Other:
      break;
  }
  return std::chrono::milliseconds(2500);
}

// Keys appear in the order they are inserted, so moving a line changes the output. An absent
// source app or tone is still written, as null, whereas absent failure keys are omitted.
nlohmann::ordered_json to_ordered_json(const DictationSessionFinalizedPayload& p) {
  auto optional_text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out;
  out["id"] = p.id;
  out["backend"] = p.backend;
  out["transcript"] = p.transcript;
  out["sourceApp"] = optional_text(p.source_app);
  out["dictationTone"] = optional_text(p.dictation_tone);
  out["settleMinWaitMs"] = p.settle_min_wait_ms;
  out["settleQuietWindowMs"] = p.settle_quiet_window_ms;
  out["settleMaxWaitMs"] = p.settle_max_wait_ms;
  out["emittedAtMs"] = p.emitted_at_ms;
  out["hadSpeech"] = p.had_speech;
  out["saveFailed"] = p.save_failed;
  if (p.failure_stage) out["failureStage"] = *p.failure_stage;
  if (p.failure_code) out["failureCode"] = *p.failure_code;
  if (p.failure_message) out["failureMessage"] = *p.failure_message;
  return out;
}

DictationOutcome finalize_dictation_session(const RecorderApp& app, const DictationSessionInput& in) {
  const auto timing = dictation_settle_timing(in.backend);
  DictationSessionFinalizedPayload payload;
  payload.id = in.snippet_id;
  payload.backend = in.backend;
  payload.transcript = in.transcript;
  payload.source_app = in.source_app;
  payload.dictation_tone = in.dictation_tone;
  payload.settle_min_wait_ms = timing.min_wait_ms;
  payload.settle_quiet_window_ms = timing.quiet_window_ms;
  payload.settle_max_wait_ms = timing.max_wait_ms;
  payload.emitted_at_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().system_now().time_since_epoch()).count();

  // A primary failure means that in.backend names the backend that recovered the text, not the one
  // that failed. The failure fields then describe a warning, and save_failed stays false.
  if (const auto& primary = in.primary_failure) {
    payload.failure_stage = "fallback";
    payload.failure_code = "primary_failed_fallback_succeeded";
    // The primary message is placed in front unchanged, so it should be a complete sentence:
    // "Stream ended early." with "openai" gives "Stream ended early. Saved-audio retry (openai)
    // recovered the dictation."
    payload.failure_message =
        fmt::format("{} Saved-audio retry ({}) recovered the dictation.", primary->message, in.backend);
    QL_WARN("[FSM]", "primary dictation backend {} failed ({}); final backend={}", primary->backend, primary->code,
            in.backend);
  }

  // Transcript and saved are set without checking, so call this after the text has been stored.
  // With those flags the result can be only "succeeded" or "succeeded_with_warning", and the
  // overrides carry the payload's failure texts into the latter.
  DictationOutcomeInput classify{.has_transcript = true,
                                 .transcript_saved = true,
                                 .used_fallback = in.primary_failure.has_value(),
                                 .had_speech = true,
                                 .stage_override = payload.failure_stage,
                                 .code_override = payload.failure_code,
                                 .message_override = payload.failure_message};
  auto outcome = classify_dictation_outcome(classify);
  (void)app.events.emit("dictation-session-finalized", to_ordered_json(payload));
  return outcome;
}

std::string normalize_whitespace(std::string_view text) {
  std::string out;
  std::string word;
  // The blank goes in before a word and only when something precedes it, so runs of white space
  // collapse and neither end gains one.
  auto flush_word = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = ql::text::decode_utf8(text, i);
    if (i == start) ++i;  // never stall on a byte the decoder refused
    if (ql::text::is_white_space(c)) {
      flush_word();
    } else {
      // Copies the original bytes instead of re-encoding the decoded character, so word content
      // passes through unchanged.
      word.append(text.substr(start, i - start));
    }
  }
  flush_word();
  return out;
}

DictationSessionFinalizedPayload audio_save_failure_payload(const RecorderApp& app, std::string snippet_id,
                                                            std::string backend, std::string transcript) {
  // Must come before backend is moved into the payload below, or the timings would be chosen from
  // a moved-from string.
  const auto timing = dictation_settle_timing(backend);
  DictationSessionFinalizedPayload p;
  p.id = std::move(snippet_id);
  p.backend = std::move(backend);
  p.transcript = std::move(transcript);
  p.settle_min_wait_ms = timing.min_wait_ms;
  p.settle_quiet_window_ms = timing.quiet_window_ms;
  p.settle_max_wait_ms = timing.max_wait_ms;
  p.emitted_at_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().system_now().time_since_epoch()).count();
  p.had_speech = true;
  p.save_failed = true;
  p.failure_stage = kAudioSaveFailedStage;
  p.failure_code = kAudioSaveFailedCode;
  p.failure_message = kAudioSaveFailedMessage;
  return p;
}

DictationOutcome audio_save_failure_outcome(std::string_view transcript) {
  if (!ql::text::is_blank(transcript))
    return {"succeeded_with_warning", kAudioSaveFailedStage, kAudioSaveFailedCode,
            "Dictation text was recovered, but Dozovoza could not finish saving the captured audio."};
  return {"failed", kAudioSaveFailedStage, kAudioSaveFailedCode,
          "Dozovoza could not finish saving the captured audio, so transcription could not complete."};
}

std::optional<std::string> clean_transcript_line(std::string_view line) {
  const auto trimmed = ql::text::trim_white_space(line);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.front() == '[') {
    // Removes one label only: "[a] [b] hi" becomes "[b] hi". Without a closing bracket the line is
    // kept whole.
    if (const auto close = trimmed.find(']'); close != std::string_view::npos) {
      const auto rest = ql::text::trim_white_space(trimmed.substr(close + 1));
      if (!rest.empty() && !is_server_connected_notice(rest)) return std::string(rest);
    }
  }
  if (is_server_connected_notice(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::string clean_transcript_text(std::string_view text) {
  std::string out;
  std::size_t begin = 0;
  // The <= allows a last pass with begin equal to the size, where substr is still valid and yields
  // an empty line that is dropped. For "a\n", begin goes 0, 2, 3 and the loop ends.
  while (begin <= text.size()) {
    auto end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    if (auto cleaned = clean_transcript_line(text.substr(begin, end - begin))) {
      if (!out.empty()) out += ' ';
      out += *cleaned;
    }
    begin = end + 1;
  }
  return out;
}

bool is_server_connected_notice(std::string_view text) {
  const auto trimmed = ql::text::trim_white_space(text);
  constexpr std::string_view notice = "transcription server connected";
  // Equal lengths keep the indexing below within bounds and rule out lines that merely contain the
  // notice.
  if (trimmed.size() != notice.size()) return false;
  for (std::size_t i = 0; i < notice.size(); ++i) {
    char c = trimmed[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != notice[i]) return false;
  }
  return true;
}

bool load_final_transcript_pass_enabled(const RecorderApp& app) {
  const auto file = settings_file_path();
  if (!file) return false;
  auto store = app.settings.open(*file);
  if (!store) return false;
  const auto value = (*store)->get("final_transcript_pass_enabled");
  // The type is checked before get<bool>, which throws on other JSON types; a stored string "true"
  // therefore counts as false.
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace ql::recording_core
