#pragma once
// The file an upload sends, once it is final. Right after a recording
// stops its WAV may still be written and its M4A still growing, so the
// upload waits, in 0.5 s steps and for at most 120 s, until the source
// resolve_upload_source_file picks is complete: a WAV whose RIFF header's
// size field matches the file's length, or any other file of a recording
// that has ended, seen three times in a row as the same regular, non-empty
// file of the same length. Each pass reads the recording row again, so a
// path set meanwhile is followed.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::upload {

inline constexpr Duration kSourceWaitStep = std::chrono::milliseconds(500);
inline constexpr Duration kSourceWaitLimit = std::chrono::seconds(120);
inline constexpr const char* kLocalRecordingNotFound = "Local recording was not found";
inline constexpr const char* kSourceStillFinalizing =
    "The local recording is still finalizing. It was kept on this device and was not uploaded yet.";

// The final source file, resolved and inside one of `roots` (the
// recordings roots); "Failed to load local recording: {}",
// kLocalRecordingNotFound or the refusal of a file outside `roots` at once,
// or kSourceStillFinalizing after the limit. Waits on the database's clock.
Task<Result<std::filesystem::path>> wait_for_local_upload_source(const db::Database& db, std::string local_recording_id,
                                                                 std::filesystem::path file_path,
                                                                 std::vector<std::filesystem::path> roots);

// Whether the file holds a complete WAV: "RIFF" and "WAVE" in its first 12
// bytes and the size field plus 8 equal to its length. Any error: false.
bool wav_is_final(const std::filesystem::path& path);

}  // namespace ql::upload
