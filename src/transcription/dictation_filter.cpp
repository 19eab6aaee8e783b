// Decides from a clip's samples whether its transcript counts at all, then cleans the text in a
// fixed order: labels per line, colour codes, blank markers, sound tags, white space and last a
// doubled phrase. Each stage works on the output of the one before, so the repeat check sees only
// plain words. The gain for quiet clips stands apart and changes samples in place. The functions
// share no changing state, only two patterns built on first use.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::dictation_filter"
#include "transcription/dictation_filter.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "transcription/transcript_data.hpp"

namespace ql::transcription {

namespace {

// The whole bracket content must be one listed tag: "[ Music Playing )" matches, while "(music
// box)" stays in the text.
constexpr std::string_view kNoiseTagPattern =
    "(?i)[\\(\\[]\\s*(?:music(?: playing)?|upbeat music|applause|laughter|laughs?|chuckles?|silence|inaudible|"
    "crosstalk|background noise|noise|static|wind|coughs?|coughing|sighs?|sniffs?|gasps?|groans?|breathing|"
    "beep(?:ing)?|ringing|no audio|no speech|blank[_ ]?audio|speaking (?:in )?foreign language|foreign language|"
    "non-english)\\s*[\\)\\]]";
constexpr std::string_view kBlankAudio = "[BLANK_AUDIO]";
constexpr std::string_view kAnsiColourPattern = "\\x1b\\[[0-9;]*m";

// Both texts are fixed and valid, so compiling cannot fail.
json::Regex compile_fixed(std::string_view pattern) {
  auto compiled = json::Regex::compile(pattern);
  if (!compiled) std::abort();
  return std::move(*compiled);
}

// Rust's idea of alphanumeric: Alphabetic, or a number of any kind.
bool is_alphanumeric(char32_t c) {
  if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Words are copied as byte ranges, with word_start at npos while between words. The offset is
// saved before decoding because decode_utf8 moves i past the character, and the last flush writes
// a word that runs to the end.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  auto flush = [&](std::size_t end) {
    if (word_start == std::string_view::npos) return;
    if (!out.empty()) out += ' ';
    out.append(text.substr(word_start, end - word_start));
    word_start = std::string_view::npos;
  };
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = text::decode_utf8(text, i);
    if (text::is_white_space(c)) {
      flush(at);
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  flush(text.size());
  return out;
}

// The first half of a text that says one phrase twice, when that half has
// more than two words; nothing otherwise.
std::optional<std::string> first_of_repeated_phrase(std::string_view text) {
  // Comparing only lower-cased letters and digits lets the halves differ in case and punctuation.
  // "Send it to Bob. send it to bob" has 22 letters, so half is 11 and starts[11] is byte 16,
  // where the second "send" begins; the result is "Send it to Bob.".
  std::vector<char32_t> letters;
  std::vector<std::size_t> starts;  // byte offset of each letter or digit
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = text::decode_utf8(text, i);
    if (!is_alphanumeric(c)) continue;
    letters.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    starts.push_back(at);
  }
  const std::size_t n = letters.size();
  if (n < 12 || n % 2 != 0) return std::nullopt;
  const std::size_t half = n / 2;
  if (!std::equal(letters.begin(), letters.begin() + half, letters.begin() + half)) return std::nullopt;
  const std::string_view first = text::trim_white_space(text.substr(0, starts[half]));
  // Short doublings may be meant: "thank you thank you" passes the length test with 16 letters but
  // has only two words per half, so it is kept whole.
  if (count_words(first) <= 2) return std::nullopt;
  return std::string(first);
}

}  // namespace

const json::Regex& noise_tag_regex() {
  static const json::Regex compiled = compile_fixed(kNoiseTagPattern);
  return compiled;
}

const json::Regex& ansi_colour_regex() {
  static const json::Regex compiled = compile_fixed(kAnsiColourPattern);
  return compiled;
}

