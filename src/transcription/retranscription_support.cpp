/*
 * Keeps the process-wide set of recordings being re-transcribed, resamples audio, and turns plain
 * text or timed recognition results into transcripts. A run is bracketed by marking its id and
 * unmarking it at the end, and one mutex guards the set for both calls and for the listing. The
 * transcript builders start from new_transcript_data and append through add_transcript_segment.
 * The resampler first settles the output length, so bad rates or an oversized result end in an
 * empty vector before memory is taken.
 */
#include "transcription/retranscription_support.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/app_settings.hpp"
#include "transcription/audio_loading.hpp"
#include "transcription/server_protocol.hpp"

namespace ql::transcription {

namespace {

// The mutex is held for each access to the ids; callers get copies and no reference into the set.
struct RunningRetranscriptions {
  std::mutex mutex;
  std::set<std::string> ids;
};

RunningRetranscriptions& running_retranscriptions() {
  // A local static is built once, on first use, even when several threads arrive together.
  static RunningRetranscriptions set;
  return set;
}

std::int64_t millis_since_epoch(SystemTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Output length and ratio of a resampling, or nothing when it gives no
// samples.
struct ResamplePlan {
  double ratio = 1;
  std::size_t length = 0;
};

// From 48000 to 16000 the ratio is 3, so 10 samples give floor(10 / 3) = 3 outputs. Zero samples
// or a zero rate give no plan, which also keeps the divisions defined.
std::optional<ResamplePlan> resample_plan(std::size_t n, std::uint32_t source_rate, std::uint32_t target_rate) {
  if (n == 0 || source_rate == 0 || target_rate == 0) return std::nullopt;
  ResamplePlan plan;
  plan.ratio = static_cast<double>(source_rate) / static_cast<double>(target_rate);
  const double length = std::floor(static_cast<double>(n) / plan.ratio);
  // Written as a negation so that a NaN is refused too. The upper bound must be tested while the
  // length is still a double, before the cast and the allocation.
  if (!(length >= 0) || length > static_cast<double>(kMaxResampledSamples)) return std::nullopt;
  plan.length = static_cast<std::size_t>(length);
  return plan;
}

template <class Blend>
std::vector<float> resample_with(std::span<const float> in, std::uint32_t source_rate, std::uint32_t target_rate,
                                 Blend blend) {
  // Two rates of 0 are equal as well, but they go on to resample_plan, which refuses them.
  if (source_rate == target_rate && source_rate != 0) return std::vector<float>(in.begin(), in.end());
  auto plan = resample_plan(in.size(), source_rate, target_rate);
  if (!plan) return {};
  // Cannot wrap below zero: a plan exists for non-empty input alone.
  const std::size_t last = in.size() - 1;
  std::vector<float> out(plan->length);
  for (std::size_t i = 0; i < plan->length; ++i) {
    const double p = plan->ratio * static_cast<double>(i);
    const auto k = std::min(static_cast<std::size_t>(std::floor(p)), last);
    const auto f = static_cast<float>(p - std::floor(p));
    // Holds the final sample when there is no right neighbour. With 4 samples from 8000 to 16000
    // the ratio is 0.5; output 7 sits at 3.5, so k is 3 and k1 stays 3 instead of reading index 4.
    const std::size_t k1 = std::min(k + 1, last);
    out[i] = blend(in[k], in[k1], f);
  }
  return out;
}

// One run of words of one speaker (or of no speaker).
struct WordGroup {
  std::optional<std::uint32_t> speaker;
  double start = 0;
  double end = 0;
  std::vector<std::string> words;
};

// Compares the whole word, so "," attaches while "..." gets a blank before it.
bool attaches_to_previous(std::string_view word) {
  static constexpr std::string_view kAttached[] = {"!", "%", ")", ",", ".", ":", ";", "?", "]", "}", "'s"};
  return std::find(std::begin(kAttached), std::end(kAttached), word) != std::end(kAttached);
}

// The words "Hello", ",", "world", "." become "Hello, world."
std::string join_group_words(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) {
    if (!text.empty() && !attaches_to_previous(w)) text += ' ';
    text += w;
  }
  return text;
}

std::optional<std::string> speaker_label(std::optional<std::uint32_t> speaker) {
  if (!speaker) return std::nullopt;
  // Widened before adding 1, so the largest 32-bit speaker number does not wrap to 0. Speaker 0
  // reads "Speaker 1".
  return fmt::format("Speaker {}", static_cast<std::uint64_t>(*speaker) + 1);
}

}  // namespace

// Test and insertion are one step under the lock, so of two simultaneous calls for an id one
// fails. A caller that was refused must not unmark the id, because that would release the run that
// holds it.
Result<std::string> mark_retranscription_active(const std::string& recording_id) {
  auto& running = running_retranscriptions();
  std::lock_guard lock(running.mutex);
  if (!running.ids.insert(recording_id).second) return fail("Transcription is already running for this recording");
  return recording_id;
}

void unmark_retranscription_active(const std::string& recording_id) {
  auto& running = running_retranscriptions();
  std::lock_guard lock(running.mutex);
  running.ids.erase(recording_id);
}

std::vector<std::string> active_retranscription_ids() {
  auto& running = running_retranscriptions();
  std::lock_guard lock(running.mutex);
  // The copy is made before the lock is released.
  return {running.ids.begin(), running.ids.end()};
}

std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t source_rate,
                                   std::uint32_t target_rate) {
  return resample_with(samples, source_rate, target_rate, [](float a, float b, float f) { return a + (b - a) * f; });
}

