// Judges a local recording before its upload by what its folder holds, and answers with the path
// to send or an error text. The screen gate and the automatic check share one pattern: load the
// row, wait for the source file, then poll the audio evidence until it is final, settled as
// missing, or out of time. They differ on missing evidence: the gate goes on with zero samples
// when no timing file is there either, while the automatic check turns to the WAV's own samples.
// The override reads no evidence; it checks the file, then changes the link row, and calls the
// capture callbacks only if the row was taken.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_eligibility"
#include "upload/upload_eligibility.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "audio_encoder/wav_pcm.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "recordings/recording_folders.hpp"
#include "screen_recording/capture_completeness.hpp"
#include "screen_recording/screen_media_inspection.hpp"
#include "upload/local_upload_source.hpp"
#include "upload/upload_records.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

// Only the presence of this file counts; its content is not read here, while the two below are
// parsed.
constexpr const char* kCaptureFailureFile = "capture_failure.json";
constexpr const char* kCaptureTimingFile = "capture_timing.json";
constexpr const char* kCaptureAudioFile = "capture_audio.json";

// The whole file, or the system's error text; none when it does not exist.
Result<std::optional<std::string>> read_optional_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    // An error code here means the system could not tell. It must not pass for absence, which the
    // callers treat as a normal case with its own meaning.
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
    return std::optional<std::string>();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("{}: could not be opened", path.filename().string()));
  std::ostringstream text;
  // An empty file comes back as an empty string, not as absent: inserting nothing sets the fail
  // bit of `text`, while the check below asks `in`.
  text << in.rdbuf();
  if (in.bad()) return fail(fmt::format("{}: could not be read", path.filename().string()));
  return std::optional<std::string>(text.str());
}

// Folds a failed query and an unknown id into one error, so callers can use the row without a
// second test.
Task<Result<db::Recording>> load_recording(const db::Database& db, const std::string& id) {
  auto recording = co_await db::get_recording(db, id);
  if (!recording) co_return std::unexpected(recording.error());
  if (!*recording) co_return fail(kLocalRecordingNotFound);
  co_return std::move(**recording);
}

Result<fs::path> recording_folder(const db::Recording& r) {
  return recordings::resolve_recording_dir({r.id, r.storage_dir, r.audio_path});
}

// The screen-recording session's length: 0 without a timing file.
Result<double> session_seconds(const fs::path& folder) {
  auto text = read_optional_file(folder / kCaptureTimingFile);
  if (!text) return fail(fmt::format("Could not read capture timing: {}", text.error().message));
  // With 0 the gate's expected length rests on the audio evidence alone.
  if (!*text) return 0.0;
  const auto parsed = nlohmann::json::parse(**text, nullptr, false);
  if (parsed.is_discarded()) {
    // The parser's own words, for the message.
    try {
      (void)nlohmann::json::parse(**text);
    } catch (const nlohmann::json::exception& e) {
      return fail(fmt::format("Could not verify capture timing: {}", e.what()));
    }
    return fail(kCaptureTimingUnverified);
  }
  if (!parsed.is_object()) return fail(kCaptureTimingUnverified);
  const auto it = parsed.find("duration_seconds");
  if (it == parsed.end() || !it->is_number()) return fail(kCaptureTimingUnverified);
  const double seconds = it->get<double>();
  // The gate takes the larger of this and the audio length, so a negative value would vanish there
  // unnoticed; it is refused here instead.
  if (!std::isfinite(seconds) || seconds < 0) return fail(kCaptureTimingUnverified);
  return seconds;
}

// What one look at the evidence file found.
struct EvidenceLook {
  // `not_final` covers text that does not parse as well as evidence whose `complete` is false.
  // Both may turn final on a later look, so neither is an error.
  enum class Kind { absent, not_final, final } kind = Kind::absent;
  CaptureAudioEvidence evidence;
};
Result<EvidenceLook> look_at_evidence(const fs::path& folder) {
  auto text = QL_TRY(read_optional_file(folder / kCaptureAudioFile));
  if (!text) return EvidenceLook{};
  auto evidence = read_capture_audio_evidence(*text);
  // The counts of unfinished evidence are dropped: `{"complete": false, "samples": 48000}` yields
  // `not_final` with 0 samples.
  if (!evidence || !evidence->complete) return EvidenceLook{EvidenceLook::Kind::not_final, {}};
  return EvidenceLook{EvidenceLook::Kind::final, *evidence};
}

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

}  // namespace

