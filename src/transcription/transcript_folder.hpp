#pragma once
// Three small operations that the transcript commands and re-transcription
// share: where a recording's transcript files live, whether a transcript
// covers the saved audio, and the re-transcription progress event.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::transcription {

// The application data folder; "Failed to get app directory: <reason>"
// when there is none.
Result<std::filesystem::path> transcript_app_data_dir();

// The folder of the recording's transcript files: the recording's own
// folder when its row exists and its folder resolves; otherwise the
// application data folder's "recordings/<id>" (a failed lookup is logged
// first). Errors: "Failed to get app directory: <reason>"; and, when the
// fallback is needed, the id check's text for an id that is not a single
// folder name: nothing is ever placed outside that folder.
Task<Result<std::filesystem::path>> resolve_transcript_dir(const db::Database& database, std::string recording_id);

// Accepts a transcript that covers the saved audio. It fails only for the
// backend label "ql_transcription" when the saved audio lasts at least 30 s
// and the transcript falls short of it by more than the larger of 2 % and
// 15 s: "Quillory processed <td>s of a <saved>s saved recording (<gap>s
// missing)"; for any other label such a gap is logged as a warning. No
// duration, or none for the transcript, always passes.
Result<void> check_transcript_coverage(std::string_view recording_id, std::string_view backend_label,
                                       std::optional<double> saved_seconds,
                                       std::optional<double> transcript_seconds);

// The re-transcription stages, as the event names them.
inline constexpr std::string_view kRetranscribeLoadingAudio = "loading_audio";
inline constexpr std::string_view kRetranscribeTranscribing = "transcribing";
inline constexpr std::string_view kRetranscribeUploading = "uploading";
inline constexpr std::string_view kRetranscribeSaving = "saving";

// Emits "retranscribe-progress" {"recordingId", "stage", "current",
// "total", "percent"} (absent numbers as null). A failure to emit is
// ignored.
void emit_retranscribe_progress(EventBus& events, std::string_view recording_id, std::string_view stage,
                                std::optional<std::uint32_t> current, std::optional<std::uint32_t> total,
                                std::optional<std::uint32_t> percent);

}  // namespace ql::transcription
