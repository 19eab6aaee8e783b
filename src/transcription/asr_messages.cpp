// Writes the client's JSON messages as text and processes the server's replies. The builders share
// one way of writing the session id and one of writing numbers, so the samples of a frame never
// pass through a JSON tree. A reply is parsed, labelled and emitted, and then has to pass several
// checks before its text is stored.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::asr"
#include "transcription/asr_messages.hpp"

#include <cmath>

#include <fmt/compile.h>
#include <fmt/format.h>
#include "core/nlohmann.hpp"
#include "json/outside.hpp"

#include "core/logger.hpp"
#include "transcription/transcript_lines.hpp"

namespace ql::transcription {

namespace {

std::string asr_session_json(const std::optional<std::string>& session_id) {
  return session_id ? nlohmann::json(*session_id).dump() : std::string("null");
}

// Shortest decimal form that reads back as the same double.
void append_asr_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Through a buffer of its own: appending to the string a character at a
  // time costs more than the conversion (a frame has 8000 numbers).
  char digits[32];  // the shortest form of a double takes at most 24
  // format_to writes no terminator and returns the end of what it wrote, so the pair of pointers
  // is exactly the number's text.
  out.append(digits, fmt::format_to(digits, FMT_COMPILE("{}"), v));
}

}  // namespace

std::string build_asr_start_message(const std::optional<std::string>& session_id) {
  // Doubled braces are fmt's escape for a literal brace; the single pairs are the placeholders.
  return fmt::format(R"({{"format":"json-f32","rate_hz":{},"session_id":{},"sources":["mic","speaker"],"type":"start"}})",
                     kLiveStreamRateHz, asr_session_json(session_id));
}

std::string build_asr_eos_message(const std::optional<std::string>& session_id) {
  return fmt::format(R"({{"op":"eos","session_id":{},"type":"control"}})", asr_session_json(session_id));
}

std::string build_asr_audio_message(std::span<const float> samples, std::string_view source, std::uint64_t seq,
                                    std::uint64_t samples_before, const std::optional<std::string>& session_id) {
  std::string out;
  // An estimate that spares regrowth, not a limit: 8000 samples reserve 96,160 bytes, and longer
  // numbers still fit by growing the string.
  out.reserve(std::max<std::size_t>(128, samples.size() * 12 + 160));
  out += R"({"data":[)";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i) out += ',';
    append_asr_number(out, static_cast<double>(samples[i]));
  }
  // With 16,000 samples before and 8000 in the block, the times are 1 and 1.5 seconds.
  const float t0 = static_cast<float>(samples_before) / static_cast<float>(kLiveStreamRateHz);
  const float t1 = static_cast<float>(samples_before + samples.size()) / static_cast<float>(kLiveStreamRateHz);
  fmt::format_to(std::back_inserter(out), R"(],"rate_hz":{},"seq":{},"session_id":{},"source":{},"t0_s":)",
                 kLiveStreamRateHz, seq, asr_session_json(session_id), nlohmann::json(std::string(source)).dump());
  append_asr_number(out, static_cast<double>(t0));
  out += R"(,"t1_s":)";
  append_asr_number(out, static_cast<double>(t1));
  out += R"(,"type":"audio"})";
  return out;
}

int asr_speaker_id(std::string_view source) { return source == "speaker" ? 2 : 1; }

Task<void> handle_asr_transcript_message(EventBus& events, std::string text,
                                         std::optional<std::string> recording_id, std::filesystem::path folder,
                                         std::optional<db::Database> database, SharedLiveOutcome outcome) {
  auto parsed = json::parse_outside_ordered(text);
  if (!parsed) co_return;
  auto& value = *parsed;
  std::optional<std::string> line_text;
  // A missing or non-boolean "is_final" leaves this true, so such a message can still be stored.
  bool is_final = true;
  std::string source = "mixed";
  if (value.is_object()) {
    if (auto it = value.find("text"); it != value.end() && it->is_string()) line_text = it->get<std::string>();
    if (auto it = value.find("is_final"); it != value.end() && it->is_boolean() && !it->get<bool>()) is_final = false;
    if (auto it = value.find("source"); it != value.end() && it->is_string()) source = it->get<std::string>();
  }
  const int speaker = asr_speaker_id(source);
  const std::string label = fmt::format("Speaker {}", speaker);
  if (value.is_object()) {
    value["speakerId"] = speaker;
    value["speakerLabel"] = label;
  }
  (void)events.emit("transcript", value);
  // The event has already gone out, so partial results reach listeners even though they are not
  // stored.
  if (!is_final || !line_text || !recording_id || !database) co_return;
  // The server's own status (its greeting) is no speech of the recording.
  if (source == kAsrSystemSource) co_return;
  if (outcome && !outcome->begin_line_write()) {
    QL_WARN("[ASR]", "Live transcript of {} is closed; a late line was dropped", *recording_id);
    co_return;
  }
  // Declared after begin_line_write has succeeded, so each successful begin gets its end, also
  // when the append throws. The raw pointer stays valid because the coroutine's own parameter
  // holds the outcome.
  struct EndWrite {
    LiveTranscriptionOutcome* outcome;
    ~EndWrite() {
      if (outcome) outcome->end_line_write();
    }
  } end_write{outcome.get()};
  co_await append_final_transcript_line(*recording_id, label, std::move(*line_text), *database, std::move(folder));
}

}  // namespace ql::transcription
