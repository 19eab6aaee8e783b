#include "dictation/cleanup_reply_checks.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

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
// A clause of the model's own has at least this many words.
constexpr std::size_t kClauseWords = 2;
// Words that answer or acknowledge: alone between commas ("Yes, does the
// train leave at six?") one is the model's reply to the user, not the
// user's words.
constexpr std::array<std::string_view, 12> kAnswerWords{"yes",   "yeah", "yep",       "sure",      "okay", "ok",
                                                        "alright", "well", "certainly", "absolutely", "indeed", "right"};
// What a refusal quotes of the words concerned, at most.
constexpr std::size_t kLoggedWords = 12;
constexpr float kMinRecall = 0.42f;
constexpr float kMinPrecision = 0.58f;

// The words joined by spaces, for the log: the first kLoggedWords of them.
template <class Words>
std::string join(const Words& words) {
  std::string out;
  std::size_t n = 0;
  for (const auto& w : words) {
    if (n++ == kLoggedWords) return out + " ...";
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The words, two neighbours written for one dictated word joined again
// ("Wi-Fi" for "wifi", "e-mail" for "email") where the dictation does not
// say both on their own.
std::vector<std::string> merged_splits(const std::vector<std::string>& words,
                                       const std::unordered_set<std::string>& said) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i + 1 < words.size() && said.contains(words[i] + words[i + 1]) &&
        !(said.contains(words[i]) && said.contains(words[i + 1]))) {
      out.push_back(words[i] + words[i + 1]);
      ++i;
    } else {
      out.push_back(words[i]);
    }
  }
  return out;
}

// Whether the text ends at `at` or white space follows there.
bool ends_a_sentence(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  return text::is_white_space(text::decode_utf8(text, at));
}

// The text cut at its sentences' ends, commas, colons, semicolons, dashes,
// brackets and quote marks (straight and typographic), and line breaks.
std::vector<std::string_view> clauses_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = text::decode_utf8(text, i);
    const bool cut = c == ',' || c == ';' || c == ':' || c == '"' || c == '(' || c == ')' || c == '\n' ||
                     c == U'\u201c' || c == U'\u201d' || c == U'\u2014' || c == U'\u2013' ||
                     ((c == '.' || c == '!' || c == '?') && ends_a_sentence(text, i));
    if (!cut) continue;
    if (at > start) out.push_back(text.substr(start, at - start));
    start = i;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// `lower` holds `label` where a word starts ("lifestyle:" holds no "style:").
bool holds_label(std::string_view lower, std::string_view label) {
  for (std::size_t at = lower.find(label); at != std::string_view::npos; at = lower.find(label, at + 1))
    if (at == 0 || !is_ascii_alnum(lower[at - 1])) return true;
  return false;
}

// A prompt's label ("Raw transcript:") the dictation did not say itself.
Finding echoes_prompt_label(std::string_view lower, const std::vector<std::string>& spoken) {
  for (auto label : cleanup_prompt_labels()) {
    const std::string label_lower = ascii_lower(label);
    if (holds_label(lower, label_lower) && !wording::says_in_a_row(spoken, normalized_words(label_lower)))
      return label_lower;
  }
  return std::nullopt;
}

// A greeting before the text, a sign-off line or a subject line that the
// dictation did not begin, end or say with the same word.
Finding adds_letter_parts(const std::vector<std::string_view>& lines,
                          const std::unordered_set<std::string>& spoken_set) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto words = normalized_words(lines[i]);
    if (words.empty()) continue;
    const bool dictated = spoken_set.contains(words.front());
    if (i == 0 && contains(kGreetingWords, words.front()) && !dictated) return words.front();
    if (words.size() <= kSignOffLineWords && contains(kSignOffWords, words.front()) && !dictated)
      return words.front();
    const std::string lower = ascii_lower(lines[i]);
    for (auto label : kHeaderLabels)
      if (lower.starts_with(label) && !spoken_set.contains(std::string(label.substr(0, label.size() - 1))))
        return std::string(label);
  }
  return std::nullopt;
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
Finding adds_a_line(std::string_view dictation, const std::vector<std::string>& spoken,
                    const std::vector<std::string_view>& lines) {
  const std::size_t dictated_lines = nonblank_lines(dictation).size();
  std::size_t said_breaks = dictated_lines > 0 ? dictated_lines - 1 : 0;
  for (std::size_t i = 0; i + 1 < spoken.size(); ++i)
    if (spoken[i] == "new" && contains(kLineCommandWords, spoken[i + 1])) ++said_breaks;
  std::size_t own_breaks = 0;
  std::size_t sentences = 0;
  std::string_view first_own;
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
    if (!paragraph && !address && !greeting && !sign_off && own_breaks++ == 0) first_own = lines[i];
  }
  if (own_breaks > said_breaks)
    return fmt::format("{} line breaks of its own, {} said, the first after: {}", own_breaks, said_breaks,
                       join(normalized_words(first_own)));
  return std::nullopt;
}

