// The clean-up's text repairs: the local repairs used when no model reply
// is (spacing, a transcript recognised twice in a row, paragraphs, the
// capital of a very short utterance), and the repairs made to a model's
// reply before it is checked (preambles, code fences, quotes, role labels).

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/text.hpp"
#include "dictation/cleanup_reply_checks.hpp"
#include "dictation/cleanup_words.hpp"

namespace ql::dictation {

using namespace cleanup;

namespace {

// Matched against the start of the lower-cased reply without a word boundary, so "ok" also fits
// "okra". That is tolerable because an opener alone removes nothing: an early colon and a lead-in
// word before it are needed too.
constexpr std::array<std::string_view, 11> kReplyOpeners{"sure",        "okay",    "ok",         "of course",
                                                         "certainly",   "here's",  "here is",    "got it",
                                                         "alright",     "no problem", "absolutely"};
// Looked for anywhere in the text before the colon, inside longer words as well: "clean" also
// finds "cleaned" and "cleanup".
constexpr std::array<std::string_view, 7> kLeadInWords{"clean",   "text",   "version", "transcript",
                                                       "revised", "edited", "polished"};
// A preamble's colon lies no further into the reply than this byte.
constexpr std::size_t kPreambleColonLimit = 80;

// `prefix` is the label as it stands in a reply, colon included; `word` is what is looked up in
// the dictation to decide whether the user said it.
struct RoleWord {
  std::string_view prefix;
  std::string_view word;
};
// The prefixes must stay lower case: the search for a marker inside the reply is an exact find on
// lower-cased text.
constexpr std::array<RoleWord, 3> kRolePrefixes{{{"assistant:", "assistant"}, {"system:", "system"}, {"user:", "user"}}};

constexpr std::array<std::string_view, 4> kSpeakerLabels{"AI", "User", "System", "Assistant"};
constexpr std::size_t kRepeatMinWords = 24;
// At the minimum of 24 words there are 12 pairs and 11/12 is 0.917, so every pair must match. One
// differing pair is first allowed at 17 pairs (16/17 is 0.941), a text of 34 words.
constexpr float kRepeatShare = 0.94f;

struct SpacingRepair {
  std::string_view from;
  std::string_view to;
};
// Each entry begins with exactly one space, so the repairs rely on words already joined by single
// spaces.
constexpr std::array<SpacingRepair, 7> kSpacingRepairs{
    {{" ,", ","}, {" .", "."}, {" !", "!"}, {" ?", "?"}, {" ;", ";"}, {" :", ":"}, {" n't", "n't"}}};

// Joins the half-open range [from, to); `to` must not exceed words.size(). An empty range gives an
// empty string.
std::string join_words(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// `from` must not be empty, or the search would succeed at every position. The search resumes
// after the inserted text, so a replacement is never itself searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text::equals_ignore_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

// `n` must be above zero or the loop never advances. Seven words with n = 3 give groups of 3, 3
// and 1; line breaks inside the text become single spaces.
void push_word_groups(std::vector<std::string>& chunks, std::string_view text, std::size_t n) {
  const auto words = text::white_space_words(text);
  for (std::size_t at = 0; at < words.size(); at += n) chunks.push_back(join_words(words, at, std::min(words.size(), at + n)));
}


// Each line without a quote mark at its start or end that no other on the
// line matches (an odd count on the line): a repeat the model opened on
// each line and never closed. A lone mark inside a line stays: it may be a
// dictated "quote".
std::string without_unmatched_edge_quotes(std::string_view text) {
  std::string out;
  // The bound is <= so that an empty last line is visited too; a line that ends at text.size()
  // sets `at` one past it, which ends the loop.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, lf - at);
    if (std::count(line.begin(), line.end(), '"') % 2 == 1) {
      const std::string_view inner = text::trim_white_space(line);
      if (inner.starts_with('"'))
        line = text::trim_white_space_start(inner.substr(1));
      else if (inner.ends_with('"'))
        line = text::trim_white_space_end(inner.substr(0, inner.size() - 1));
    }
    out += line;
    if (lf < text.size()) out += '\n';
    at = lf + 1;
  }
  return std::string(text::trim_white_space(out));
}


// Whether two white-space words are one word, case and outer punctuation
// aside.
bool same_word(std::string_view a, std::string_view b) { return normalized_words(a) == normalized_words(b); }

}  // namespace

std::size_t count_words(std::string_view text) { return text::white_space_words(text).size(); }

std::vector<std::string> split_into_chunks(std::string_view text, std::size_t words_per_chunk) {
  if (words_per_chunk == 0) throw std::invalid_argument("chunk size must be non-zero");
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return {};
  // A text that fits is returned with its inner spacing and line breaks untouched, unlike one that
  // is cut into word groups.
  if (count_words(trimmed) <= words_per_chunk) return {std::string(trimmed)};
  const auto sentences = chunk_sentences(trimmed);
  std::vector<std::string> chunks;
  if (sentences.size() < 2) {
    push_word_groups(chunks, trimmed, words_per_chunk);
    return chunks;
  }
  std::string current;
  std::size_t current_words = 0;
  // Ends the chunk being built. The string is cleared explicitly because a moved-from string has
  // no specified content, and the word count must fall back to zero with it.
  auto close = [&] {
    if (!text::is_blank(current)) chunks.push_back(std::move(current));
    current.clear();
    current_words = 0;
  };
  for (auto sentence : sentences) {
    const std::size_t words = count_words(sentence);
    // The open chunk is closed first to keep the text's order. The last word group of a long
    // sentence stays a chunk of its own, even if the next sentence would fit into it.
    if (words > words_per_chunk) {
      if (current_words > 0) close();
      push_word_groups(chunks, sentence, words_per_chunk);
    } else if (current_words + words > words_per_chunk) {
      // With a limit of 10 and sentences of 4, 5 and 3 words, the first two share a chunk of 9;
      // the third would make 12, so it starts a new one.
      close();
      current = std::string(sentence);
      current_words = words;
    } else {
      if (!current.empty()) current += ' ';
      current += sentence;
      current_words += words;
    }
  }
  close();
  std::erase_if(chunks, [](const std::string& chunk) { return text::is_blank(chunk); });
  // A text that is not blank therefore never yields an empty list.
  if (chunks.empty()) return {std::string(trimmed)};
  return chunks;
}

std::string collapse_repeated_utterance(std::string_view text) {
  const auto words = text::white_space_words(text);
  // An odd count can't be two equal halves, so it is left alone whatever it repeats.
  if (words.size() < kRepeatMinWords || words.size() % 2 != 0) return std::string(text);
  const std::size_t half = words.size() / 2;
  std::size_t equal = 0;
  for (std::size_t i = 0; i < half; ++i)
    if (same_word(words[i], words[i + half])) ++equal;
  if (static_cast<float>(equal) / static_cast<float>(half) >= kRepeatShare) return join_words(words, 0, half);
  return std::string(text);
}

std::string paragraphize(std::string_view text) {
  const std::string collapsed = collapse_repeated_utterance(text);
  const std::string trimmed(text::trim_white_space(collapsed));
  // A blank line means the text already has paragraphs, and these are kept as they are.
  if (trimmed.find("\n\n") != std::string::npos) return trimmed;
  const auto sentences = paragraph_sentences(trimmed);
  if (sentences.size() <= 3) return trimmed;
  std::string out;
  for (std::size_t k = 0; k < sentences.size(); ++k) {
    // Counting from zero, the break falls before sentences 3, 6 and so on: seven sentences become
    // paragraphs of 3, 3 and 1.
    if (k > 0) out += k % 3 == 0 ? "\n\n" : " ";
    out += sentences[k];
  }
  return std::string(text::trim_white_space(out));
}

std::string normalize_spacing(std::string_view text) {
  const auto words = text::white_space_words(text);
  // Joining comes first: it gives the repairs the single spaces they look for. It also drops the
  // input's line breaks, so the paragraphs of the result are made anew by paragraphize.
  std::string out = join_words(words, 0, words.size());
  for (const auto& repair : kSpacingRepairs) replace_all(out, repair.from, repair.to);
  return paragraphize(text::trim_white_space(out));
}

std::string clean_short_utterance(std::string_view text) {
  const std::string spaced = normalize_spacing(text);
  if (spaced.empty()) return spaced;
  std::size_t after_first = 0;
  // decode_utf8 moves `after_first` past the whole first character, so a letter of several bytes
  // such as "é" is upper-cased as one and not split.
  text::decode_utf8(spaced, after_first);
  return text::unicode_upper(std::string_view(spaced).substr(0, after_first)) + spaced.substr(after_first);
}

// The order matters: each repair looks at the very start or end of what the previous one left, so
// a fence behind a preamble, or quotes inside a fence, are only seen once the outer layer is gone.
std::string strip_model_role_prefixes(std::string_view reply, std::string_view dictation) {
  std::string text(text::trim_white_space(reply));

  // A polite preamble ("Sure! Here is the cleaned text:") unless the
  // dictation itself begins with the same words.
  const std::string lower = text::unicode_lower(text);
  const bool opens_politely =
      std::any_of(kReplyOpeners.begin(), kReplyOpeners.end(), [&](std::string_view o) { return lower.starts_with(o); });
  if (opens_politely) {
    // The colon is sought in the reply itself, not in its lower-cased copy, whose byte offsets can
    // differ.
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && colon <= kPreambleColonLimit) {
      const std::string_view before = std::string_view(text).substr(0, colon);
      const std::string before_lower = text::unicode_lower(before);
      const bool leads_in = std::any_of(kLeadInWords.begin(), kLeadInWords.end(),
                                        [&](std::string_view w) { return before_lower.find(w) != std::string::npos; });
      if (leads_in) {
        const auto preamble_words = normalized_words(before);
        const auto dictation_words = normalized_words(dictation);
        // The size test must come before std::equal, which reads as many dictation words as the
        // preamble has. A dictation that itself begins "Okay, here is the text" keeps those words.
        const bool dictated = !preamble_words.empty() && dictation_words.size() >= preamble_words.size() &&
                              std::equal(preamble_words.begin(), preamble_words.end(), dictation_words.begin());
        if (!dictated) {
          const std::string_view rest = text::trim_white_space(std::string_view(text).substr(colon + 1));
          // A reply that is nothing but a preamble is left whole here instead of becoming empty.
          if (!rest.empty()) text = std::string(rest);
        }
      }
    }
  }

