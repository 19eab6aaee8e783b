// Reads and writes the switches and the language of the model and transcription settings, and
// reports the state of the Apple engines. Values go straight to the settings store and no copy is
// kept here, so a getter sees what was last stored. A setter that logs does so after the write has
// succeeded.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::apple_intelligence"
#include "commands/bodies/llm_settings.hpp"

#include <fmt/format.h>

#include "app/settings_values.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/summary_settings.hpp"
#include "transcription/transcription_language.hpp"

namespace ql::commands::bodies {

namespace {

// A text as the log shows an optional value: Some("en") or None.
std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  for (char c : *value) {
    // Quotes and backslashes get a backslash in front, so the text a"b is logged as Some("a\"b")
    // and its end stays clear.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

}  // namespace

Result<void> set_auto_summarize_enabled(Call& call) {
  return llm::set_auto_summarize(call.app().settings, call.get<bool>("enabled"));
}

Result<bool> is_auto_summarize_enabled(Call& call) { return llm::read_auto_summarize(call.app().settings); }

Result<void> set_auto_generate_titles_enabled(Call& call) {
  return llm::set_auto_generate_titles(call.app().settings, call.get<bool>("enabled"));
}

Result<bool> is_auto_generate_titles_enabled(Call& call) { return llm::read_auto_generate_titles(call.app().settings); }

Result<void> set_final_transcript_pass_enabled(Call& call) {
  const bool enabled = call.get<bool>("enabled");
  // A failed write returns from here, so the log line below does not report a value that was not
  // stored.
  QL_TRY(app::write_settings_value(call.app().settings, "final_transcript_pass_enabled", enabled));
  QL_INFO("", "Final transcript pass enabled set to: {}", enabled);
  return {};
}

Result<bool> get_final_transcript_pass_enabled(Call& call) {
  // The last argument is the fallback: the pass counts as off until it has been switched on.
  return llm::read_bool_setting(call.app().settings, "final_transcript_pass_enabled", false);
}

Result<void> set_transcription_language(Call& call) {
  std::optional<std::string> code;
  if (auto given = call.get_optional<std::string>("language")) {
    // Normalising can yield no code at all. That case skips the table check and is stored like a
    // missing argument, as null.
    code = transcription::normalize_transcription_language(*given);
    if (code && transcription::whisper_language_id(*code) < 0)
      return fail(fmt::format(
          "Unsupported transcription language '{}'. Use a valid Whisper language code (for example: en, de, fr).",
          text::trim_white_space(*given)));
  }
  // Null is written out under the key, so choosing automatic detection replaces an earlier code.
  QL_TRY(app::write_settings_value(call.app().settings, "transcription_language",
                                   code ? nlohmann::json(*code) : nlohmann::json(nullptr)));
  QL_INFO("", "Transcription language set to: {}", debug_optional(code));
  return {};
}

Result<std::optional<std::string>> get_transcription_language(Call& call) {
  auto value = QL_TRY(app::read_settings_value(call.app().settings, "transcription_language"));
  // A stored value of another type, such as a number or null, is answered like a missing one and
  // is not an error.
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

llm::AppleIntelligenceAvailability check_apple_intelligence_availability(Call&) {
  return llm::get_apple_intelligence_status();
}

std::string check_macos_speech_permission(Call&) {
  return std::string(llm::speech_permission_state_name(llm::speech_permission_state()));
}

// No request is shown: the permission does not exist here.
std::string request_macos_speech_permission(Call&) {
  return std::string(llm::speech_permission_state_name(llm::speech_permission_state()));
}

}  // namespace ql::commands::bodies