// A sentence or line the dictation did not hold: one that brings in two
// words or more of its own beyond the short grammar words, a third of its
// words or more. The longer grammar words count: "Note that the file is
// ready" for "the file is ready" says what the user did not, and so does
// "will approve" for "approved".
Finding adds_a_sentence(const std::vector<std::string_view>& lines,
                        const std::unordered_set<std::string>& spoken_words, const WordSet& spoken) {
  for (auto line : lines)
    for (auto sentence : paragraph_sentences(line)) {
      const auto words = merged_splits(normalized_words(sentence), spoken_words);
      std::vector<std::string_view> unsaid;
      std::size_t unsaid_content = 0;
      for (const auto& word : words) {
        if (spoken.holds(word)) continue;
        unsaid.push_back(word);
        if (brought_in(word, spoken)) ++unsaid_content;
      }
      if (unsaid_content >= kAddedSentenceWords && 3 * unsaid.size() >= words.size()) return join(unsaid);
    }
  return std::nullopt;
}

// A clause of the model's own: a part of a sentence between its commas,
// colons, semicolons, dashes or quote marks of kClauseWords words or more
// that says no word of the dictation, a number aside. Grammar words are
// words of its own here: 'I would say, "Don't walk the hotel until
// Monday."' puts a speaker and a saying before what the user said, and
// a word of answer alone ("Yes, does the train leave at six?") replies to
// the user.
// Returns the clause's words and whether it opens the reply.
std::optional<std::pair<std::string, bool>> adds_a_clause(std::string_view candidate,
                                                          const std::unordered_set<std::string>& spoken_words,
                                                          const WordSet& spoken) {
  bool first = true;
  for (auto clause : clauses_of(candidate)) {
    const auto words = merged_splits(normalized_words(clause), spoken_words);
    if (words.empty()) continue;
    const bool own = (words.size() >= kClauseWords || contains(kAnswerWords, words.front())) &&
                     std::none_of(words.begin(), words.end(), [&](const std::string& w) {
                       return spoken.holds(w) || is_number_like(w);
                     });
    if (own) return std::pair{join(words), first};
    first = false;
  }
  return std::nullopt;
}

