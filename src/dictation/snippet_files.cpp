/*
 * Names a dictated snippet, builds its library row and writes its two clip files. A name joins a
 * prefix, the local wall-clock time and a number from one atomic counter, the only state this code
 * keeps between calls. The row builder takes a single instant and a single rounded duration and
 * derives the row's times from them, so the columns and the JSON text agree. The file writer works
 * apart from the row and passes a failure back to its caller.
 */
#include "dictation/snippet_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "audio/wav_file.hpp"
#include "core/nlohmann.hpp"
#include "db/time.hpp"

namespace ql::dictation {

namespace {

// The names print the sequence with {:04}, so this modulus and that width belong together: 9999 is
// the last value that fits four digits.
constexpr std::uint32_t kSequenceModulus = 10000;
std::atomic<std::uint32_t> g_sequence{0};

std::tm local_tm(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

db::UtcTime utc_of(std::chrono::system_clock::time_point t) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(t);
}

}  // namespace

std::uint32_t next_snippet_sequence() {
  // The counter itself wraps, so a long-running program never overflows it.
  std::uint32_t current = g_sequence.load();
  // A failed exchange reloads `current`, so the empty body is enough: the next try computes its
  // successor afresh. If two threads both read 7, one stores 8 and returns 7; the other then sees
  // 8, stores 9 and returns 8.
  while (!g_sequence.compare_exchange_weak(current, (current + 1) % kSequenceModulus)) {
  }
  return current % kSequenceModulus;
}

void set_snippet_sequence_for_test(std::uint32_t value) { g_sequence.store(value % kSequenceModulus); }

std::string sequenced_local_name(std::string_view prefix, std::chrono::system_clock::time_point now,
                                 std::uint32_t sequence) {
  const std::tm local = local_tm(now);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  // strftime has no field for fractions of a second, so the part below one second is taken from
  // the time point itself.
  const auto since_second = now.time_since_epoch() % std::chrono::seconds(1);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count();
  if (millis < 0) millis += 1000;  // before 1970 the remainder is negative
  return fmt::format("{}{}_{:03}_{:04}", prefix, std::string_view(stamp, n), millis, sequence % kSequenceModulus);
}

std::string next_snippet_id(std::chrono::system_clock::time_point now) {
  return sequenced_local_name("snippet_", now, next_snippet_sequence());
}

std::string snippet_title(std::chrono::system_clock::time_point now) {
  const std::tm local = local_tm(now);
  // Hours 0 and 12 both leave remainder 0 and must show as 12: 0 gives 12 AM, 12 gives 12 PM, 15
  // gives 3 PM.
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return fmt::format("Dictation {}:{:02} {}", hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
}

std::int64_t clip_duration_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  // NaN has to be caught before the cast, which is undefined for it; the second test also takes
  // negative infinity.
  if (std::isnan(ms) || ms <= 0.0) return 0;
  // As a double the 64-bit maximum rounds up to 2^63, the first value the cast could not hold,
  // hence >= and not >. Positive infinity ends here too.
  if (ms >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

db::Recording build_snippet_recording(std::string snippet_id, const std::filesystem::path& folder,
                                      const std::filesystem::path& audio_path, std::optional<std::string> source_app,
                                      std::optional<std::string> dictation_tone, double duration_seconds,
                                      std::chrono::system_clock::time_point now) {
  const db::UtcTime at = utc_of(now);
  // Rounding happens twice: 1.4996 s becomes 1500 ms here and 2 whole seconds in `duration`, while
  // `record_start` goes back from `now` by the 1500 ms.
  const std::int64_t duration_ms = clip_duration_ms(duration_seconds);
  const std::string recorded_at = db::format_rfc3339_utc(at);
  auto optional_text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
  };
  // This copies `source_app` and `dictation_tone`, so it must come before the moves into the row
  // below. An absent value stays in the JSON as null.
  const nlohmann::json trigger = {
      {"debugKind", "snippet-trigger"},
      {"recordedAt", recorded_at},
      {"origin", kSnippetOrigin},
      {"triggerContext", nullptr},
      {"sessionKind", "snippet"},
      {"sourceApp", optional_text(source_app)},
      {"dictationTone", optional_text(dictation_tone)},
      {"parentRecordingId", nullptr},
      {"captureSystemAudio", false},
      {"micMuted", false},
      {"speakerMuted", true},
      {"reason", "Snippet session started from the Notch Bar warm-microphone path."},
      {"dictationOutcome",
       {{"status", "processing"},
        {"stage", "capture"},
        {"code", nullptr},
        {"message", "Audio was captured and is being processed."},
        {"backend", nullptr},
        {"occurredAt", recorded_at},
        {"retryCount", 0}}},
  };

  db::Recording r;
  r.id = std::move(snippet_id);
  r.created_at = at;
  r.visited_at = at;
  r.title = snippet_title(now);
  r.kind = "snippet";
  r.source_app = std::move(source_app);
  r.dictation_tone = std::move(dictation_tone);
  r.recording_origin = std::string(kSnippetOrigin);
  r.auto_trigger_debug = trigger.dump();
  // Whole seconds, halves away from zero (the milliseconds are never negative).
  r.duration = (duration_ms / 1000) + (duration_ms % 1000 >= 500 ? 1 : 0);
  r.audio_path = audio_path.string();
  r.capture_mode = "audio";
  r.storage_dir = folder.string();
  r.record_start = at - std::chrono::milliseconds(duration_ms);
  r.record_end = at;
  return r;
}

std::int16_t clip_sample_to_i16(float sample) {
  const float scaled = std::clamp(std::clamp(sample, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
  // NaN survives both clamps; it is written as silence.
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int16_t>(scaled);  // truncation towards zero
}

Result<void> write_dictation_clip_wavs(const std::filesystem::path& folder, std::span<const float> samples) {
  {
    // The block ends the first writer's life before the second file is created. QL_TRY leaves the
    // function on an error, so a failure here means the float file is not started.
    auto writer =
        QL_TRY(audio::WavWriter::create(folder / kClipFileName, {kClipFileRate, 1, audio::WavSampleFormat::Pcm16}));
    for (const float x : samples) QL_TRY(writer.write_i16(clip_sample_to_i16(x)));
    QL_TRY(writer.finalize());
  }
  auto writer = QL_TRY(
      audio::WavWriter::create(folder / kClipFloatFileName, {kClipFileRate, 1, audio::WavSampleFormat::Float32}));
  // No clamp here: values beyond [-1, 1], which the 16-bit file flattens, are handed on unchanged.
  for (const float x : samples) QL_TRY(writer.write_f32(x));
  QL_TRY(writer.finalize());
  return {};
}

}  // namespace ql::dictation
