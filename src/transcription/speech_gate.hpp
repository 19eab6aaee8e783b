#pragma once
// Two checks the local transcription server applies to each 4-second chunk
// before and after transcribing it: whether the signal holds speech at all
// (so silence and steady noise never reach an engine), and whether a
// transcript is one of the stock phrases engines make up on near-silence;
// and where a whole recording pauses. All are pure functions, safe from any
// thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ql::transcription {

struct SpeechActivityConfig {
  std::size_t frame_size = 320;     // samples per analysis frame; never 0
  float noise_percentile = 0.2f;    // position of the noise floor in the sorted frame levels
  float floor = 0.006f;             // absolute RMS floor
  float noise_multiplier = 2.0f;
  float voiced_share = 0.1f;        // minimum share of voiced frames
  float absolute_voiced_share = 0.65f;
  float spread = 1.12f;             // 95th-percentile level / median level
  float zcr_min = 0.005f;
  float zcr_max = 0.35f;
};

// The microphone stream's parameters.
SpeechActivityConfig mic_speech_config();
// The system-audio stream's parameters (quieter, more compressed audio).
SpeechActivityConfig speaker_speech_config();

struct SpeechActivityReport {
  float rms = 0;
  float peak = 0;
  float noise_level = 0;
  float threshold = 0;
  float voiced_share = 0;
  float absolute_voiced_share = 0;
  float spread = 0;
  float mean_zcr = 0;
  bool speech = false;
};

// Frame-level analysis of a chunk of 16 kHz mono samples. Speech needs the
// chunk's RMS at or above the floor and either enough frames well above the
// noise floor, or enough frames above the absolute floor with a level
// spread that steady noise does not have.
SpeechActivityReport analyze_speech_activity(std::span<const float> samples, const SpeechActivityConfig& config);

// True when `text` is a phrase engines produce on near-silent audio: a
// filler word or stock phrase, one word repeated, or at most 3 bytes.
bool is_hallucination(std::string_view text);

struct AudioPause {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  bool operator==(const AudioPause&) const = default;
};

// Where 16 kHz mono `samples` pause for `min_ms` or longer: stretches in
// which no 20 ms frame rises above the recording's own quiet level (twice
// the level of its quietest tenth and a quarter of its loudest tenth's,
// never under the absolute floor of `mic_speech_config`), in order; one
// that runs to the end ends where the samples do.
std::vector<AudioPause> find_pauses(std::span<const float> samples, std::int64_t min_ms);

}  // namespace ql::transcription
