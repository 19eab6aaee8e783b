#include "dictation/cleanup_reply_checks.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>

#include "core/text.hpp"
#include "dictation/cleanup_meaning_checks.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "dictation/cleanup_words.hpp"
#include "wording/spoken_values.hpp"
#include "wording/words.hpp"

namespace ql::dictation {

using namespace cleanup;

namespace {

constexpr std::array<std::string_view, 7> kMetaPhrases{"to provide a meaningful cleanup",
                                                       "complete raw transcript",
                                                       "appears to be cut off",
                                                       "text appears to be cut off",
                                                       "system:",
                                                       "assistant:",
                                                       "user:"};
constexpr std::array<std::string_view, 7> kMetaOpeners{"i need more", "could you", "please provide", "the text appears",
                                                       "it appears",  "i'm unable", "i cannot"};

// What a model adds when it writes a dictation up as a letter: a greeting
// on the first line, a sign-off line, a subject line. None is a clean-up
// of words the user said.
constexpr std::array<std::string_view, 6> kGreetingWords{"hi", "hey", "hello", "dear", "greetings", "hiya"};
constexpr std::array<std::string_view, 9> kSignOffWords{"best",   "regards", "sincerely", "cheers",      "thanks",
                                                        "thank", "yours",   "warmly",    "respectfully"};
constexpr std::size_t kSignOffLineWords = 4;
constexpr std::array<std::string_view, 3> kHeaderLabels{"subject:", "re:", "to:"};
// An added sentence brings in at least this many words of its own, and
// they are at least a third of its words.
constexpr std::size_t kAddedSentenceWords = 2;
// The spoken commands a clean-up turns into line breaks.
constexpr std::array<std::string_view, 2> kLineCommandWords{"line", "paragraph"};
constexpr float kMinRecall = 0.42f;
constexpr float kMinPrecision = 0.58f;

// `lower` holds `label` where a word starts ("lifestyle:" holds no "style:").
bool holds_label(std::string_view lower, std::string_view label) {
  for (std::size_t at = lower.find(label); at != std::string_view::npos; at = lower.find(label, at + 1))
    if (at == 0 || !is_ascii_alnum(lower[at - 1])) return true;
  return false;
}

// A prompt's label ("Raw transcript:") the dictation did not say itself.
bool echoes_prompt_label(std::string_view lower, const std::vector<std::string>& spoken) {
  for (auto label : cleanup_prompt_labels()) {
    const std::string label_lower = ascii_lower(label);
    if (holds_label(lower, label_lower) && !wording::says_in_a_row(spoken, normalized_words(label_lower))) return true;
  }
  return false;
}

// A greeting before the text, a sign-off line or a subject line that the
// dictation did not begin, end or say with the same word.
bool adds_letter_parts(const std::vector<std::string_view>& lines,
                       const std::unordered_set<std::string>& spoken_set) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto words = normalized_words(lines[i]);
    if (words.empty()) continue;
    const bool dictated = spoken_set.contains(words.front());
    if (i == 0 && contains(kGreetingWords, words.front()) && !dictated) return true;
    if (words.size() <= kSignOffLineWords && contains(kSignOffWords, words.front()) && !dictated) return true;
    const std::string lower = ascii_lower(lines[i]);
    for (auto label : kHeaderLabels)
      if (lower.starts_with(label) && !spoken_set.contains(std::string(label.substr(0, label.size() - 1))))
        return true;
  }
  return false;
}

// Whether a line ends a paragraph of two sentences or more (the clean-up
// splits a long dictation so).
bool ends_a_paragraph(std::string_view line, std::size_t sentences) {
  line = text::trim_white_space_end(line);
  while (!line.empty() && (line.back() == '"' || line.back() == '\'' || line.back() == ')')) line.remove_suffix(1);
  return !line.empty() && is_terminator(line.back()) && sentences >= 2;
}

// Whether a line is a greeting's or a sign-off's ("Hi Amara,", "Best
// regards,"); whether either was dictated is adds_letter_parts' to say.
bool is_letter_line(const std::vector<std::string>& words, std::span<const std::string_view> openers) {
  return !words.empty() && words.size() <= kSignOffLineWords && contains(openers, words.front());
}

// Whether the candidate breaks its text into more lines than the user
// did. A line break is the user's where they said "new line" or "new
// paragraph" (or the dictation breaks its own lines), where a paragraph
// of two sentences or more ends, after a greeting or a dictated address
// closed by a comma on the first line ("Hi Amara,"; "Amara," for "amara
// please ..."), before a sign-off line and after one (the name under it).
// Any other break puts a line of the model's own before the user:
// "Amara" above "I'll forward the slides to Amara".
bool adds_a_line(std::string_view dictation, const std::vector<std::string>& spoken,
                 const std::vector<std::string_view>& lines) {
  const std::size_t dictated_lines = nonblank_lines(dictation).size();
  std::size_t said_breaks = dictated_lines > 0 ? dictated_lines - 1 : 0;
  for (std::size_t i = 0; i + 1 < spoken.size(); ++i)
    if (spoken[i] == "new" && contains(kLineCommandWords, spoken[i + 1])) ++said_breaks;
  std::size_t own_breaks = 0;
  std::size_t sentences = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto words = normalized_words(lines[i]);
    const auto next_words = normalized_words(lines[i + 1]);
    sentences += paragraph_sentences(lines[i]).size();
    const bool paragraph = ends_a_paragraph(lines[i], sentences);
    const bool address = i == 0 && text::trim_white_space_end(lines[i]).ends_with(',') &&
                         words.size() <= kSignOffLineWords && words.size() < spoken.size() &&
                         std::equal(words.begin(), words.end(), spoken.begin());
    const bool greeting = i == 0 && is_letter_line(words, kGreetingWords);
    const bool sign_off = is_letter_line(next_words, kSignOffWords) || is_letter_line(words, kSignOffWords);
    if (paragraph) sentences = 0;
    if (!paragraph && !address && !greeting && !sign_off) ++own_breaks;
  }
  return own_breaks > said_breaks;
}