bool clip_has_speech(std::span<const float> samples, std::uint32_t sample_rate) {
  if (samples.empty() || sample_rate == 0) return false;
  std::size_t active = 0;
  float peak = 0.0f;
  double sum_squares = 0.0;
  for (const float x : samples) {
    const float level = std::fabs(x);
    // Active samples are counted wherever they lie, not as one run. At 16000 Hz the minimum of
    // 0.05 s is 800 samples, so a click of 100 loud samples gives 0.00625 s and is refused however
    // high its peak.
    if (level >= kSpeechActiveLevel) ++active;
    if (level > peak) peak = level;
    sum_squares += static_cast<double>(x) * static_cast<double>(x);
  }
  // A NaN sample makes this NaN and the RMS test false; the peak test can still pass, since NaN
  // never raises the peak.
  const double rms = std::sqrt(sum_squares / static_cast<double>(samples.size()));
  const float voiced = static_cast<float>(active) / static_cast<float>(sample_rate);
  if (voiced >= kSpeechMinVoicedSeconds && (peak >= kSpeechMinPeak || rms >= kSpeechMinRms)) return true;
  QL_INFO("[dictation]",
          "clip_has_speech=false peak={:.4f} rms={:.4f} voiced={:.3f}s samples={} (need voiced>={:.2f}s and "
          "(peak>={:.3f} or rms>={:.4f}))",
          peak, rms, voiced, samples.size(), kSpeechMinVoicedSeconds, kSpeechMinPeak, kSpeechMinRms);
  return false;
}

void auto_gain_quiet_clip(std::span<float> samples) {
  float peak = 0.0f;
  for (const float x : samples) {
    if (std::isnan(x)) continue;
    peak = std::max(peak, std::fabs(x));
  }
  // Silence leaves here too, so the division below never sees a peak of 0.
  if (!(peak >= kQuietClipMinPeak && peak < kQuietClipTargetPeak)) return;
  // A peak of 0.1 gets a gain of 3 and reaches 0.3; a peak of 0.02 would need 15, is held to 12
  // and reaches 0.24.
  const float gain = std::min(kQuietClipTargetPeak / peak, kQuietClipMaxGain);
  QL_INFO("[dictation]", "auto-gain quiet clip: peak {:.4f} x{:.1f}", peak, gain);
  for (float& x : samples) x = std::clamp(x * gain, -1.0f, 1.0f);
}

std::string strip_speaker_label(std::string_view line) {
  const std::string_view l = text::trim_white_space(line);
  if (l.starts_with('[')) {
    if (const auto close = l.find(']', 1); close != std::string_view::npos) {
      const std::string_view inner = l.substr(1, close - 1);
      // Counted in characters rather than bytes, so a label in a non-Latin script gets the same
      // limit of 32. An empty "[]" is not a label.
      const std::size_t length = text::scalar_count(inner);
      if (length >= 1 && length <= 32 && inner.find('[') == std::string_view::npos)
        return std::string(text::trim_white_space(l.substr(close + 1)));
    }
  }
  // "Speaker 2: hello" becomes "hello", and the digits may be missing. Without a "-" or ":" after
  // them the line is ordinary speech, as in "speakers are loud", and is returned whole.
  if (l.size() >= 7 && text::equals_ignore_ascii_case(l.substr(0, 7), "speaker")) {
    std::string_view rest = text::trim_white_space(l.substr(7));
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    rest = text::trim_white_space(rest.substr(digits));
    if (!rest.empty() && (rest.front() == '-' || rest.front() == ':'))
      return std::string(text::trim_white_space(rest.substr(1)));
  }
  return std::string(l);
}

std::string filter_dictation_transcript(std::string_view text, std::span<const float> samples,
                                        std::uint32_t sample_rate) {
  // The gate comes first, so whatever text a recognizer produced for a silent clip is dropped
  // unread.
  if (!clip_has_speech(samples, sample_rate)) return {};
  std::string joined;
  for (std::size_t begin = 0;;) {
    const auto end = text.find('\n', begin);
    // Puts back the line break before every line but the first; the breaks become single blanks
    // when white space is collapsed.
    if (begin > 0) joined += '\n';
    joined +=
        strip_speaker_label(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  std::string cleaned = ansi_colour_regex().remove_all(joined);
  // The search resumes at the same offset after an erase, because the following text has moved
  // there; markers standing side by side are all found.
  for (std::size_t at = 0; (at = cleaned.find(kBlankAudio, at)) != std::string::npos;)
    cleaned.erase(at, kBlankAudio.size());
  // Collapsing must follow the tag removal, which leaves a gap: "so (music) yes" first becomes
  // "so" and "yes" with two blanks between them.
  cleaned = collapse_white_space(noise_tag_regex().remove_all(cleaned));
  if (auto first = first_of_repeated_phrase(cleaned)) return std::move(*first);
  return cleaned;
}

}  // namespace ql::transcription