std::optional<CaptureAudioEvidence> read_capture_audio_evidence(std::string_view text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  CaptureAudioEvidence out;
  if (auto it = parsed.find("complete"); it != parsed.end() && it->is_boolean()) out.complete = it->get<bool>();
  // A negative or fractional number is not unsigned to the parser, so `-5` and `1.5` both leave
  // the count at 0.
  if (auto it = parsed.find("samples"); it != parsed.end() && it->is_number_unsigned())
    out.samples = it->get<std::uint64_t>();
  if (auto it = parsed.find("nonzero_samples"); it != parsed.end() && it->is_number_unsigned())
    out.nonzero_samples = it->get<std::uint64_t>();
  return out;
}

Task<Result<fs::path>> screen_recording_gate(EligibilityParts parts, std::string local_recording_id,
                                             fs::path file_path) {
  auto recording = co_await load_recording(parts.db, local_recording_id);
  if (!recording) co_return std::unexpected(recording.error());
  if (recording->capture_mode != "screen") co_return file_path;

  auto source = co_await wait_for_local_upload_source(parts.db, local_recording_id, file_path, parts.recording_roots);
  if (!source) co_return std::unexpected(source.error());
  // The row read before the wait may be out of date by now, so the folder and the mode come from a
  // fresh read. If the mode is no longer "screen", the checks below are passed over.
  recording = co_await load_recording(parts.db, local_recording_id);
  if (!recording) co_return std::unexpected(recording.error());
  if (recording->capture_mode == "screen") {
    auto folder = recording_folder(*recording);
    if (!folder) co_return std::unexpected(folder.error());
    std::error_code ec;
    // Tested before the polling, so an interrupted capture is refused at once instead of after the
    // full wait.
    if (fs::exists(*folder / kCaptureFailureFile, ec)) co_return fail(kScreenCaptureInterrupted);
    auto session = session_seconds(*folder);
    if (!session) co_return std::unexpected(session.error());

    Clock& clock = parts.runtime.clock();
    const Instant started = clock.now();
    CaptureAudioEvidence evidence;
    // The look comes before the time check, so evidence that is already final costs no sleep, and
    // evidence that turns final during the last sleep still counts.
    for (;;) {
      auto look = look_at_evidence(*folder);
      if (!look) co_return fail(fmt::format("Could not read captured audio evidence: {}", look.error().message));
      if (look->kind == EvidenceLook::Kind::final) {
        evidence = look->evidence;
        break;
      }
      // Without a timing file the screen recorder never ran its session:
      // there is no evidence to wait for.
      if (look->kind == EvidenceLook::Kind::absent && !names_regular_file(*folder / kCaptureTimingFile)) break;
      if (clock.now() - started >= kEvidenceWaitLimit) co_return fail(kSourceStillFinalizing);
      co_await sleep_for(clock, kEvidenceWaitStep);
    }

    // The longer of the two is demanded of the video: a session of 10 s with 528000 samples
    // (528000 / 48000 = 11 s) expects 11 s.
    const double expected = std::max(*session, evidence.audio_seconds());
    const bool with_audio = evidence.audio_captured();
    Result<void> verified;
    try {
      // The worker gets copies of the path and both values. A failed check comes back as an error
      // and is passed on unchanged; an exception gets its text from the handler below.
      verified = co_await run_blocking(parts.runtime, [video = *source, expected, with_audio]() -> Result<void> {
        auto media = QL_TRY(screen_recording::inspect_screen_media(video));
        return screen_recording::check_screen_capture_completeness(media, expected, with_audio);
      });
    } catch (const std::exception& e) {
      co_return fail(fmt::format("Could not verify screen media: {}", e.what()));
    }
    if (!verified) co_return std::unexpected(verified.error());
  }
  co_return fs::path(text::utf8_lossy(source->string()));
}

