#include "dictation/cleanup_meaning_checks.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "wording/date_words.hpp"
#include "wording/repeated_runs.hpp"
#include "wording/spoken_numbers.hpp"
#include "wording/spoken_values.hpp"

namespace ql::dictation::cleanup {

namespace {

// Words that open a request whose verb follows ("could you move ...").
constexpr std::array<std::string_view, 4> kRequestOpeners{"can", "could", "would", "will"};
constexpr std::array<std::string_view, 6> kRequestWords{"user",      "transcript", "transcription",
                                                        "dictation", "assistant",  "cleanup"};

// The ways a dictation says no, each a kind of its own: a clean-up keeps
// every one as it was said ("don't" may become "do not", "nope" "no"). A
// word's parts are read first, so "don't", "can't" and "cannot" say "not",
// and "nobody" says "no one".
struct Negative {
  std::string_view word;
  std::string_view kind;
};
constexpr std::array<Negative, 12> kNegatives{{{"not", "not"},
                                               {"never", "never"},
                                               {"no", "no"},
                                               {"nope", "no"},
                                               {"nah", "no"},
                                               {"nothing", "nothing"},
                                               {"none", "none"},
                                               {"neither", "neither"},
                                               {"nor", "nor"},
                                               {"without", "without"},
                                               {"nowhere", "nowhere"},
                                               {"unless", "unless"}}};
// A false start said again ("I don't, I don't think so") may lose its
// first saying: runs up to this long, said twice in a row.
constexpr std::size_t kFalseStartWords = 4;

// The verbs that open a question ("is the workshop ...", "can you ..."):
// a sentence that opens with one asks, with a question mark or without
// one (speech recognition often ends a question with a full stop).
constexpr std::array<std::string_view, 20> kQuestionVerbs{
    "is",    "are",  "was",   "were", "am",     "do",  "does",  "did",  "can",  "could",
    "will",  "would", "shall", "should", "may", "might", "must", "have", "has", "had"};
// The words that open a question by asking what, when, ...: a sentence
// that opens with one asks where it ends in "?" or a verb of kQuestionVerbs
// follows within kWordsBeforeTheVerb words that name nobody ("when is the
// review", "what time does the train leave"); "when the meeting ends,
// call me" and "what we need is a budget" ask nothing.
constexpr std::array<std::string_view, 8> kQuestionWords{"what", "when", "where", "who",
                                                         "whom", "why",  "how",   "which"};
constexpr std::size_t kWordsBeforeTheVerb = 2;
// The words of a sentence's opening read for its question.
constexpr std::size_t kOpeningWords = 8;
// Words that name a person or a thing already said: after a question word
// they make it a clause ("what we need"), not a question.
constexpr std::array<std::string_view, 14> kNamingWords{"i",    "we",   "you", "he",    "she", "they", "it",
                                                        "the",  "a",    "an",  "this",  "that", "these", "those"};
// Words a sentence may open with before its question ("and when ...").
constexpr std::array<std::string_view, 4> kSentenceLinks{"and", "but", "or", "then"};

// The grammar words a clean-up may not bring in, for they change what was
// said. Each modal verb says a meaning of its own ("will" a future,
// "should" a duty, "could" a chance); "'d" is read as "would".
constexpr std::array<std::string_view, 10> kModalVerbs{"will",   "shall", "would", "can",  "could",
                                                       "should", "may",   "might", "must", "ought"};
// The auxiliaries of the present and of the past: one put for another is
// the tense changed ("is new" as "was new"), while one brought in beside
// a verb may be grammar put right ("we gonna" as "we are going to",
// "moved" as "has been moved").
constexpr std::array<std::string_view, 7> kPresentAuxiliaries{"is", "are", "am", "has", "have", "do", "does"};
constexpr std::array<std::string_view, 4> kPastAuxiliaries{"was", "were", "had", "did"};
// The auxiliaries a verb's participle follows ("is booked", "has sent").
constexpr std::array<std::string_view, 13> kParticipleAuxiliaries{
    "is", "are", "am", "was", "were", "be", "been", "being", "has", "have", "had", "get", "got"};
// The past of a verb not made with "-ed", as a clean-up could pass it off
// as a spelling put right ("send" as "sent", one letter apart).
struct IrregularPast {
  std::string_view present;
  std::string_view past;
};
constexpr std::array<IrregularPast, 29> kIrregularPasts{{
    {"send", "sent"},   {"spend", "spent"},  {"lend", "lent"},   {"build", "built"},  {"make", "made"},
    {"come", "came"},   {"become", "became"}, {"get", "got"},     {"meet", "met"},     {"win", "won"},
    {"run", "ran"},     {"hold", "held"},    {"sell", "sold"},   {"tell", "told"},    {"find", "found"},
    {"begin", "began"}, {"give", "gave"},    {"write", "wrote"}, {"lose", "lost"},    {"leave", "left"},
    {"keep", "kept"},   {"feel", "felt"},    {"bring", "brought"}, {"think", "thought"}, {"buy", "bought"},
    {"pay", "paid"},    {"say", "said"},     {"take", "took"},   {"break", "broke"},
}};
// The words that name a person: a clean-up that writes one more often than
// the dictation says it brings in a subject, an object or an owner ("I
// would say", "he will call", "my report"). "it" is grammar's own subject
// ("looks good" as "it looks good") and is not counted.
constexpr std::array<std::string_view, 17> kPersonWords{"i",   "me",  "my",  "mine", "we",   "us",
                                                        "our", "you", "your", "he",  "him",  "his",
                                                        "she", "her", "they", "them", "their"};
// The object forms of a subject, counted as the subject.
struct SamePerson {
  std::string_view object;
  std::string_view subject;
};
constexpr std::array<SamePerson, 5> kSamePersons{
    {{"me", "i"}, {"us", "we"}, {"him", "he"}, {"her", "she"}, {"them", "they"}}};
// Words that hedge what was said wherever they stand ("probably ready").
constexpr std::array<std::string_view, 15> kHedgeWords{
    "approximately", "approx",     "roughly",     "circa",      "maybe",     "perhaps",  "probably", "possibly",
    "potentially",   "presumably", "supposedly",  "apparently", "likely",    "seemingly", "estimated"};
// The verbs of an opinion ("I think we should ...", "I guess"): the user's
// doubt, which a clean-up keeps as it keeps a hedge.
constexpr std::array<std::string_view, 5> kOpinionVerbs{"think", "guess", "believe", "suppose", "assume"};
// Words that bound an amount when they stand right before a number
// ("about 20", "over 80", "at least 3", "up to 5"): a bound of two words
// is read as one ("at least").
constexpr std::array<std::string_view, 11> kBoundWords{"about", "around", "nearly",  "almost",   "some", "over",
                                                       "under", "only",   "exactly", "precisely", "just"};
struct TwoWordBound {
  std::string_view first;
  std::string_view second;
};
constexpr std::array<TwoWordBound, 5> kTwoWordBounds{
    {{"at", "least"}, {"at", "most"}, {"up", "to"}, {"more", "than"}, {"less", "than"}}};
// The words that make a condition of what follows.
constexpr std::array<std::string_view, 2> kConditionWords{"if", "whether"};
// What a finding quotes of the words concerned, at most.
constexpr std::size_t kFindingWords = 8;

// A near spelling of another word: the edits (an insertion, a deletion, a
// change or two letters swapped) are no more than a third of the longer
// word's letters, rounded, and one at least ("recieve", "receive"; "Jon",
// "John"; "thirsty", "Thursday"); beyond one edit, the words begin alike.
constexpr std::size_t kLettersPerEdit = 3;

std::string_view negative_kind(std::string_view word) {
  for (const auto& n : kNegatives)
    if (n.word == word) return n.kind;
  return {};
}

// The kinds of no the words say, each at the index it stands, "no one"
// ("nobody") a kind of its own.
std::vector<std::pair<std::size_t, std::string_view>> negatives_in(const std::vector<std::string>& words) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view kind = negative_kind(words[i]);
    if (kind == "no" && i + 1 < words.size() && words[i + 1] == "one") kind = "nobody";
    if (!kind.empty()) out.emplace_back(i, kind);
  }
  return out;
}