// A sentence or line the dictation did not hold: one that brings in two
// words or more of its own beyond the grammar words, a third of its words
// or more.
bool adds_a_sentence(const std::vector<std::string_view>& lines, const WordSet& spoken) {
  for (auto line : lines)
    for (auto sentence : paragraph_sentences(line)) {
      const auto words = normalized_words(sentence);
      std::size_t unsaid = 0;
      std::size_t unsaid_content = 0;
      for (const auto& word : words) {
        if (spoken.holds(word)) continue;
        ++unsaid;
        if (brought_in(word, spoken) && !is_function_word(word)) ++unsaid_content;
      }
      if (unsaid_content >= kAddedSentenceWords && 3 * unsaid >= words.size()) return true;
    }
  return false;
}

// Whether fewer than `share` of the words (numbers, and the words of the
// text's values, aside: "an hour and a half" written "90 minutes") are in
// `other`.
bool shares_less_than(const std::vector<std::string>& words, std::string_view text,
                      const std::unordered_set<std::string>& other, float share) {
  const auto in_values = wording::value_words(text);
  std::size_t plain = 0;
  std::size_t shared = 0;
  for (const auto& w : words)
    if (!is_number_like(w) && !in_values.contains(w)) {
      ++plain;
      if (other.contains(w)) ++shared;
    }
  return plain > 0 && static_cast<float>(shared) < share * static_cast<float>(plain);
}

}  // namespace

std::optional<std::string_view> cleanup_reply_refusal(std::string_view dictation, std::string_view candidate) {
  const std::string_view trimmed = text::trim_white_space(candidate);
  if (trimmed.empty()) return "empty";
  const std::string lower = text::unicode_lower(trimmed);
  for (auto phrase : kMetaPhrases)
    if (lower.find(phrase) != std::string::npos) return "meta_talk";
  if (lower.find("transcript") != std::string::npos)
    for (auto opener : kMetaOpeners)
      if (lower.starts_with(opener)) return "meta_talk";

  const std::size_t t = count_words(dictation);
  const std::size_t c = count_words(candidate);
  const auto spoken = normalized_words(dictation);
  const std::unordered_set<std::string> spoken_set(spoken.begin(), spoken.end());
  const WordSet spoken_words(spoken);
  const auto written = normalized_words(candidate);
  // What the model wrote beyond the dictation (its prompt's labels, a
  // letter's greeting, sign-off or subject, a line or a sentence of its
  // own, a number or a date changed, a word replaced, a repeat) or left
  // out of it (the request, a way of saying no, a question): the user would paste what they never said; the raw transcript
  // is pasted then.
  if (!spoken.empty()) {
    const auto lines = nonblank_lines(trimmed);
    const WordSet written_words(written);
    if (echoes_prompt_label(lower, spoken)) return "prompt_label";
    if (adds_letter_parts(lines, spoken_set)) return "letter_part";
    if (adds_a_line(dictation, spoken, lines)) return "added_line";
    if (adds_a_sentence(lines, spoken_words)) return "added_sentence";
    const ComparedTexts compared{dictation, trimmed, spoken, written, spoken_words, written_words};
    if (brings_in_words(compared)) return "brought_in_words";
    if (changes_a_number(compared)) return "changed_number";
    if (changes_a_date(compared)) return "changed_date";
    if (speaks_of_the_request(compared)) return "speaks_of_the_request";
    if (turns_a_negation(compared)) return "turned_negation";
    if (loses_the_request(compared)) return "lost_request";
    if (loses_a_question(compared)) return "lost_question";
    if (drops_what_was_said(compared)) return "dropped_words";
    if (replaces_a_word(compared)) return "replaced_word";
    if (says_words_twice(compared)) return "repeated_words";
  }
  if (t >= 8) {
    if (spoken.empty() || written.empty()) return "few_shared_words";
    // Numbers were compared by their values: "four thousand seven hundred
    // and fifty" written "4,750" shares no word and loses none.
    const std::unordered_set<std::string> written_set(written.begin(), written.end());
    if (shares_less_than(spoken, dictation, written_set, kMinRecall) ||
        shares_less_than(written, trimmed, spoken_set, kMinPrecision))
      return "few_shared_words";
  }
  // A long dictation that lost more than a quarter of its words.
  if (t >= 40 && 4 * c < 3 * t) return "lost_a_quarter";
  if (t == 0) return std::nullopt;
  const std::size_t growth = t < 12 ? 8 : t < 40 ? t / 2 + 6 : t / 3 + 10;
  if (c > t + growth || (t > 5 && c > 2 * t)) return "too_long";
  return std::nullopt;
}

bool reject_meta_cleanup_reply(std::string_view dictation, std::string_view candidate) {
  return cleanup_reply_refusal(dictation, candidate).has_value();
}

}  // namespace ql::dictation
