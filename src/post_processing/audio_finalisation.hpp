#pragma once
// The last step of every post-processing run: the recording's audio made
// final. The mixed WAV is compressed to "mixed_audio.m4a" when the user
// keeps compressed audio, the recording's audio files are deleted when it
// keeps none, and "recording-audio-ready" (the recording id as a JSON
// string) tells the front end the audio will not change again. The mixed
// WAV is only ever removed once the M4A beside it decodes; the float WAV
// only after the mixed WAV is gone. Failures are logged under
// "[post_processing]" and leave the WAV in place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "post_processing/post_processing_services.hpp"

namespace ql::post_processing {

// Waits (up to kStopMetadataWait, polling every kStopMetadataPoll) for the
// row's stop metadata, then finalises the audio as described above.
Task<void> finalize_recording_audio(const PostProcessingServices& services, const db::Database& database,
                                    std::string recording_id);

// Removes the directory's mixed WAV when the M4A beside it decodes, then
// its float WAV. Compression and removal of one WAV are serialised by the
// encoder's lock for that file, so a clean-up pass racing a post-processing
// run of the same recording is harmless. Runs its file work on the
// blocking pool.
Task<void> cleanup_float_wav(const PostProcessingServices& services, std::filesystem::path directory);

// Deletes the audio files (wav, mp3, m4a, aac in any case) lying directly in
// `directory`, which must be the recording's own folder below one of the
// program's recordings roots; anything else is refused with a warning and
// nothing is deleted. Sub-folders, links to folders and other files stay.
// Blocking.
void delete_recording_audio_files(SettingsStores& settings, std::string_view recording_id,
                                  const std::filesystem::path& directory);

// Emits "recorder-toast" {level, title, description (null when absent)}; a
// failed emit is logged at warning level and otherwise ignored.
void emit_post_processing_toast(const RecorderApp& app, std::string_view level, std::string_view title,
                                std::optional<std::string_view> description);

}  // namespace ql::post_processing