// Whether the word at `at` stands in a run of up to kFalseStartWords
// words said again right after it.
bool in_a_false_start(const std::vector<std::string>& words, std::size_t at) {
  for (std::size_t n = 1; n <= kFalseStartWords; ++n)
    for (std::size_t start = at + 1 >= n ? at + 1 - n : 0; start <= at; ++start) {
      if (start + 2 * n > words.size()) continue;
      if (std::equal(words.begin() + static_cast<std::ptrdiff_t>(start),
                     words.begin() + static_cast<std::ptrdiff_t>(start + n),
                     words.begin() + static_cast<std::ptrdiff_t>(start + n)))
        return true;
    }
  return false;
}

std::size_t edits_between(std::string_view a, std::string_view b) {
  // Optimal string alignment: insertions, deletions, changes, swaps.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

bool spelled_alike(std::string_view a, std::string_view b) {
  const std::size_t longer = std::max(a.size(), b.size());
  const std::size_t edits = edits_between(a, b);
  if (edits <= 1) return true;
  // A word that begins otherwise is another word ("increase", "decrease";
  // "likely", "unlikely"), unless one letter is all that differs ("Kathy",
  // "Cathy").
  return !a.empty() && !b.empty() && a.front() == b.front() && edits <= (longer + 1) / kLettersPerEdit;
}

// Whether the text writes `word` as a name: capitalised, and not as the
// first word of a sentence.
bool named_in(std::string_view text, std::string_view word) {
  bool opens = true;
  for (auto token : text::white_space_words(text)) {
    const auto words = normalized_words(token);
    const auto first = std::find_if(token.begin(), token.end(), [](char c) { return is_ascii_alnum(c); });
    if (!opens && words.size() == 1 && words.front() == word && first != token.end() && *first >= 'A' &&
        *first <= 'Z')
      return true;
    if (!words.empty()) opens = false;
    std::string_view tail = token;
    while (!tail.empty() && (tail.back() == '"' || tail.back() == '\'' || tail.back() == ')')) tail.remove_suffix(1);
    if (!tail.empty() && is_terminator(tail.back())) opens = true;
  }
  return false;
}

// Whether `word` is two neighbouring words of `words` written as one
// ("every day" as "everyday").
bool joins_two(const std::vector<std::string>& words, std::string_view word) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (word.size() == words[i].size() + words[i + 1].size() && word.starts_with(words[i]) &&
        word.ends_with(words[i + 1]))
      return true;
  return false;
}

