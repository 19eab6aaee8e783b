// Finds the folder for a recording's transcript files, judges whether a transcript reaches far
// enough into the saved audio, and reports re-transcription progress as an event. The folder
// lookup prefers what the database row says and falls back to a path built from the id. The three
// operations share no state, so they can be called in any order.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::transcript"
#include "transcription/transcript_folder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "db/recording_queries.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::transcription {

namespace fs = std::filesystem;

Result<fs::path> transcript_app_data_dir() {
  auto dir = app_data_dir();
  if (!dir) return fail(fmt::format("Failed to get app directory: {}", kNoDataFolderReason));
  return *dir;
}

// The id is taken by value and so lives in the coroutine, but the database is a reference and must
// outlive the awaited query.
Task<Result<fs::path>> resolve_transcript_dir(const db::Database& database, std::string recording_id) {
  auto data = transcript_app_data_dir();
  if (!data) co_return std::unexpected(data.error());
  // The id is checked inside the fallback, as only there does it become part of a path; a
  // recording whose row resolves to a folder never meets this check.
  auto fallback = [&]() -> Result<fs::path> {
    QL_TRY(recordings::check_folder_name(recording_id, "recording id"));
    return *data / "recordings" / fs::path(recording_id);
  };
  auto row = co_await db::get_recording(database, recording_id);
  // Two levels are told apart: a failed query is logged, while a query that worked and found no
  // row (the next check) falls back silently.
  if (!row) {
    QL_WARN("", "Failed to resolve transcript storage for recording {}: {}", recording_id, row.error().message);
    co_return fallback();
  }
  if (!*row) co_return fallback();
  const auto& r = **row;
  auto folder = recordings::resolve_recording_dir({r.id, r.storage_dir, r.audio_path});
  if (!folder) co_return fallback();
  co_return std::move(*folder);
}

Result<void> check_transcript_coverage(std::string_view recording_id, std::string_view backend_label,
                                       std::optional<double> saved_seconds,
                                       std::optional<double> transcript_seconds) {
  if (!saved_seconds || !transcript_seconds || *saved_seconds < 30.0) return {};
  const double saved = *saved_seconds;
  const double covered = *transcript_seconds;
  const double gap = saved - covered;
  // The allowed gap is 15 s up to 750 s of audio and 2 % beyond that. For 600 s saved, 2 % is 12
  // s, so 15 s applies and 585 s still passes; for 3600 s the limit is 72 s. The negated
  // comparisons also let a NaN gap pass.
  if (!(gap > 0.0) || !(gap > std::max(saved * 0.02, 15.0))) return {};
  if (backend_label == "ql_transcription")
    return fail(fmt::format("Quillory processed {:.1f}s of a {:.1f}s saved recording ({:.1f}s missing)", covered,
                            saved, gap));
  QL_WARN("[Retranscribe]",
          "{} transcript duration ({:.1f}s) is {:.1f}s behind saved audio ({:.1f}s) for recording {}; keeping "
          "transcript because {} does not report authoritative file duration",
          backend_label, covered, gap, saved, recording_id, backend_label);
  return {};
}

void emit_retranscribe_progress(EventBus& events, std::string_view recording_id, std::string_view stage,
                                std::optional<std::uint32_t> current, std::optional<std::uint32_t> total,
                                std::optional<std::uint32_t> percent) {
  // An absent number becomes an empty payload, so its key is still present in the event.
  auto number = [](std::optional<std::uint32_t> v) { return v ? EventBus::Payload(*v) : EventBus::Payload(); };
  EventBus::Payload payload = EventBus::Payload::object();
  payload["recordingId"] = std::string(recording_id);
  payload["stage"] = std::string(stage);
  payload["current"] = number(current);
  payload["total"] = number(total);
  payload["percent"] = number(percent);
  (void)events.emit("retranscribe-progress", payload);
}

}  // namespace ql::transcription
