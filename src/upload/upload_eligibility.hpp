#pragma once
// Whether a local recording may be uploaded, and with which file. Three
// checks of the upload command, each reading the small files the recording
// session and the screen recorder leave in the recording's folder:
//
// - the screen-recording gate, for every upload of a local recording: a
//   screen recording goes up only once its capture finished cleanly, its
//   audio evidence ("capture_audio.json") is final and its video passes the
//   completeness check; its video then becomes the file to send;
// - the upload-anyway override, when the user uploads the local copy
//   although a shared capture covers the meeting: the recording must be
//   stopped and its file there; the shared link becomes a local upload link
//   and the recording's capture suppression is lifted;
// - the silence check of automatic uploads: a recording that captured only
//   silence is not uploaded, and the user hears why through a toast.
//
// Nothing a check reads is changed or deleted on failure. The waits (every
// 0.5 s, at most 120 s) sleep on the runtime's clock; whole-file reads run
// on its blocking workers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"

namespace ql::upload {

inline constexpr Duration kEvidenceWaitStep = std::chrono::milliseconds(500);
inline constexpr Duration kEvidenceWaitLimit = std::chrono::seconds(120);
inline constexpr std::uint64_t kEvidenceFramesPerSecond = 48000;

inline constexpr const char* kScreenCaptureInterrupted =
    "This screen recording was interrupted. Original audio, camera, and screen files have been kept. An incomplete "
    "video will not be uploaded.";
inline constexpr const char* kCaptureTimingUnverified = "Could not verify capture timing";
inline constexpr const char* kUploadAnywayNeedsRecording = "A saved recording is required to upload anyway";
inline constexpr const char* kStopBeforeUploadAnyway = "Stop this recording before uploading its saved audio.";
inline constexpr const char* kSavedAudioUnavailable = "The saved audio file is unavailable.";
inline constexpr const char* kLocalUploadReleaseNote =
    "Recording locally instead of the shared Quillory capture, at the user's request";
inline constexpr const char* kSilentAutomaticUpload = "Automatic upload skipped because no audio was captured";

// What the gate and the silence check work with.
struct EligibilityParts {
  const db::Database& db;
  Runtime& runtime;
  EventBus& events;
  // The recordings roots: a recording's file is read only from inside them.
  std::vector<std::filesystem::path> recording_roots;
};

// "capture_audio.json" as the session writes it.
struct CaptureAudioEvidence {
  bool complete = false;
  std::uint64_t samples = 0;
  std::uint64_t nonzero_samples = 0;

  bool audio_captured() const { return samples != 0 && nonzero_samples != 0; }
  double audio_seconds() const { return static_cast<double>(samples) / kEvidenceFramesPerSecond; }
};
// The evidence in `text`; none when it is not JSON or not an object (the
// members that are missing or of another kind read as false and 0).
std::optional<CaptureAudioEvidence> read_capture_audio_evidence(std::string_view text);

// The file to upload: `file_path` unchanged for a recording that is not a
// screen recording, the verified video of one that is; or why not.
Task<Result<std::filesystem::path>> screen_recording_gate(EligibilityParts parts, std::string local_recording_id,
                                                          std::filesystem::path file_path);

// What the override asks the rest of the program.
struct UploadAnywayParts {
  const db::Database& db;
  // The recorder's current recording id (none when nothing records), or
  // "busy: recording state lock contended" when its lock did not come
  // within 500 ms.
  std::function<Task<Result<std::optional<std::string>>>()> current_recording_id;
  // The process-wide capture sets; empty: nothing to change.
  std::function<void(const std::string&)> force_local_capture;
  std::function<void(const std::string&)> clear_capture_suppression;
};
Task<Result<void>> upload_anyway(UploadAnywayParts parts, std::optional<std::string> local_recording_id,
                                 std::filesystem::path file_path, db::LinkKey key);

// Whether a WAV holds one sample that is not zero once written as 16 bits
// (non-finite float samples are skipped). Blocking.
Result<bool> wav_has_sound(const std::filesystem::path& path);

// The prepared upload source of an automatic upload (what
// wait_for_local_upload_source found), or why not; a silent recording
// emits "recorder-toast" first.
Task<Result<std::filesystem::path>> automatic_upload_source(EligibilityParts parts, std::string local_recording_id,
                                                            std::filesystem::path file_path);

}  // namespace ql::upload