transcription::TranscriptData single_segment_transcript(const std::string& recording_id, std::string text,
                                                        std::string source, SystemTime now) {
  auto transcript = transcription::new_transcript_data(recording_id, now);
  transcription::add_transcript_segment(transcript, std::move(text), std::move(source), millis_since_epoch(now),
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  return transcript;
}

std::optional<std::string> read_transcription_language(SettingsStores& settings) {
  auto store = platform::open_app_settings_file(settings, "settings.json");
  if (!store) return std::nullopt;
  auto value = (*store)->get("transcription_language");
  if (!value || !value->is_string()) return std::nullopt;
  return transcription::parse_transcription_language(value->get<std::string>());
}

Result<std::filesystem::path> audio_file_or_not_found(const std::optional<std::filesystem::path>& audio_path) {
  if (!audio_path) return fail("Audio file not found. Recording may have been deleted or audio storage is disabled.");
  return *audio_path;
}

transcription::TranscriptData build_transcript_from_words(const std::string& recording_id,
                                                          std::span<const TimedResultView> items, SystemTime now) {
  auto transcript = transcription::new_transcript_data(recording_id, now);
  std::int64_t stamp = millis_since_epoch(now);
  auto add = [&](std::string text, std::optional<std::pair<double, double>> timing,
                 std::optional<std::uint32_t> speaker, std::optional<double> confidence) {
    // The stamp advances only when a segment is added, so skipped items leave no gap in the
    // sequence.
    transcription::add_transcript_segment(transcript, std::move(text), "mixed", stamp++, timing, speaker,
                                          speaker_label(speaker), confidence);
  };
  for (const auto& item : items) {
    const bool has_words = item.words != nullptr && !item.words->empty();
    std::size_t added = 0;
    if (item.words) {
      std::vector<WordGroup> groups;
      bool any_punctuated = false;
      for (const auto& w : *item.words) {
        const bool punctuated = w.punctuated_word && !text::is_blank(*w.punctuated_word);
        any_punctuated = any_punctuated || punctuated;
        // A blank punctuated form falls back to the plain word. Words blank after trimming are
        // dropped here, so they neither open a group nor move its end.
        const std::string text(text::trim_white_space(punctuated ? *w.punctuated_word : w.word));
        if (text.empty()) continue;
        // A speaker who returns starts a new group: speakers 0, 0, 1, 0 give three. A word without
        // a speaker differs from one of speaker 0.
        if (groups.empty() || groups.back().speaker != w.speaker) {
          groups.push_back({w.speaker, w.start, w.end, {}});
        }
        groups.back().end = w.end;
        groups.back().words.push_back(text);
      }
      // With one group and no punctuated words, the item's own text is preferred, since it may
      // carry punctuation the bare words lack. With several groups it cannot be divided among the
      // speakers.
      const bool item_text_whole = groups.size() == 1 && !text::is_blank(item.text) && !any_punctuated;
      for (const auto& g : groups) {
        std::string text = item_text_whole ? std::string(item.text) : join_group_words(g.words);
        if (text::is_blank(text)) continue;
        add(std::move(text), std::pair{g.start, g.end}, g.speaker, item.confidence);
        ++added;
      }
    }
    // The item's text is a fallback; using it after groups were added would repeat the same
    // speech.
    if (added > 0 || text::is_blank(item.text)) continue;
    double start = 0;
    // Start comes from the item, then its first word, then the transcript's duration so far, which
    // places the text after what is already there.
    if (item.start) start = *item.start;
    else if (has_words) start = item.words->front().start;
    else start = transcript.duration.value_or(0.0);
    double end = 0;
    // Without a duration or words the length is estimated at 0.4 s a word, held between 1 and 10
    // s: 1 word gives 1 s, 10 words 4 s, 30 words 10 s.
    if (item.duration) end = start + *item.duration;
    else if (has_words) end = item.words->back().end;
    else end = start + std::clamp(0.4 * static_cast<double>(transcription::count_words(item.text)), 1.0, 10.0);
    add(std::string(item.text), std::pair{start, end}, item.speaker, item.confidence);
  }
  return transcript;
}

}  // namespace ql::transcription