// Whether the dictated word at `at` is part of a code the candidate writes
// as one word of letters and digits: "blue horse nine nine two" as
// "bluehorse992", "a b seven four two nine" as "AB7429" (the digits are
// changes_a_number's to compare).
bool written_in_a_code(const ComparedTexts& t, std::size_t at) {
  for (const auto& word : t.written) {
    std::string letters;
    bool digits = false;
    for (char c : word) {
      if (c >= '0' && c <= '9')
        digits = true;
      else
        letters += c;
    }
    if (!digits || letters.empty() || letters.find(t.spoken[at]) == std::string::npos) continue;
    // The dictated words in a row from some word up to `at` and beyond
    // spell the code's letters.
    for (std::size_t first = at + 1; first-- > 0 && at - first < letters.size();) {
      std::string run;
      for (std::size_t k = first; k < t.spoken.size() && run.size() < letters.size(); ++k) {
        run += t.spoken[k];
        if (run == letters && k >= at) return true;
      }
    }
  }
  return false;
}

// Whether the dictated word at `at` is written otherwise than as a word of
// its own: with a neighbour as one word ("every day" as "everyday"), in a
// code of letters and digits, or as part of a value written in figures
// ("half past three" as "3:30", "a dozen" as "12"), whose value
// changes_a_number compares.
bool written_joined(const ComparedTexts& t, std::size_t at) {
  const auto joined = [&](std::size_t i) { return t.written_set.words.contains(t.spoken[i] + t.spoken[i + 1]); };
  if ((at > 0 && joined(at - 1)) || (at + 1 < t.spoken.size() && joined(at))) return true;
  if (written_in_a_code(t, at)) return true;
  return wording::value_words(t.dictation).contains(t.spoken[at]);
}

// The words that carry what was said, in order, with each word's parts:
// no grammar words, no fillers, no "new line" commands.
std::vector<std::string> content_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (auto& w : expanded_words(words))
    if (!is_function_word(w) && !is_filler(w)) out.push_back(std::move(w));
  return out;
}

// The words with each one's parts, fillers out.
std::vector<std::string> said_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (auto& w : expanded_words(words))
    if (!is_filler(w)) out.push_back(std::move(w));
  return out;
}

// The word a sentence (or a clause of one) opens a question with (fillers
// and links skipped, "isn't" read as "is"), or "" for one that asks
// nothing: one that opens with a question's verb (mark or none: "may" only
// before a person, "may we", not "May 5th is ..."), or with a question
// word that the sentence's "?" or a verb after it makes a question
// (kQuestionWords).
std::string question_opener(std::string_view clause, bool marked) {
  // The opening is all that is read: a few words past the fillers.
  auto opening = normalized_words(clause);
  if (opening.size() > kOpeningWords) opening.resize(kOpeningWords);
  const auto words = expanded_words(opening);
  std::size_t at = 0;
  while (at < words.size() && (is_filler(words[at]) || contains(kSentenceLinks, words[at]))) ++at;
  if (at == words.size()) return {};
  const std::string& first = words[at];
  if (contains(kQuestionVerbs, first)) {
    if (first == "may" && (at + 1 == words.size() || !contains(kPersonWords, words[at + 1]))) return {};
    return first;
  }
  if (!contains(kQuestionWords, first)) return {};
  if (marked) return first;
  for (std::size_t i = at + 1; i < words.size() && i <= at + 1 + kWordsBeforeTheVerb; ++i) {
    if (contains(kQuestionVerbs, words[i])) return first;
    if (contains(kNamingWords, words[i]) || contains(kPersonWords, words[i])) break;
  }
  return {};
}