Task<Result<void>> upload_anyway(UploadAnywayParts parts, std::optional<std::string> local_recording_id,
                                 fs::path file_path, db::LinkKey key) {
  // Every refusal comes before the link row is touched, so a refused override leaves the link as
  // it was.
  if (!local_recording_id) co_return fail(kUploadAnywayNeedsRecording);
  if (parts.current_recording_id) {
    auto current = co_await parts.current_recording_id();
    if (!current) co_return std::unexpected(current.error());
    // An empty optional never equals a string, so a recorder that is idle or busy with another
    // recording passes.
    if (*current == *local_recording_id) co_return fail(kStopBeforeUploadAnyway);
  }
  {
    std::error_code ec;
    const auto status = fs::status(file_path, ec);
    // A folder or other special file gives size 0 without an error code; together with a missing
    // file and an empty one it ends in the same refusal.
    const auto size = ec || !fs::is_regular_file(status) ? 0 : fs::file_size(file_path, ec);
    if (ec || size == 0) co_return fail(kSavedAudioUnavailable);
  }
  auto released = co_await db::take_link_for_local_upload(parts.db, key, kLocalUploadReleaseNote,
                                                          db::LocalReleaseScope::any_shared);
  if (!released) co_return std::unexpected(released.error());
  // False means that no link was taken over: the capture sets stay untouched and the call still
  // succeeds.
  if (*released) {
    if (parts.force_local_capture) parts.force_local_capture(*local_recording_id);
    if (parts.clear_capture_suppression) parts.clear_capture_suppression(*local_recording_id);
  }
  co_return Result<void>{};
}

// Returns at the first sound, so only a silent file is read to its end.
Result<bool> wav_has_sound(const fs::path& path) {
  auto reader = QL_TRY(audio_encoder::WavPcmReader::open(path));
  if (reader.format().is_float) {
    for (;;) {
      auto sample = QL_TRY(reader.read_f32());
      if (!sample) return false;
      // A float sample too faint to survive the conversion counts as silence, which gives both
      // formats the same measure.
      if (std::isfinite(*sample) && audio_encoder::float_sample_to_pcm16(*sample) != 0) return true;
    }
  }
  std::vector<std::int16_t> block;
  for (;;) {
    const auto frames = QL_TRY(reader.read_pcm16(4096, block));
    if (frames == 0) return false;
    for (const auto s : block)
      if (s != 0) return true;
  }
}

Task<Result<fs::path>> automatic_upload_source(EligibilityParts parts, std::string local_recording_id,
                                               fs::path file_path) {
  auto recording = co_await load_recording(parts.db, local_recording_id);
  if (!recording) co_return std::unexpected(recording.error());
  auto source = co_await wait_for_local_upload_source(parts.db, local_recording_id, file_path, parts.recording_roots);
  if (!source) co_return std::unexpected(source.error());
  // Screen recordings leave before the silence check; their evidence is the gate's concern.
  if (recording->capture_mode == "screen") co_return *source;

  auto folder = recording_folder(*recording);
  if (!folder) co_return std::unexpected(folder.error());
  Clock& clock = parts.runtime.clock();
  const Instant started = clock.now();
  bool audible = false;
  for (;;) {
    auto look = look_at_evidence(*folder);
    if (!look) co_return fail(fmt::format("Could not check saved audio: {}", look.error().message));
    if (look->kind == EvidenceLook::Kind::final) {
      audible = look->evidence.audio_captured();
      break;
    }
    if (look->kind == EvidenceLook::Kind::absent) {
      // A recording of an older build has no evidence: a WAV is judged by
      // its samples, anything else is taken as audible.
      if (lowercase_extension(*source) != std::optional<std::string>("wav")) {
        // Without proof of silence the recording counts as audible, so it is not held back.
        audible = true;
        break;
      }
      Result<bool> sound = false;
      try {
        sound = co_await run_blocking(parts.runtime, [wav = *source] { return wav_has_sound(wav); });
      } catch (const std::exception& e) {
        co_return fail(fmt::format("Could not check saved audio: {}", e.what()));
      }
      if (!sound) co_return std::unexpected(sound.error());
      audible = *sound;
      break;
    }
    // Only evidence that exists but is not final gets here; unlike in the gate, absence was
    // settled on the first look.
    if (clock.now() - started >= kEvidenceWaitLimit) co_return fail(kSourceStillFinalizing);
    co_await sleep_for(clock, kEvidenceWaitStep);
  }
  // The result of the toast is ignored: the upload ends with the same error whether or not it
  // could be shown.
  if (!audible) {
    (void)parts.events.emit("recorder-toast",
                            nlohmann::ordered_json{{"level", "info"},
                                                   {"title", "Automatic upload skipped"},
                                                   {"description",
                                                    "Only silence was captured. You can review this recording locally."}});
    co_return fail(kSilentAutomaticUpload);
  }
  co_return *source;
}

}  // namespace ql::upload
