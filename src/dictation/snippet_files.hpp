#pragma once
// A warm-microphone dictation in the library: its id, its `recordings` row
// (kind "snippet") and its two clip files, and the names of the temporary
// folders a chat dictation writes its clip into.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/recording.hpp"

namespace ql::dictation {

inline constexpr std::string_view kSnippetOrigin = "notchbar-warm";
inline constexpr std::string_view kClipFileName = "mixed_audio.wav";
inline constexpr std::string_view kClipFloatFileName = "mixed_audio_f32.wav";
inline constexpr std::uint32_t kClipFileRate = 48000;
inline constexpr std::string_view kChatDictationFolderPrefix = "ql_chat_dictation_";

// The process-wide sequence shared by snippet ids and chat dictation
// folders: 0, 1, ... 9999, 0, ... (the value before the increase).
// Safe for concurrent use.
std::uint32_t next_snippet_sequence();
// The same counter, for tests that need it at a known value.
void set_snippet_sequence_for_test(std::uint32_t value);

// "<prefix><local time as %Y%m%d_%H%M%S_%3f>_<sequence as 4 digits>".
std::string sequenced_local_name(std::string_view prefix, std::chrono::system_clock::time_point now,
                                 std::uint32_t sequence);
// "snippet_20240523_101112_250_0007" for a new snippet, at `now` and with
// the next sequence number.
std::string next_snippet_id(std::chrono::system_clock::time_point now);

// "Dictation 3:07 PM": the time in the local time zone.
std::string snippet_title(std::chrono::system_clock::time_point now);

// The duration in whole milliseconds: seconds x 1000 rounded (halves away
// from zero), NaN and negatives 0, saturated at the 64-bit range.
std::int64_t clip_duration_ms(double seconds);

// The snippet's row as the finalize pipeline inserts it (no transcript;
// the caller may clear the audio path), stamped `now`.
db::Recording build_snippet_recording(std::string snippet_id, const std::filesystem::path& folder,
                                      const std::filesystem::path& audio_path, std::optional<std::string> source_app,
                                      std::optional<std::string> dictation_tone, double duration_seconds,
                                      std::chrono::system_clock::time_point now);

// Writes "mixed_audio.wav" (16-bit: x clamped to [-1, 1], times 32767,
// truncated) and then "mixed_audio_f32.wav" (32-bit float, as given), mono
// at 48000 Hz, into `folder`, which must exist. `samples` must already be
// at 48000 Hz. The writer's error stops at the first failing file.
Result<void> write_dictation_clip_wavs(const std::filesystem::path& folder, std::span<const float> samples);

// One clip sample as the 16-bit file holds it.
std::int16_t clip_sample_to_i16(float sample);

}  // namespace ql::dictation
