#pragma once
// What is done around every whole-clip recognition of dictation audio: an
// energy gate that decides whether a clip holds speech at all (a tapped key
// gives silence or one click), a gain for quiet clips, and the filter that
// strips from a recognizer's text what is not speech (speaker labels,
// blank-audio markers, bracketed sound tags such as "(music)", terminal
// colour codes) and a phrase said twice.
//
// Callers pass mono clips at 16000 Hz. Every function is safe for
// concurrent use; the two patterns are compiled once per process, on first
// use, and then only read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/regex.hpp"

namespace ql::transcription {

// The energy gate's thresholds: a sample at or above kSpeechActiveLevel is
// active; speech needs kSpeechMinVoicedSeconds of active samples and either
// the peak or the RMS level given.
inline constexpr float kSpeechActiveLevel = 0.008f;
inline constexpr float kSpeechMinVoicedSeconds = 0.05f;
inline constexpr float kSpeechMinPeak = 0.02f;
inline constexpr double kSpeechMinRms = 0.004;
// A clip whose peak lies in [kQuietClipMinPeak, kQuietClipTargetPeak) is
// raised towards kQuietClipTargetPeak, by at most kQuietClipMaxGain.
inline constexpr float kQuietClipMinPeak = 0.02f;
inline constexpr float kQuietClipTargetPeak = 0.3f;
inline constexpr float kQuietClipMaxGain = 12.0f;

// Bracketed tags that name a sound or the absence of speech: '(' or '[',
// white space, one tag of a fixed list in any case, white space, ')' or
// ']' (the two brackets need not match).
const json::Regex& noise_tag_regex();
// ECMA-48 Select Graphic Rendition sequences: ESC '[' digits and ';' 'm'.
const json::Regex& ansi_colour_regex();

// No samples or a rate of 0: false. Otherwise speech when the active
// samples last at least 0.05 s and the peak is at least 0.02 or the RMS at
// least 0.004; a refusal is logged with the measurements.
bool clip_has_speech(std::span<const float> samples, std::uint32_t sample_rate);

// A clip peaking in [0.02, 0.3) is multiplied by min(0.3 / peak, 12) and
// clamped to [-1, 1]; any other clip is left alone. NaN samples do not
// count towards the peak.
void auto_gain_quiet_clip(std::span<float> samples);

// The line trimmed, without a leading "[...]" of 1 to 32 characters (no
// "[" inside) or a leading "speaker", digits and ":" or "-" (any case).
std::string strip_speaker_label(std::string_view line);

// Empty when the clip holds no speech. Otherwise the text with each line's
// label stripped, colour codes, "[BLANK_AUDIO]" and sound tags removed,
// white space collapsed to single blanks, and a text that is one phrase
// said twice (its letters and digits, lower-cased, at least 12 and the two
// halves equal) cut to its first half when that holds more than 2 words.
std::string filter_dictation_transcript(std::string_view text, std::span<const float> samples,
                                        std::uint32_t sample_rate);

}  // namespace ql::transcription
