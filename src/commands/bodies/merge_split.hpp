#pragma once
// Bodies of the merge and split of recordings. Each source must be an
// unarchived audio recording with its audio on disk (a WAV, or an audio
// file decoded into a temporary WAV for the command's length); a recording
// still being recorded, or busy with other work, is refused. The sources
// are claimed (recordings::RecordingActivity) while the command runs, so
// nothing archives or deletes them, and no second merge or split takes
// them, half-way. The new recordings get their own folders with
// "mixed_audio.wav", their transcript files when the source had
// transcript.json, and their rows with their lineage; the sources are then
// archived, their files untouched. The audio and file work runs on the
// blocking pool.

#include <string>
#include <vector>

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "recordingId", "splitAtMs" (milliseconds, above 0): [first half id,
// second half id].
Task<Result<std::vector<std::string>>> split_recording(Call& call);
// "recordingIds" (two or more, each once): the merged recording's id. The
// sources are joined in the order they were recorded.
Task<Result<std::string>> merge_recordings(Call& call);

}  // namespace ql::commands::bodies