  // A code fence: its first line (the language tag) goes with it.
  if (text.starts_with("```")) {
    std::string_view body = text;
    while (body.starts_with("```")) body.remove_prefix(3);
    body = text::trim_white_space(body);
    if (const auto lf = body.find('\n'); lf != std::string_view::npos) body.remove_prefix(lf + 1);
    while (body.ends_with("```")) body.remove_suffix(3);
    text = std::string(text::trim_white_space(body));
  }

  // The length test keeps a lone quote mark, which is both front and back, from making size() - 2
  // wrap round.
  if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\'')))
    text = std::string(text::trim_white_space(std::string_view(text).substr(1, text.size() - 2)));
  // Brackets the model put around the whole reply, where the dictation
  // holds none.
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')' && dictation.find('(') == std::string_view::npos &&
      std::count(text.begin(), text.end(), '(') == 1 && std::count(text.begin(), text.end(), ')') == 1)
    text = std::string(text::trim_white_space(std::string_view(text).substr(1, text.size() - 2)));
  // A quote mark the model opened or closed and never matched: the user
  // would paste a stray '"' before or after their words.
  if (dictation.find('"') == std::string_view::npos) text = without_unmatched_edge_quotes(text);

  // Leading role prefixes, up to the first whose word the dictation uses.
  for (bool removed = true; removed;) {
    // Each pass removes one prefix and starts over, so stacked labels go in any order: "User:
    // system: Hello" becomes "Hello".
    removed = false;
    for (const auto& role : kRolePrefixes) {
      if (!starts_with_ascii_ci(text, role.prefix)) continue;
      // Leaves `removed` false, so this ends the outer loop as well.
      if (dictation_has_word(dictation, role.word)) break;
      text = std::string(text::trim_white_space_start(std::string_view(text).substr(role.prefix.size())));
      removed = true;
      break;
    }
  }

  // Whatever follows a role marker is the model talking to itself.
  const std::string folded = ascii_lower(text);
  // The offset is found in the folded copy but cuts `text`, so folding must keep every byte in
  // place; that is why only ASCII letters are lowered. npos is the largest value, so std::min
  // ignores a marker that is absent.
  std::size_t cut = std::string::npos;
  for (const auto& role : kRolePrefixes) {
    // A marker that opens a line cuts even when the dictation uses its word; one after a space
    // cuts only when it does not. "Send it.\nUser: thanks" becomes "Send it.", while a dictated
    // "tell the user: wait" stays.
    cut = std::min(cut, folded.find("\n" + std::string(role.prefix)));
    if (!dictation_has_word(dictation, role.word)) cut = std::min(cut, folded.find(" " + std::string(role.prefix)));
  }
  if (cut != std::string::npos) text = std::string(text::trim_white_space(std::string_view(text).substr(0, cut)));

  // Takes off labels left at the very end, including one with no space before it, as in
  // "Done.User:". Every pass shortens the text, so the loop ends.
  for (bool removed = true; removed;) {
    removed = false;
    for (const auto& role : kRolePrefixes) {
      if (ends_with_ascii_ci(text, role.prefix)) {
        text = std::string(text::trim_white_space_end(std::string_view(text).substr(0, text.size() - role.prefix.size())));
        removed = true;
        break;
      }
    }
  }
  return text;
}

std::string strip_trailing_speaker_label(std::string_view text, std::string_view dictation) {
  const std::string_view trimmed = text::trim_white_space_end(text);
  std::size_t word_start = std::string_view::npos;
  // Decoding advances `i`, hence no step in the loop header. `word_start` ends up just after the
  // last white space, where the last word begins.
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t c = text::decode_utf8(trimmed, i);
    if (text::is_white_space(c)) word_start = i;
  }
  // A text of one word is returned as it is, so a label is never removed when it is the whole
  // text.
  if (word_start == std::string_view::npos) return std::string(text);
  const std::string_view last = trimmed.substr(word_start);
  // The last word must equal a label exactly: "System." with its full stop is kept.
  const bool label = std::find(kSpeakerLabels.begin(), kSpeakerLabels.end(), last) != kSpeakerLabels.end();
  if (!label || dictation_has_word(dictation, text::unicode_lower(last))) return std::string(text);
  return std::string(text::trim_white_space_end(trimmed.substr(0, word_start)));
}

}  // namespace ql::dictation
