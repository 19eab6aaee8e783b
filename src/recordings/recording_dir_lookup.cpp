#include "recordings/recording_dir_lookup.hpp"

#include <fmt/format.h>

#include "recordings/path_safety.hpp"

namespace ql::recordings {

namespace fs = std::filesystem;

Task<Result<fs::path>> recording_dir_for_id(const RecordingFolderLoader& load, std::string recording_id) {
  auto loaded = co_await load(recording_id);
  if (!loaded) co_return fail(fmt::format("Failed to load recording: {}", loaded.error().message));
  if (!*loaded) co_return fail(fmt::format("Recording {} not found", recording_id));
  co_return resolve_recording_dir(**loaded);
}

std::optional<fs::path> find_recording_wav_file(const fs::path& folder) {
  for (const char* name : {"mixed_audio.wav", "mixed_audio_f32.wav"}) {
    fs::path candidate = folder / name;
    if (metadata_readable(candidate)) return candidate;
  }
  auto audio = find_recording_audio_file(folder);
  if (audio && audio->extension() == ".wav") return audio;
  return std::nullopt;
}

}  // namespace ql::recordings