// The words of numbers each text says, for the log.
std::string number_words(const std::vector<std::string>& spoken, const std::vector<std::string>& written) {
  const auto numbers = [](const std::vector<std::string>& words) {
    std::vector<std::string_view> out;
    for (const auto& w : words)
      if (is_number_like(w) || std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
        out.push_back(w);
    return out.empty() ? std::string("none") : join(out);
  };
  return fmt::format("said {}; wrote {}", numbers(spoken), numbers(written));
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

// The checks of what the clean-up means against what was said, in the
// order they are tried, each with the name the log and the tests know it
// by.
struct MeaningCheck {
  std::string_view name;
  Finding (*check)(const ComparedTexts&);
};
constexpr MeaningCheck kMeaningChecks[] = {
    {"changed_date", changes_a_date},
    {"speaks_of_the_request", speaks_of_the_request},
    {"turned_negation", turns_a_negation},
    {"changed_tense", changes_the_tense},
    {"lost_condition", loses_a_condition},
    {"added_person", brings_in_a_person},
    {"added_qualifier", brings_in_a_qualifier},
    {"lost_qualifier", loses_a_qualifier},
    {"lost_request", loses_the_request},
    {"lost_question", loses_a_question},
    {"dropped_words", drops_what_was_said},
    {"replaced_word", replaces_a_word},
    {"repeated_words", says_words_twice},
};

}  // namespace

std::optional<CleanupRefusal> cleanup_reply_fault(std::string_view dictation, std::string_view candidate) {
  const auto refused = [](std::string_view check, std::string words = {}) {
    return std::optional<CleanupRefusal>(CleanupRefusal{check, std::move(words)});
  };
  const std::string_view trimmed = text::trim_white_space(candidate);
  if (trimmed.empty()) return refused("empty");
  const std::string lower = text::unicode_lower(trimmed);
  for (auto phrase : kMetaPhrases)
    if (lower.find(phrase) != std::string::npos) return refused("meta_talk", std::string(phrase));
  if (lower.find("transcript") != std::string::npos)
    for (auto opener : kMetaOpeners)
      if (lower.starts_with(opener)) return refused("meta_talk", std::string(opener) + " ... transcript");

  const std::size_t t = count_words(dictation);
  const std::size_t c = count_words(candidate);
  const auto spoken = normalized_words(dictation);
  const std::unordered_set<std::string> spoken_set(spoken.begin(), spoken.end());
  const WordSet spoken_words(spoken);
  const auto written = normalized_words(candidate);
  // What the model wrote beyond the dictation (its prompt's labels, a
  // letter's greeting, sign-off or subject, a line, a sentence or a clause
  // of its own, a number or a date changed, a tense, a person or a
  // qualifier brought in, a word replaced, a repeat) or left out of it
  // (the request, a way of saying no, a question): the user would paste
  // what they never said; the raw transcript is pasted then.
  if (!spoken.empty()) {
    const auto lines = nonblank_lines(trimmed);
    // A dictated word written in two parts ("Wi-Fi" for "wifi") is the
    // word the user said.
    const auto compared_written = merged_splits(written, spoken_set);
    const WordSet written_words(compared_written);
    if (auto f = echoes_prompt_label(lower, spoken)) return refused("prompt_label", std::move(*f));
    if (auto f = adds_letter_parts(lines, spoken_set)) return refused("letter_part", std::move(*f));
    if (auto f = adds_a_line(dictation, spoken, lines)) return refused("added_line", std::move(*f));
    if (auto f = adds_a_clause(trimmed, spoken_set, spoken_words))
      return refused(f->second ? "lead_in" : "added_clause", std::move(f->first));
    if (auto f = adds_a_sentence(lines, spoken_set, spoken_words)) return refused("added_sentence", std::move(*f));
    const ComparedTexts compared{dictation, trimmed, spoken, compared_written, spoken_words, written_words};
    if (auto f = brings_in_words(compared)) return refused("brought_in_words", std::move(*f));
    if (changes_a_number(compared)) return refused("changed_number", number_words(spoken, written));
    for (const auto& [name, check] : kMeaningChecks)
      if (auto f = check(compared)) return refused(name, std::move(*f));
  }
  const auto sizes = [&] { return fmt::format("{} words said, {} written", t, c); };
  if (t >= 8) {
    if (spoken.empty() || written.empty()) return refused("few_shared_words", sizes());
    // Numbers were compared by their values: "four thousand seven hundred
    // and fifty" written "4,750" shares no word and loses none.
    const std::unordered_set<std::string> written_set(written.begin(), written.end());
    if (shares_less_than(spoken, dictation, written_set, kMinRecall) ||
        shares_less_than(written, trimmed, spoken_set, kMinPrecision))
      return refused("few_shared_words", sizes());
  }
  // A long dictation that lost more than a quarter of its words.
  if (t >= 40 && 4 * c < 3 * t) return refused("lost_a_quarter", sizes());
  if (t == 0) return std::nullopt;
  const std::size_t growth = t < 12 ? 8 : t < 40 ? t / 2 + 6 : t / 3 + 10;
  if (c > t + growth || (t > 5 && c > 2 * t)) return refused("too_long", sizes());
  return std::nullopt;
}

std::optional<std::string_view> cleanup_reply_refusal(std::string_view dictation, std::string_view candidate) {
  if (auto fault = cleanup_reply_fault(dictation, candidate)) return fault->check;
  return std::nullopt;
}

bool reject_meta_cleanup_reply(std::string_view dictation, std::string_view candidate) {
  return cleanup_reply_refusal(dictation, candidate).has_value();
}

}  // namespace ql::dictation