// The sentence cut at its commas, semicolons and colons, the first clause
// the whole sentence's start.
std::vector<std::string_view> comma_clauses(std::string_view sentence) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= sentence.size(); ++i)
    if (i == sentence.size() || sentence[i] == ',' || sentence[i] == ';' || sentence[i] == ':') {
      out.push_back(sentence.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// The words, a hedge's short form as its long one ("approx" as
// "approximately").
std::vector<std::string> as_one_hedge(std::vector<std::string> words) {
  for (auto& w : words)
    if (w == "approx") w = "approximately";
  return words;
}

// The words joined by spaces, the first kFindingWords of them.
template <class Range>
std::string quoted(const Range& words) {
  std::string out;
  std::size_t n = 0;
  for (const auto& w : words) {
    if (n++ == kFindingWords) {
      out += " ...";
      break;
    }
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// How often each word of `list` stands in `words`.
std::map<std::string_view, std::size_t> counts_of(std::span<const std::string_view> list,
                                                  const std::vector<std::string>& words) {
  std::map<std::string_view, std::size_t> out;
  for (const auto& w : words)
    for (auto listed : list)
      if (w == listed) ++out[listed];
  return out;
}

std::size_t count_in(const std::map<std::string_view, std::size_t>& counts, std::string_view word) {
  const auto it = counts.find(word);
  return it == counts.end() ? 0 : it->second;
}

// The first word of `list` that `written` says more often than `said`.
std::optional<std::string_view> said_more_often(std::span<const std::string_view> list,
                                                const std::map<std::string_view, std::size_t>& said,
                                                const std::map<std::string_view, std::size_t>& written) {
  for (auto word : list)
    if (count_in(written, word) > count_in(said, word)) return word;
  return std::nullopt;
}

// Whether `past` is the past of `present` or of its "-s" form: "-ed" or
// "-d" added, the last letter doubled ("planned"), "-y" as "-ied", or a
// past of kIrregularPasts ("sends", "sent").
bool is_past_of(std::string_view past, std::string_view present) {
  const auto stems = [](std::string_view word) {
    std::vector<std::string_view> out{word};
    if (word.ends_with("es") && word.size() > 3) out.push_back(word.substr(0, word.size() - 2));
    if (word.ends_with('s') && word.size() > 2) out.push_back(word.substr(0, word.size() - 1));
    return out;
  };
  for (auto stem : stems(present)) {
    if (stem.empty()) continue;
    const std::string s(stem);
    if (past == s + "ed" || past == s + "d" || past == s + s.back() + "ed") return true;
    if (s.back() == 'y' && past == s.substr(0, s.size() - 1) + "ied") return true;
    for (const auto& irregular : kIrregularPasts)
      if (irregular.present == stem && irregular.past == past) return true;
  }
  return false;
}

std::size_t question_marks(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '?'));
}

// A value as a clean-up keeps it, with the key it is compared by.
struct KeptValue {
  wording::SaidValue value;
  std::string key;
  // An hour and its minutes said in words ("two thirty"), read as a
  // time where the clean-up writes one.
  std::optional<wording::SaidValue> as_time;
};

// The key of a value other than a time.
std::string value_key(const wording::SaidValue& v) {
  using wording::ValueKind;
  switch (v.kind) {
    case ValueKind::Duration:
      return fmt::format("{}{}", v.in_months ? "months:" : "seconds:", v.amount);
    case ValueKind::Amount:
      return v.number + " " + v.currency;
    case ValueKind::Date:
      return std::to_string(v.day);
    case ValueKind::Time:
    case ValueKind::Number:
      break;
  }
  if (v.opaque && !v.code_digits.empty()) return v.code_digits;
  // "007" keeps its zeros, as its digits said one by one do.
  if (v.code_digits.size() > 1 && v.code_digits.front() == '0') return v.code_digits;
  return v.number;
}

// The text's values, the numbers that stand in a row with their digits
// each said or written as a code's (a digit word, a number from ten to
// ninety-nine in words, a figure, the digits of a word of letters and
// digits) joined into one: "four four one", "4 4 1" and "441" are one
// value, and so are "nineteen ninety-two" and "1992". With
// `join_groups`, so are the groups of figures one word holds ("555-1234"
// for "five five five one two three four"); without, they are values of
// their own ("3-5" for "three to five").
std::vector<KeptValue> kept_values(std::string_view text, bool join_groups) {
  std::vector<KeptValue> out;
  const auto values = wording::values_said(text);
  const auto joins = [&](std::size_t k) {
    const auto& a = values[k - 1];
    const auto& b = values[k];
    if (b.kind != wording::ValueKind::Number || b.code_digits.empty() || (a.opaque && b.opaque)) return false;
    return b.first_word == a.end_word || (join_groups && b.first_word + 1 == a.end_word && !a.in_words && !b.in_words);
  };
  for (std::size_t i = 0; i < values.size();) {
    const auto& v = values[i];
    std::size_t end = i + 1;
    if (v.kind == wording::ValueKind::Number && !v.code_digits.empty()) {
      std::string digits = v.code_digits;
      for (; end < values.size() && joins(end); ++end) digits += values[end].code_digits;
      if (end > i + 1) {
        KeptValue run{v, digits};
        const auto& last = values[i + 1];
        if (end == i + 2 && v.in_words && last.in_words && v.number.size() <= 2 && last.number.size() == 2) {
          const int hour = std::stoi(v.number);
          const int minutes = std::stoi(last.number);
          if (hour >= 1 && hour <= 12 && minutes >= 10 && minutes <= 59)
            run.as_time = wording::SaidValue{.kind = wording::ValueKind::Time,
                                             .minutes = (hour % 12) * 60 + minutes,
                                             .either_half = true};
        }
        out.push_back(std::move(run));
        i = end;
        continue;
      }
    }
    out.push_back({v, v.kind == wording::ValueKind::Time ? std::string() : value_key(v)});
    i = end;
  }
  return out;
}

// Whether two texts' values are the same: the same keys, and each time
// said written as a time it can be ("3:30" for "half past three"), the
// times said with their half matched first.
bool same_values(const std::vector<KeptValue>& said, const std::vector<KeptValue>& written) {
  if (said.size() != written.size()) return false;
  const auto split = [](const std::vector<KeptValue>& values, std::vector<std::string>& keys,
                        std::vector<wording::SaidValue>& times) {
    for (const auto& v : values)
      if (v.value.kind == wording::ValueKind::Time)
        times.push_back(v.value);
      else
        keys.push_back(v.key);
    std::ranges::sort(keys);
  };
  std::vector<std::string> said_keys;
  std::vector<std::string> written_keys;
  std::vector<wording::SaidValue> said_times;
  std::vector<wording::SaidValue> written_times;
  split(said, said_keys, said_times);
  split(written, written_keys, written_times);
  if (said_keys != written_keys || said_times.size() != written_times.size()) return false;
  std::ranges::stable_partition(said_times, [](const wording::SaidValue& v) { return !v.either_half; });
  std::vector<bool> taken(written_times.size(), false);
  for (const auto& time : said_times) {
    bool found = false;
    for (std::size_t k = 0; k < written_times.size() && !found; ++k)
      if (!taken[k] && wording::same_time(time, written_times[k])) taken[k] = found = true;
    if (!found) return false;
  }
  return true;
}

// Whether a code spelled letter by letter and then digit by digit ("a c
// nine four two six") is written without one of its letters ("C9426"):
// its letters, then its first digit, no longer stand in a row in the
// candidate's words (which may join them, "AC9426", or not, "A C 9426").
// A letter alone that is also a word ("a nine-hour shift", "i") spells
// nothing.
bool loses_a_codes_letters(const ComparedTexts& t) {
  const auto raw = text::white_space_words(t.dictation);
  std::string written;
  for (const auto& w : t.written) written += w;
  for (const auto& v : wording::values_said(t.dictation)) {
    if (v.kind != wording::ValueKind::Number || v.code_digits.empty() || v.first_word > raw.size()) continue;
    std::string letters;
    for (std::size_t k = v.first_word; k-- > 0;) {
      const auto words = normalized_words(raw[k]);
      if (words.size() != 1 || words.front().size() != 1 || words.front().front() < 'a' || words.front().front() > 'z')
        break;
      letters.insert(letters.begin(), words.front().front());
    }
    if (letters.empty() || letters == "a" || letters == "i") continue;
    if (written.find(letters + v.code_digits.front()) == std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool brought_in(const std::string& word, const WordSet& spoken) {
  return !is_short_function_word(word) && !spoken.holds(word) && !is_number_like(word);
}

// More than two (grammar words of four letters or more, "this", "would",
// counted), or more than one that is no grammar word, with one more of
// each for every kWordsPerFreeChange words dictated.
Finding brings_in_words(const ComparedTexts& t) {
  const std::size_t free = t.spoken.size() / kWordsPerFreeChange;
  std::vector<std::string_view> added;
  std::size_t added_content = 0;
  for (const auto& word : t.written) {
    if (!brought_in(word, t.spoken_set) || contains(added, word)) continue;
    added.push_back(word);
    if (!is_function_word(word)) ++added_content;
  }
  if (added.size() > 2 + free || added_content > 1 + free) return quoted(added);
  return std::nullopt;
}

// Times, lengths, amounts, counts and days, in words or in figures, each
// by its value: "half past three" as "3:30", "half an hour" as "30
// minutes", "a dozen" as "12", "twelve thousand euros" as "€12,000" keep
// what was said; one changed ("4,700" for "four thousand seven hundred
// and fifty", "$12,000" for euros), dropped, added or said twice does
// not. A code said digit by digit may be written as one group ("four
// four one" as "441", "blue horse nine nine two" as "bluehorse992", "a b
// seven four two nine" as "AB7429"): the digits said in a row are one
// value, compared digit for digit. A day is compared by its number; its
// month is changes_a_date's to compare.
bool changes_a_number(const ComparedTexts& t) {
  if (loses_a_codes_letters(t)) return true;
  const auto said = kept_values(t.dictation, false);
  // "the bus comes two thirty" written "2:30".
  auto said_as_times = said;
  for (auto& v : said_as_times)
    if (v.as_time) v.value = *v.as_time;
  for (bool join_groups : {false, true}) {
    const auto written = kept_values(t.candidate, join_groups);
    if (same_values(said, written) || same_values(said_as_times, written)) return false;
  }
  return true;
}

// A month or a weekday changed, dropped ("the first of April" as "the
// first day"), added or said twice; "Apr." for "April" keeps it, and so
// does a misheard word put right ("moved to thirsty" as "moved to
// Thursday"). A name that is also another word ("march", "may") is read
// by its case and company, which a clean-up changes: one that both texts
// say as often is the same word ("the invoice for march" as "the invoice for
// March").
Finding changes_a_date(const ComparedTexts& t) {
  auto said = wording::date_words_said(t.dictation);
  auto written = wording::date_words_said(t.candidate);
  std::ranges::sort(said);
  std::ranges::sort(written);
  if (said == written) return std::nullopt;
  std::vector<wording::DateWord> lost;
  std::vector<wording::DateWord> added;
  std::ranges::set_difference(said, written, std::back_inserter(lost));
  std::ranges::set_difference(written, said, std::back_inserter(added));
  // The times a text says one of the date's forms, in whatever sense.
  const auto times = [](const std::vector<std::string>& words, wording::DateWord date) {
    const auto forms = wording::date_forms(date);
    return std::count_if(words.begin(), words.end(), [&](const std::string& w) { return contains(forms, w); });
  };
  const auto same_word = [&](wording::DateWord d) { return times(t.written, d) == times(t.spoken, d); };
  const auto names = [](const std::vector<wording::DateWord>& dates) {
    std::vector<std::string_view> out;
    for (auto d : dates) out.push_back(wording::date_name(d));
    return quoted(out);
  };
  const auto finding = [&] { return "said " + names(said) + "; wrote " + names(written); };
  if (!std::all_of(lost.begin(), lost.end(), same_word)) return finding();
  const bool kept = std::all_of(added.begin(), added.end(), [&](wording::DateWord date) {
    if (same_word(date)) return true;
    const std::string_view name = wording::date_name(date);
    return std::any_of(t.spoken.begin(), t.spoken.end(), [&](const std::string& word) {
      return !t.written_set.holds(word) && spelled_alike(word, name);
    });
  });
  if (!kept) return finding();
  return std::nullopt;
}

Finding speaks_of_the_request(const ComparedTexts& t) {
  for (const auto& w : t.written)
    if (contains(kRequestWords, w) && !t.spoken_set.holds(w)) return w;
  return std::nullopt;
}

// Each kind of no ("not", "never", "no", "nothing", "nobody", "none",
// "neither", "nor", "without", ...) is said as often as the dictation
// says it, a false start said again aside: no grammar repair turns "we
// are ready" into "we aren't ready", or "nobody told the client" into
// "everybody told the client".
Finding turns_a_negation(const ComparedTexts& t) {
  const auto spoken = expanded_words(t.spoken);
  const auto written = expanded_words(t.written);
  std::map<std::string_view, std::pair<std::size_t, std::size_t>> said;  // kind: at most, of them optional
  for (const auto& [at, kind] : negatives_in(spoken)) {
    auto& [most, optional] = said[kind];
    ++most;
    if (in_a_false_start(spoken, at)) ++optional;
  }
  std::map<std::string_view, std::size_t> wrote;
  for (const auto& [at, kind] : negatives_in(written)) ++wrote[kind];
  const auto finding = [](std::string_view kind, std::size_t said_times, std::size_t written_times) {
    return fmt::format("\"{}\" said {} times, written {}", kind, said_times, written_times);
  };
  for (const auto& [kind, count] : wrote)
    if (!said.contains(kind) || count > said[kind].first)
      return finding(kind, said.contains(kind) ? said[kind].first : 0, count);
  for (const auto& [kind, range] : said) {
    const std::size_t count = wrote.contains(kind) ? wrote[kind] : 0;
    if (count + range.second < range.first) return finding(kind, range.first, count);
  }
  return std::nullopt;
}

// The tense is the dictation's: no modal verb written more often than it
// is said, no auxiliary of the present put for one of the past or the
// other way round, no verb written in the other tense ("signs" as
// "signed", "send" as "sent"). Grammar put right keeps its tense: "we
// gonna ship" as "we are going to ship", "moved" as "has been moved".
Finding changes_the_tense(const ComparedTexts& t) {
  const auto spoken = expanded_as_written(t.spoken, t.written);
  const auto written = expanded_words(t.written);
  const auto said_modals = counts_of(kModalVerbs, spoken);
  const auto wrote_modals = counts_of(kModalVerbs, written);
  if (const auto modal = said_more_often(kModalVerbs, said_modals, wrote_modals))
    return fmt::format("\"{}\" brought in", *modal);
  const auto total = [](const std::map<std::string_view, std::size_t>& counts) {
    std::size_t n = 0;
    for (const auto& [word, count] : counts) n += count;
    return n;
  };
  const auto said_present = counts_of(kPresentAuxiliaries, spoken);
  const auto said_past = counts_of(kPastAuxiliaries, spoken);
  const auto wrote_present = counts_of(kPresentAuxiliaries, written);
  const auto wrote_past = counts_of(kPastAuxiliaries, written);
  const auto swapped = [&](std::span<const std::string_view> from, const auto& said_from, const auto& wrote_from,
                           std::span<const std::string_view> to, const auto& said_to,
                           const auto& wrote_to) -> Finding {
    if (total(wrote_from) >= total(said_from) || total(wrote_to) <= total(said_to)) return std::nullopt;
    const auto lost = said_more_often(from, wrote_from, said_from);
    const auto added = said_more_often(to, said_to, wrote_to);
    return fmt::format("\"{}\" written for \"{}\"", added.value_or("?"), lost.value_or("?"));
  };
  if (auto f = swapped(kPresentAuxiliaries, said_present, wrote_present, kPastAuxiliaries, said_past, wrote_past))
    return f;
  if (auto f = swapped(kPastAuxiliaries, said_past, wrote_past, kPresentAuxiliaries, said_present, wrote_present))
    return f;
  // A verb said in one tense, written in the other; after "is" or "has"
  // the "-ed" form is the verb's participle, its tense the auxiliary's
  // ("is schedule for monday" as "is scheduled for Monday").
  for (const auto& said : t.spoken) {
    if (t.written_set.holds(said) || is_function_word(said)) continue;
    for (std::size_t i = 0; i < t.written.size(); ++i) {
      const std::string& wrote = t.written[i];
      if (t.spoken_set.holds(wrote)) continue;
      const bool participle = i > 0 && contains(kParticipleAuxiliaries, expanded_words({t.written[i - 1]}).back());
      if ((is_past_of(wrote, said) && !participle) || is_past_of(said, wrote))
        return fmt::format("\"{}\" written for \"{}\"", wrote, said);
    }
  }
  return std::nullopt;
}

// Each word that makes what follows a condition ("if", "whether") is
// written as often as it is said, a false start said again aside: "should
// we cancel the trip if the weather is bad" written "The weather is bad,
// should we cancel the trip?" says the weather is bad.
Finding loses_a_condition(const ComparedTexts& t) {
  const auto spoken = expanded_words(t.spoken);
  const auto written = expanded_words(t.written);
  const auto times = [](const std::vector<std::string>& words, bool skip_false_starts) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < words.size(); ++i)
      if (contains(kConditionWords, words[i]) && !(skip_false_starts && in_a_false_start(words, i))) ++n;
    return n;
  };
  if (times(written, false) < times(spoken, true))
    return fmt::format("{} of \"if\" or \"whether\" said, {} written", times(spoken, false), times(written, false));
  return std::nullopt;
}

// Each word that names a person is written no more often than it is said.
// A subject and its object are one person ("me and anna" as "Anna and
// I").
Finding brings_in_a_person(const ComparedTexts& t) {
  const auto as_persons = [](std::vector<std::string> words) {
    for (auto& w : words)
      for (const auto& same : kSamePersons)
        if (w == same.object) w = same.subject;
    return words;
  };
  const auto said = counts_of(kPersonWords, as_persons(expanded_as_written(t.spoken, t.written)));
  const auto wrote = counts_of(kPersonWords, as_persons(expanded_words(t.written)));
  if (const auto person = said_more_often(kPersonWords, said, wrote))
    return fmt::format("\"{}\" brought in", *person);
  return std::nullopt;
}

// A hedge or a verb of opinion ("probably", "I think") is written as often
// as it is said (a false start said again aside): "I think we should hire
// another tester" written "We should hire another tester" drops the doubt.
Finding loses_a_qualifier(const ComparedTexts& t) {
  const auto spoken = as_one_hedge(expanded_words(t.spoken));
  const auto written = as_one_hedge(expanded_words(t.written));
  for (const auto list : {std::span<const std::string_view>(kHedgeWords), std::span<const std::string_view>(kOpinionVerbs)})
    for (auto word : list) {
      std::size_t said = 0;
      std::size_t optional = 0;
      for (std::size_t i = 0; i < spoken.size(); ++i)
        if (spoken[i] == word) {
          ++said;
          if (in_a_false_start(spoken, i)) ++optional;
        }
      const auto wrote = static_cast<std::size_t>(std::count(written.begin(), written.end(), word));
      if (wrote + optional < said) return fmt::format("\"{}\" said {} times, written {}", word, said, wrote);
    }
  return std::nullopt;
}

// A hedge is written no more often than it is said, and a bound before a
// number no more often than the dictation says the bound.
Finding brings_in_a_qualifier(const ComparedTexts& t) {
  const auto spoken = expanded_words(t.spoken);
  const auto written = expanded_words(t.written);
  const auto said = counts_of(kHedgeWords, as_one_hedge(spoken));
  const auto wrote = counts_of(kHedgeWords, as_one_hedge(written));
  if (const auto hedge = said_more_often(kHedgeWords, said, wrote)) return fmt::format("\"{}\" brought in", *hedge);
  // Each bound as one word: "at least" as "at least", "about" as itself.
  const auto bounds = [](const std::vector<std::string>& words) {
    std::vector<std::pair<std::string, std::size_t>> out;  // the bound and the index after it
    for (std::size_t i = 0; i < words.size(); ++i) {
      for (const auto& two : kTwoWordBounds)
        if (i + 1 < words.size() && words[i] == two.first && words[i + 1] == two.second)
          out.emplace_back(fmt::format("{} {}", two.first, two.second), i + 2);
      if (contains(kBoundWords, words[i])) out.emplace_back(words[i], i + 1);
    }
    return out;
  };
  std::map<std::string, std::size_t> said_bounds;
  for (const auto& [bound, after] : bounds(spoken)) ++said_bounds[bound];
  std::map<std::string, std::size_t> bounds_before_numbers;
  for (const auto& [bound, after] : bounds(written))
    if (after < written.size() && is_number_like(written[after])) ++bounds_before_numbers[bound];
  // A value said in words is bounded as a number is: "about an hour and a
  // half", "around a dozen", "almost half past three".
  const auto raw = text::white_space_words(t.candidate);
  for (const auto& v : wording::values_said(t.candidate)) {
    // A value that opens with a number ("2 hours", "two hours") was
    // counted above.
    if (v.first_word == 0 || v.first_word >= raw.size()) continue;
    if (const auto first = normalized_words(raw[v.first_word]); first.empty() || is_number_like(first.front()))
      continue;
    std::vector<std::string> before;
    for (std::size_t k = v.first_word >= 2 ? v.first_word - 2 : 0; k < v.first_word; ++k)
      for (auto& w : expanded_words(normalized_words(raw[k]))) before.push_back(std::move(w));
    if (const auto found = bounds(before); !found.empty() && found.back().second == before.size())
      ++bounds_before_numbers[found.back().first];
  }
  for (const auto& [bound, count] : bounds_before_numbers)
    if (count > (said_bounds.contains(bound) ? said_bounds.at(bound) : 0))
      return fmt::format("\"{}\" brought in before a number", bound);
  return std::nullopt;
}

// Whether the candidate leaves out the request the user made: the
// "please" they said, or the verb of what they asked for, after "please"
// or "could you" (before "please" at the end of a sentence: "send me the
// file please"). A clean-up that turns "please forward the slides" into
// "I'll forward the slides" or "please send" into "please forward" is no
Finding loses_the_request(const ComparedTexts& t) {
  for (auto sentence : paragraph_sentences(t.dictation)) {
    const auto words = normalized_words(sentence);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const bool please = words[i] == "please";
      const bool asks = words[i] == "you" && i > 0 && contains(kRequestOpeners, words[i - 1]);
      if (!please && !asks) continue;
      if (please && !t.written_set.holds(words[i])) return words[i];
      std::size_t verb = i + 1;
      while (verb < words.size() && (is_filler(words[verb]) || words[verb] == "please")) ++verb;
      if (verb == words.size() && please) {
        verb = 0;
        while (verb < i && is_filler(words[verb])) ++verb;
      }
      if (verb < words.size() && verb != i && !is_function_word(words[verb]) && !t.written_set.holds(words[verb]))
        return words[i] + " " + words[verb];
    }
  }
  return std::nullopt;
}

// A dictated question is one that ends in "?" or opens as a question
// (question_opener), with a full stop or none: speech recognition ends
// many a question with a full stop ("Is the workshop on the seventh or the
// eighth of May."). The candidate keeps as many question marks, and opens
// as many sentences with each question's opener: "The workshop on the
// eighth of May" asks nothing, nor does "The deployment is still planned
// for next week" for "is the deployment still planned for next week".
Finding loses_a_question(const ComparedTexts& t) {
  std::map<std::string, int> openers;
  std::map<std::string, std::string_view> asked;
  const auto marked = [](std::string_view sentence) { return text::trim_white_space_end(sentence).ends_with('?'); };
  for (auto sentence : paragraph_sentences(t.dictation))
    if (auto opener = question_opener(sentence, marked(sentence)); !opener.empty()) {
      ++openers[opener];
      asked.emplace(opener, sentence);
    }
  // The candidate may ask after a comma what the user asked alone
  // ("Thanks. Could you send it." as "Thanks, could you send it?").
  for (auto line : nonblank_lines(t.candidate))
    for (auto sentence : paragraph_sentences(line))
      for (auto clause : comma_clauses(sentence))
        if (auto opener = question_opener(clause, marked(sentence)); !opener.empty()) --openers[opener];
  for (const auto& [opener, left] : openers)
    if (left > 0) return quoted(normalized_words(asked[opener]));
  if (question_marks(t.candidate) < question_marks(t.dictation))
    return fmt::format("{} question marks said, {} written", question_marks(t.dictation), question_marks(t.candidate));
  return std::nullopt;
}

// More dictated words left out than a clean-up drops (see
// kWordsPerFreeChange), fillers, numbers (see changes_a_number) and the
// short grammar words aside.
Finding drops_what_was_said(const ComparedTexts& t) {
  std::vector<std::string_view> dropped;
  for (std::size_t i = 0; i < t.spoken.size(); ++i) {
    const std::string& word = t.spoken[i];
    if (is_short_function_word(word) || is_filler(word) || is_number_like(word)) continue;
    if (!t.written_set.holds(word) && !written_joined(t, i) && !contains(dropped, word)) dropped.push_back(word);
  }
  if (dropped.size() > 1 + t.spoken.size() / kWordsPerFreeChange) return quoted(dropped);
  return std::nullopt;
}

// A word the user said left out while a word of the model's own comes in:
// "We cannot open the warehouse" written "We cannot access the
// warehouse". A word comes in for one left out only as its spelling put
// right ("recieve" as "receive", a misheard name's spelling), or as two
// neighbouring words written as one or one written as two ("every day",
// "everyday").
Finding replaces_a_word(const ComparedTexts& t) {
  std::vector<std::string_view> dropped;
  for (std::size_t i = 0; i < t.spoken.size(); ++i) {
    const std::string& word = t.spoken[i];
    if (!is_function_word(word) && !is_filler(word) && !is_number_like(word) && !t.written_set.holds(word) &&
        !written_joined(t, i))
      dropped.push_back(word);
  }
  // A verb of grammar's own written fewer times than said is left out as
  // well: "the kids have a dentist appointment" written "the kids need a
  // dentist appointment".
  const auto spoken = expanded_as_written(t.spoken, t.written);
  const auto written = expanded_words(t.written);
  for (const auto list : {std::span<const std::string_view>(kPresentAuxiliaries),
                          std::span<const std::string_view>(kPastAuxiliaries),
                          std::span<const std::string_view>(kModalVerbs)}) {
    const auto said = counts_of(list, spoken);
    const auto wrote = counts_of(list, written);
    for (auto verb : list)
      if (count_in(said, verb) > count_in(wrote, verb)) dropped.push_back(verb);
  }
  if (dropped.empty()) return std::nullopt;
  for (const auto& word : t.written) {
    // A filler the user never said is a word of the model's own too
    // ("left" written "right").
    if (!brought_in(word, t.spoken_set) || is_function_word(word)) continue;
    if (joins_two(t.spoken, word)) continue;
    const bool respelled = std::any_of(dropped.begin(), dropped.end(), [&](std::string_view d) {
      if (joins_two(t.written, d)) return true;
      if (!spelled_alike(d, word)) return false;
      // Another first letter is a name's spelling ("Kathy", "Cathy"), not
      // a common word's ("hire", "fire").
      return d.front() == word.front() || named_in(t.candidate, word);
    });
    if (!respelled) return fmt::format("\"{}\" written, \"{}\" said", word, quoted(dropped));
  }
  return std::nullopt;
}

// A run of two words that the candidate says twice or more and more often
// than the dictation does: a reply that repeats the user ("Bye, Mill. X.
// Brand-on two RAMMs. Bye, Mill. X. Brand-on") or loops on its own words
// ("in Rathletters, in Rathletters") brings in no word of its own beyond
// a misheard one, yet is not what they said. Runs are read twice: as the
// words that carry the meaning, so that a grammar word put in or taken
// out between them changes nothing; and as all the words said, fillers
// aside, where a run of grammar words only ("of the") or one that holds a
// number (whose count changes_a_number compares) says nothing again.
Finding says_words_twice(const ComparedTexts& t) {
  const auto written_content = content_words(t.written);
  if (const auto runs = wording::repeated_runs(content_words(t.spoken), written_content, 2); !runs.empty())
    return written_content[runs.front().at] + " " + written_content[runs.front().at + 1];
  const auto spoken = said_words(t.spoken);
  const auto written = said_words(t.written);
  std::map<std::string_view, std::ptrdiff_t> surplus;  // each word's times written less its times said
  for (const auto& w : written) ++surplus[w];
  for (const auto& w : spoken) --surplus[w];
  for (const auto& run : wording::repeated_runs(spoken, written, 2)) {
    const std::string& a = written[run.at];
    const std::string& b = written[run.at + 1];
    if (is_number_like(a) || is_number_like(b)) continue;
    if (is_function_word(a) && is_function_word(b)) continue;
    // A grammar word put in before each of two dictated words ("report to
    // anna and report to bob" as "the report ... the report") says
    // nothing again: both words of a run said again are said more often.
    if (surplus[a] > 0 && surplus[b] > 0) return a + " " + b;
  }
  return std::nullopt;
}

}  // namespace ql::dictation::cleanup
