/*
 * Compares the newest interim text with the newest final text word by word and hands out what the
 * final text lacks. The setters keep one item of each kind, and a new final clears the interim.
 * The overlap is worked out only when the tail is asked for, on normalized copies of the words, so
 * the returned words keep their own case and punctuation.
 */
#include "transcription/live_transcript_assembler.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/text.hpp"

namespace ql::transcription {

namespace {

// Splits at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t next = i;
    // decode_utf8 moves `next` past the character, so `i` still marks its first byte and a word
    // ends just before the white space.
    if (ql::text::is_white_space(ql::text::decode_utf8(s, next))) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i = next;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string join_words(const std::vector<std::string_view>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) out.push_back(' ');
    out.append(words[i]);
  }
  return out;
}

bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '\'';
}

// Bytes of a multi-byte UTF-8 character are all >= 0x80 and never word
// characters, so trimming by byte removes whole characters.
std::string normalize_word(std::string_view w) {
  // "Hello," becomes "hello" and "(don't)" becomes "don't"; a lone "..." becomes empty.
  std::size_t b = 0, e = w.size();
  while (b < e && !is_word_char(static_cast<unsigned char>(w[b]))) ++b;
  while (e > b && !is_word_char(static_cast<unsigned char>(w[e - 1]))) --e;
  std::string out(w.substr(b, e - b));
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Two words of pure punctuation both normalize to empty; without the first test they would count
// as an overlap.
bool words_match(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

}  // namespace

// Committed "we will meet" and pending "Meet on Monday" overlap by one word, which leaves "on
// Monday".
std::string strip_committed_overlap(const std::optional<std::string>& committed, std::string_view pending) {
  const auto pending_words = split_words(pending);
  if (pending_words.empty()) return {};
  std::string joined = join_words(pending_words, 0);
  if (!committed) return joined;
  const auto committed_words = split_words(*committed);
  if (committed_words.empty()) return joined;

  std::vector<std::string> cw, pw;
  cw.reserve(committed_words.size());
  pw.reserve(pending_words.size());
  for (auto w : committed_words) cw.push_back(normalize_word(w));
  for (auto w : pending_words) pw.push_back(normalize_word(w));

  // Last k committed words against the first k pending words.
  auto overlap = [&](std::size_t k) {
    // Needs k <= cw.size(), or the unsigned subtraction wraps; both callers below keep to that.
    const std::size_t offset = cw.size() - k;
    for (std::size_t i = 0; i < k; ++i)
      if (!words_match(cw[offset + i], pw[i])) return false;
    return true;
  };

  if (cw.size() >= pw.size() && overlap(pw.size())) return {};  // already committed
  // Longest first: committed "no no" against pending "no no no" matches at k = 2 and leaves one
  // "no", where starting at k = 1 would leave two. The early returns make both sizes at least 1.
  for (std::size_t k = std::min(cw.size(), pw.size()); k >= 1; --k)
    if (overlap(k)) return join_words(pending_words, k);
  return joined;
}

void LiveTranscriptAssembler::set_pending_transcript_text(std::string_view text, std::string_view source_label) {
  const auto trimmed = ql::text::trim_white_space(text);
  if (trimmed.empty()) return;
  pending_ = PendingTranscript{std::string(trimmed), std::string(source_label)};
}

void LiveTranscriptAssembler::set_committed_transcript_text(std::string_view text) {
  const auto trimmed = ql::text::trim_white_space(text);
  // Replaces the earlier final text instead of extending it, so overlap is measured against the
  // latest non-blank final only.
  if (!trimmed.empty()) committed_ = std::string(trimmed);
  pending_.reset();
}

bool LiveTranscriptAssembler::has_uncommitted_tail() const {
  return pending_ && !strip_committed_overlap(committed_, pending_->text).empty();
}

std::optional<PendingTranscript> LiveTranscriptAssembler::take_uncommitted_tail() {
  // Clears the item before the overlap is known, so a tail that turns out to be fully committed is
  // gone too.
  auto taken = std::exchange(pending_, std::nullopt);
  if (!taken) return std::nullopt;
  auto tail = strip_committed_overlap(committed_, taken->text);
  if (tail.empty()) return std::nullopt;
  return PendingTranscript{std::move(tail), std::move(taken->source_label)};
}

}  // namespace ql::transcription
