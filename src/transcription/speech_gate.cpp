/*
 * Judges from samples whether a chunk holds speech, spots stock phrases in recognised text, and
 * finds the pauses in a recording. The gate and the pause finder both cut the samples into frames,
 * sort the frames' RMS levels and derive a limit from them, so it follows the recording's own
 * noise, with a configured floor beneath it. No state is kept between calls.
 */
#include "transcription/speech_gate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace ql::transcription {

SpeechActivityConfig mic_speech_config() { return {}; }

// Fields not set here keep the defaults, which are the microphone's values.
SpeechActivityConfig speaker_speech_config() {
  SpeechActivityConfig c;
  c.floor = 0.003f;
  c.noise_multiplier = 1.6f;
  c.voiced_share = 0.06f;
  c.absolute_voiced_share = 0.55f;
  c.spread = 1.08f;
  return c;
}

namespace {

float speech_gate_rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  // Summed as a double, since a float total over a long chunk would lose small squares.
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

std::size_t speech_gate_zero_crossings(std::span<const float> frame) {
  std::size_t n = 0;
  // Zero counts as positive, so a frame of zeros has no crossings and 1, -1, 0 has two.
  for (std::size_t i = 1; i < frame.size(); ++i)
    if ((frame[i - 1] >= 0.0f) != (frame[i] >= 0.0f)) ++n;
  return n;
}

}  // namespace

SpeechActivityReport analyze_speech_activity(std::span<const float> samples, const SpeechActivityConfig& config) {
  SpeechActivityReport r;
  r.rms = speech_gate_rms(samples);
  for (float s : samples)
    if (!std::isnan(s)) r.peak = std::max(r.peak, std::fabs(s));
  r.threshold = config.floor;
  const std::size_t frame = std::max<std::size_t>(config.frame_size, 1);
  const std::size_t n = samples.size() / frame;
  // Less than one whole frame leaves only the RMS, peak and threshold filled in.
  if (n == 0) return r;

  std::vector<float> levels(n);
  for (std::size_t i = 0; i < n; ++i) levels[i] = speech_gate_rms(samples.subspan(i * frame, frame));
  std::vector<float> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const float pct = std::clamp(config.noise_percentile, 0.0f, 1.0f);
  r.noise_level = sorted[static_cast<std::size_t>(pct * static_cast<float>(n - 1))];
  // The index rounds down: of 100 sorted frames this takes number 94, counted from 0, so a few
  // clicks do not set the high level.
  const float high = sorted[static_cast<std::size_t>(static_cast<float>(n - 1) * 0.95f)];
  const float median = sorted[n / 2];
  // With the speaker's values a noise level of 0.004 gives 0.0064; one of 0.001 gives 0.0016, and
  // the floor of 0.003 holds.
  r.threshold = std::max(config.noise_multiplier * r.noise_level, config.floor);
  r.spread = high / std::max(median, 1e-9f);

  std::size_t voiced = 0;
  std::size_t absolute = 0;
  double zcr_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float zcr = static_cast<float>(speech_gate_zero_crossings(samples.subspan(i * frame, frame))) /
                      static_cast<float>(frame);
    zcr_sum += zcr;
    // Rumble crosses zero rarely and hiss very often; frames outside the range count as neither
    // kind of voiced, however loud.
    if (zcr >= config.zcr_min && zcr <= config.zcr_max) {
      if (levels[i] >= r.threshold) ++voiced;
      if (levels[i] >= config.floor) ++absolute;
    }
  }
  const float total = static_cast<float>(n);
  r.voiced_share = static_cast<float>(voiced) / total;
  r.absolute_voiced_share = static_cast<float>(absolute) / total;
  r.mean_zcr = static_cast<float>(zcr_sum / static_cast<double>(n));
  // Unbroken speech raises its own noise level: frames all near 0.02 give the speaker a threshold
  // of 0.032, which none reaches. The second route counts frames above the floor instead, and asks
  // for some spread so that a steady hum does not pass.
  r.speech = r.rms >= config.floor &&
             (r.voiced_share >= config.voiced_share ||
              (r.absolute_voiced_share >= config.absolute_voiced_share && r.spread >= config.spread));
  return r;
}

bool is_hallucination(std::string_view text) {
  static constexpr std::array<std::string_view, 13> kStock{
      "so", "mm", "uh", "um", "ah", "oh", "you", "bye", "hmm", "hey", "okay", "thank you", "thanks for watching"};
  const std::string lowered_whole = text::unicode_lower(text);
  // A view into `lowered_whole`, which must live as long as it and `words` are used.
  const std::string_view lowered = text::trim_white_space(lowered_whole);
  if (std::find(kStock.begin(), kStock.end(), lowered) != kStock.end()) return true;
  const auto words = text::white_space_words(lowered);
  if (words.size() >= 2 && std::all_of(words.begin(), words.end(), [&](auto w) { return w == words.front(); }))
    return true;
  // Counts bytes after trimming: "yes" is dropped and "yeah" kept, and empty text is dropped too.
  return text::trim_white_space(text).size() <= 3;
}

std::vector<AudioPause> find_pauses(std::span<const float> samples, std::int64_t min_ms) {
  constexpr std::size_t kFrame = 320;  // 20 ms
  constexpr std::int64_t kFrameMs = 20;
  const std::size_t n = samples.size() / kFrame;
  std::vector<AudioPause> pauses;
  if (n == 0) return pauses;
  std::vector<float> levels(n);
  for (std::size_t i = 0; i < n; ++i) {
    levels[i] = speech_gate_rms(samples.subspan(i * kFrame, kFrame));
    // Nothing is taken for silence that cannot be read.
    if (std::isnan(levels[i])) levels[i] = std::numeric_limits<float>::infinity();
  }
  std::vector<float> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  // The quietest tenth of a recording is its room (the gaps between words
  // and turns), its loudest tenth its speech; silence stays near the room
  // and well under the speech, so a recording of steady sound has none.
  const float room = sorted[(n - 1) / 10];
  const float loud = sorted[(n - 1) * 9 / 10];
  // Room 0.002 and loud 0.1 give 0.004. Steady sound at 0.05 gives 0.0125, which no frame falls
  // below. The floor lets a wholly silent recording count as one pause.
  const float quiet = std::max(std::min(2.0f * room, loud / 4.0f), mic_speech_config().floor);
  std::size_t run = 0;
  // `end` is the first frame after the run: 30 quiet frames closed at frame 100 span 1400 to 2000
  // ms. A run of 0 adds nothing, so calling this at each loud frame is harmless.
  const auto close = [&](std::size_t end) {
    const auto start_ms = static_cast<std::int64_t>(end - run) * kFrameMs;
    // A pause that runs to the end ends with the samples, a last part
    // frame included.
    const auto end_ms = end == n ? static_cast<std::int64_t>(samples.size() * 1000 / 16000)
                                 : static_cast<std::int64_t>(end) * kFrameMs;
    if (run > 0 && end_ms - start_ms >= min_ms) pauses.push_back({start_ms, end_ms});
    run = 0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (levels[i] < quiet) {
      ++run;
    } else {
      close(i);
    }
  }
  // Without this last call a pause that reaches the end would be lost.
  close(n);
  return pauses;
}

}  // namespace ql::transcription
