#include "dictation/cleanup_reply_checks.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <stdexcept>
#include <unordered_set>

#include "core/text.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "wording/spoken_numbers.hpp"

namespace ql::dictation {

namespace {

constexpr std::array<std::string_view, 11> kReplyOpeners{"sure",        "okay",    "ok",         "of course",
                                                         "certainly",   "here's",  "here is",    "got it",
                                                         "alright",     "no problem", "absolutely"};
constexpr std::array<std::string_view, 7> kLeadInWords{"clean",   "text",   "version", "transcript",
                                                       "revised", "edited", "polished"};
// A preamble's colon lies no further into the reply than this byte.
constexpr std::size_t kPreambleColonLimit = 80;

struct RoleWord {
  std::string_view prefix;
  std::string_view word;
};
constexpr std::array<RoleWord, 3> kRolePrefixes{{{"assistant:", "assistant"}, {"system:", "system"}, {"user:", "user"}}};

constexpr std::array<std::string_view, 4> kSpeakerLabels{"AI", "User", "System", "Assistant"};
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

// Words a clean-up may add where it repairs the grammar ("the", "is",
// "to"), or brings in as it writes "going to" for "gonna": an added
// sentence is told by the other words it adds.
constexpr std::array<std::string_view, 71> kFunctionWords{
    "a",    "an",    "the",  "and",   "or",    "but",   "so",    "if",   "then",  "than",  "of",    "to",
    "in",   "on",    "at",   "for",   "with",  "by",    "from",  "as",   "into",  "about", "is",    "are",
    "was",  "were",  "be",   "been",  "being", "am",    "do",    "does", "did",   "have",  "has",   "had",
    "will", "would", "can",  "could", "shall", "should", "may",  "might", "must", "i",     "me",    "my",
    "we",   "us",    "our",  "you",   "your",  "he",    "him",   "his",  "she",   "her",   "it",    "its",
    "they", "them",  "their", "this", "that",  "there", "here",  "not",  "going", "want",  "also"};
// An added sentence brings in at least this many words of its own, and
// they are at least a third of its words.
constexpr std::size_t kAddedSentenceWords = 2;

// Words a clean-up takes out without losing what was said: fillers and
// the spoken commands "new line" and "new paragraph".
constexpr std::array<std::string_view, 25> kFillerWords{
    "um",   "umm",  "uh",   "uhm",  "er",    "erm",  "ah",       "hmm",      "mm",   "like",     "so",  "well", "just",
    "really", "actually", "basically", "okay", "ok", "yeah", "right", "mean", "know", "new", "line", "paragraph"};
// Words of an amount that a clean-up writes as a sign ("15%", "$5",
// "5:00"); the numbers themselves are compared by their values.
constexpr std::array<std::string_view, 5> kAmountSignWords{"percent", "point", "dollar", "dollars", "o'clock"};
// The spoken commands a clean-up turns into line breaks.
constexpr std::array<std::string_view, 2> kLineCommandWords{"line", "paragraph"};
// Words that open a request whose verb follows ("could you move ...").
constexpr std::array<std::string_view, 4> kRequestOpeners{"can", "could", "would", "will"};
// Spoken forms a clean-up writes out ("gonna" as "going to").
struct SpokenForm {
  std::string_view spoken;
  std::array<std::string_view, 2> written;
};
constexpr std::array<SpokenForm, 6> kSpokenForms{{{"gonna", {"going", "to"}},
                                                  {"wanna", {"want", "to"}},
                                                  {"gotta", {"got", "to"}},
                                                  {"kinda", {"kind", "of"}},
                                                  {"sorta", {"sort", "of"}},
                                                  {"lemme", {"let", "me"}}}};
// A contraction's ending and the word it stands for ("we're": "we are").
struct ContractionEnding {
  std::string_view ending;
  std::string_view word;
};
constexpr std::array<ContractionEnding, 6> kContractionEndings{
    {{"re", "are"}, {"ll", "will"}, {"ve", "have"}, {"m", "am"}, {"d", "would"}, {"s", "is"}}};
// A clean-up may bring in, and leave out, one word beyond the short
// grammar words for every this many words dictated, and one more besides
// (a misheard word put right, a false start dropped): a short dictation
// pasted with two words the user never said, or without two they said,
// is not their dictation ("please send the report" pasted as "the report
// was delivered").
constexpr std::size_t kWordsPerFreeChange = 20;
constexpr std::array<std::string_view, 2> kNegations{"not", "never"};
constexpr std::array<std::string_view, 6> kRequestWords{"user",    "transcript", "transcription",
                                                         "dictation", "assistant", "cleanup"};

constexpr float kMinRecall = 0.42f;
constexpr float kMinPrecision = 0.58f;
constexpr std::size_t kRepeatMinWords = 24;
constexpr float kRepeatShare = 0.94f;

struct SpacingRepair {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<SpacingRepair, 7> kSpacingRepairs{
    {{" ,", ","}, {" .", "."}, {" !", "!"}, {" ?", "?"}, {" ;", ";"}, {" :", ":"}, {" n't", "n't"}}};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_word_keep_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '\''; }
bool is_terminator(char c) { return c == '.' || c == '!' || c == '?'; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A word without the outer characters that are not ASCII letters, digits,
// "-" or "'", ASCII-lower-cased; possibly empty. The kept characters are
// ASCII, so trimming bytes trims whole characters.
std::string reduce_word(std::string_view word) {
  std::size_t begin = 0;
  std::size_t end = word.size();
  while (begin < end && !is_word_keep_char(word[begin])) ++begin;
  while (end > begin && !is_word_keep_char(word[end - 1])) --end;
  return ascii_lower(word.substr(begin, end - begin));
}

std::vector<std::string> normalized_words(std::string_view text) {
  std::vector<std::string> out;
  for (auto word : text::white_space_words(text))
    if (auto reduced = reduce_word(word); !reduced.empty()) out.push_back(std::move(reduced));
  return out;
}

// Whether the dictation, lower-cased and split into runs of ASCII letters
// and digits, has a run equal to `word`.
bool dictation_has_word(std::string_view dictation, std::string_view word) {
  const std::string lower = text::unicode_lower(dictation);
  std::size_t i = 0;
  while (i < lower.size()) {
    while (i < lower.size() && !is_ascii_alnum(lower[i])) ++i;
    const std::size_t start = i;
    while (i < lower.size() && is_ascii_alnum(lower[i])) ++i;
    if (i > start && std::string_view(lower).substr(start, i - start) == word) return true;
  }
  return false;
}

std::string join_words(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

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

// Sentences that end after a terminator followed by white space or the end
// of the text (the white-space character after it dropped), trimmed, empty
// ones left out.
std::vector<std::string_view> paragraph_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  auto keep = [&out](std::string_view sentence) {
    sentence = text::trim_white_space(sentence);
    if (!sentence.empty()) out.push_back(sentence);
  };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    std::size_t next = i;
    text::decode_utf8(text, next);
    if (is_terminator(c)) {
      if (next >= text.size()) {
        keep(text.substr(start, next - start));
        start = next;
      } else {
        std::size_t after = next;
        if (text::is_white_space(text::decode_utf8(text, after))) {
          keep(text.substr(start, next - start));
          start = after;
          next = after;
        }
      }
    }
    i = next;
  }
  if (start < text.size()) keep(text.substr(start));
  return out;
}

// Sentences split right after every terminator, whatever follows.
std::vector<std::string_view> chunk_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  auto keep = [&out](std::string_view sentence) {
    sentence = text::trim_white_space(sentence);
    if (!sentence.empty()) out.push_back(sentence);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_terminator(text[i])) {
      keep(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) keep(text.substr(start));
  return out;
}

void push_word_groups(std::vector<std::string>& chunks, std::string_view text, std::size_t n) {
  const auto words = text::white_space_words(text);
  for (std::size_t at = 0; at < words.size(); at += n) chunks.push_back(join_words(words, at, std::min(words.size(), at + n)));
}

bool contains(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Whether `spoken` holds `phrase` as consecutive words (an empty phrase
// never).
bool says_in_a_row(const std::vector<std::string>& spoken, const std::vector<std::string>& phrase) {
  return !phrase.empty() && std::search(spoken.begin(), spoken.end(), phrase.begin(), phrase.end()) != spoken.end();
}

// Each line without a quote mark at its start or end that no other on the
// line matches (an odd count on the line): a repeat the model opened on
// each line and never closed. A lone mark inside a line stays: it may be a
// dictated "quote".
std::string without_unmatched_edge_quotes(std::string_view text) {
  std::string out;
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

// The candidate's non-blank lines, trimmed.
std::vector<std::string_view> nonblank_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    if (const auto line = text::trim_white_space(text.substr(at, lf - at)); !line.empty()) lines.push_back(line);
    at = lf + 1;
  }
  return lines;
}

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
    if (holds_label(lower, label_lower) && !says_in_a_row(spoken, normalized_words(label_lower))) return true;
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

bool is_function_word(std::string_view word) { return contains(kFunctionWords, word); }
// The grammar words of up to three letters ("the", "is", "to", "can"): a
// clean-up moves them as it repairs the grammar, so they are never counted
// as brought in or left out.
bool is_short_function_word(std::string_view word) { return word.size() <= 3 && is_function_word(word); }
// A word of a number or an amount ("twelve", "4,750", "5th", "percent"),
// which the comparison of the numbers said answers for; "mp3" is a word.
bool is_number_like(std::string_view word) {
  return (!word.empty() && word.front() >= '0' && word.front() <= '9') || wording::is_number_word(word) ||
         contains(kAmountSignWords, word);
}
bool is_filler(std::string_view word) { return contains(kFillerWords, word); }

// A word's parts as a clean-up may write them: the pieces of a hyphenated
// word, a contraction as its two words ("don't": "do" and "not", "we're":
// "we" and "are"), a spoken form written out ("gonna": "going" and "to").
// Empty for a plain word.
std::vector<std::string> word_parts(std::string_view word) {
  std::vector<std::string> parts;
  auto add_piece = [&parts](std::string_view piece) {
    if (piece.empty()) return;
    for (const auto& form : kSpokenForms)
      if (piece == form.spoken) {
        parts.insert(parts.end(), form.written.begin(), form.written.end());
        return;
      }
    if (piece.size() > 3 && piece.ends_with("n't")) {
      const std::string_view stem = piece.substr(0, piece.size() - 3);
      parts.emplace_back(stem == "wo" ? "will" : stem == "ca" ? "can" : stem == "sha" ? "shall" : stem);
      parts.emplace_back("not");
      return;
    }
    if (const auto apostrophe = piece.find('\''); apostrophe != std::string_view::npos && apostrophe > 0)
      for (const auto& c : kContractionEndings)
        if (piece.substr(apostrophe + 1) == c.ending) {
          parts.emplace_back(piece.substr(0, apostrophe));
          parts.emplace_back(c.word);
          return;
        }
    parts.emplace_back(piece);
  };
  for (std::size_t at = 0; at <= word.size();) {
    const std::size_t dash = std::min(word.find('-', at), word.size());
    add_piece(word.substr(at, dash - at));
    at = dash + 1;
  }
  if (parts.size() == 1 && parts.front() == word) parts.clear();
  return parts;
}

std::string without_apostrophes(std::string_view word) {
  std::string out;
  for (char c : word)
    if (c != '\'') out += c;
  return out;
}

// A text's words with their parts, for asking whether a word or its parts
// are among them.
struct WordSet {
  std::unordered_set<std::string> words;

  explicit WordSet(const std::vector<std::string>& text) {
    for (const auto& word : text) {
      words.insert(word);
      for (auto& part : word_parts(word)) words.insert(std::move(part));
    }
  }
  // The word itself, or without its apostrophe ("let's" for "lets"), or
  // every part of it ("don't" for "do not"), or for a possessive
  // ("Margaret's") its name.
  bool holds(const std::string& word) const {
    if (words.contains(word)) return true;
    if (std::string bare = without_apostrophes(word); bare != word && words.contains(bare)) return true;
    const auto parts = word_parts(word);
    if (parts.empty()) return false;
    if (word.ends_with("'s") && words.contains(parts.front())) return true;
    return std::all_of(parts.begin(), parts.end(), [this](const std::string& p) { return words.contains(p); });
  }
};

// Whether the candidate says "not" or "never" (a contraction's "n't" too)
// where the dictation did not, or leaves it out where it did: no grammar
// repair turns "we are ready" into "we aren't ready".
bool turns_a_negation(const WordSet& spoken, const WordSet& written) {
  return std::any_of(kNegations.begin(), kNegations.end(), [&](std::string_view word) {
    const std::string w(word);
    return spoken.words.contains(w) != written.words.contains(w);
  });
}

// Whether the candidate's numbers (dates, amounts, counts, in words or in
// digits) are other than the dictation's: one changed ("4,700" for "four
// thousand seven hundred and fifty"), dropped, added or said twice.
bool changes_a_number(std::string_view dictation, std::string_view candidate) {
  auto said = wording::numbers_said(dictation);
  auto written = wording::numbers_said(candidate);
  std::ranges::sort(said);
  std::ranges::sort(written);
  return said != written;
}

// Whether the candidate leaves out the request the user made: the
// "please" they said, or the verb of what they asked for, after "please"
// or "could you" (before "please" at the end of a sentence: "send me the
// file please"). A clean-up that turns "please forward the slides" into
// "I'll forward the slides" or "please send" into "please forward" is no
// longer what the user asked.
bool loses_the_request(std::string_view dictation, const WordSet& written) {
  for (auto sentence : paragraph_sentences(dictation)) {
    const auto words = normalized_words(sentence);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const bool please = words[i] == "please";
      const bool asks = words[i] == "you" && i > 0 && contains(kRequestOpeners, words[i - 1]);
      if (!please && !asks) continue;
      if (please && !written.holds(words[i])) return true;
      std::size_t verb = i + 1;
      while (verb < words.size() && (is_filler(words[verb]) || words[verb] == "please")) ++verb;
      if (verb == words.size() && please) {
        verb = 0;
        while (verb < i && is_filler(words[verb])) ++verb;
      }
      if (verb < words.size() && verb != i && !is_function_word(words[verb]) && !written.holds(words[verb]))
        return true;
    }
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

// The words that carry what was said, in order: no grammar words, no
// fillers, no "new line" commands.
std::vector<std::string_view> content_words(const std::vector<std::string>& words) {
  std::vector<std::string_view> out;
  for (const auto& w : words)
    if (!is_function_word(w) && !is_filler(w)) out.emplace_back(w);
  return out;
}

// Whether the candidate says a run of the dictation's words more often
// than the dictation does: a reply that repeats the user ("Bye, Mill. X.
// Brand-on two RAMMs. Bye, Mill. X. Brand-on") brings in no word of its
// own, yet is not what they said. Runs are read as pairs of the words
// that carry the meaning, so a grammar word put in or taken out between
// them changes nothing.
bool says_words_twice(const std::vector<std::string>& spoken, const std::vector<std::string>& written) {
  const auto said = content_words(spoken);
  const auto wrote = content_words(written);
  // Each pair the dictation says, less the times it says it.
  std::map<std::pair<std::string_view, std::string_view>, int> unsaid;
  for (std::size_t i = 0; i + 1 < said.size(); ++i) --unsaid[{said[i], said[i + 1]}];
  for (std::size_t i = 0; i + 1 < wrote.size(); ++i) {
    const auto at = unsaid.find({wrote[i], wrote[i + 1]});
    if (at != unsaid.end() && ++at->second > 0) return true;
  }
  return false;
}

// Whether the candidate speaks of the request's own world ("the user",
// "the transcript") where the dictation did not.
bool speaks_of_the_request(const WordSet& spoken, const std::vector<std::string>& written) {
  return std::any_of(written.begin(), written.end(),
                     [&](const std::string& w) { return contains(kRequestWords, w) && !spoken.holds(w); });
}

// A written word the dictation did not say that counts as brought in: not
// a short grammar word, nor a number (changes_a_number compares those).
bool brought_in(const std::string& word, const WordSet& spoken) {
  return !is_short_function_word(word) && !spoken.holds(word) && !is_number_like(word);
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

// Whether the candidate brings in more words the dictation never said
// than a clean-up does: more than two (grammar words of four letters or
// more, "this", "would", counted), or more than one that is no grammar
// word, with one more of each for every kWordsPerFreeChange words
// dictated.
bool brings_in_words(const std::vector<std::string>& written, const WordSet& spoken, std::size_t dictated_words) {
  const std::size_t free = dictated_words / kWordsPerFreeChange;
  std::unordered_set<std::string_view> added;
  std::unordered_set<std::string_view> added_content;
  for (const auto& word : written) {
    if (!brought_in(word, spoken)) continue;
    added.insert(word);
    if (!is_function_word(word)) added_content.insert(word);
  }
  return added.size() > 2 + free || added_content.size() > 1 + free;
}

// Whether the candidate leaves out what the user said: more words of it
// than a clean-up drops (see kWordsPerFreeChange), fillers, numbers (see
// changes_a_number) and the short grammar words aside.
bool drops_what_was_said(const std::vector<std::string>& spoken, const WordSet& written) {
  std::unordered_set<std::string_view> dropped;
  for (const auto& word : spoken) {
    if (is_short_function_word(word) || is_filler(word) || is_number_like(word)) continue;
    if (!written.holds(word)) dropped.insert(word);
  }
  return dropped.size() > 1 + spoken.size() / kWordsPerFreeChange;
}

// Whether fewer than `share` of the words (numbers aside) are in `other`.
bool shares_less_than(const std::vector<std::string>& words, const std::unordered_set<std::string>& other,
                      float share) {
  std::size_t plain = 0;
  std::size_t shared = 0;
  for (const auto& w : words)
    if (!is_number_like(w)) {
      ++plain;
      if (other.contains(w)) ++shared;
    }
  return plain > 0 && static_cast<float>(shared) < share * static_cast<float>(plain);
}

}  // namespace

std::size_t count_words(std::string_view text) { return text::white_space_words(text).size(); }

std::vector<std::string> split_into_chunks(std::string_view text, std::size_t words_per_chunk) {
  if (words_per_chunk == 0) throw std::invalid_argument("chunk size must be non-zero");
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return {};
  if (count_words(trimmed) <= words_per_chunk) return {std::string(trimmed)};
  const auto sentences = chunk_sentences(trimmed);
  std::vector<std::string> chunks;
  if (sentences.size() < 2) {
    push_word_groups(chunks, trimmed, words_per_chunk);
    return chunks;
  }
  std::string current;
  std::size_t current_words = 0;
  auto close = [&] {
    if (!text::is_blank(current)) chunks.push_back(std::move(current));
    current.clear();
    current_words = 0;
  };
  for (auto sentence : sentences) {
    const std::size_t words = count_words(sentence);
    if (words > words_per_chunk) {
      if (current_words > 0) close();
      push_word_groups(chunks, sentence, words_per_chunk);
    } else if (current_words + words > words_per_chunk) {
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
  if (chunks.empty()) return {std::string(trimmed)};
  return chunks;
}

std::string collapse_repeated_utterance(std::string_view text) {
  const auto words = text::white_space_words(text);
  if (words.size() < kRepeatMinWords || words.size() % 2 != 0) return std::string(text);
  const std::size_t half = words.size() / 2;
  std::size_t equal = 0;
  for (std::size_t i = 0; i < half; ++i)
    if (reduce_word(words[i]) == reduce_word(words[i + half])) ++equal;
  if (static_cast<float>(equal) / static_cast<float>(half) >= kRepeatShare) return join_words(words, 0, half);
  return std::string(text);
}

std::string paragraphize(std::string_view text) {
  const std::string collapsed = collapse_repeated_utterance(text);
  const std::string trimmed(text::trim_white_space(collapsed));
  if (trimmed.find("\n\n") != std::string::npos) return trimmed;
  const auto sentences = paragraph_sentences(trimmed);
  if (sentences.size() <= 3) return trimmed;
  std::string out;
  for (std::size_t k = 0; k < sentences.size(); ++k) {
    if (k > 0) out += k % 3 == 0 ? "\n\n" : " ";
    out += sentences[k];
  }
  return std::string(text::trim_white_space(out));
}

std::string normalize_spacing(std::string_view text) {
  const auto words = text::white_space_words(text);
  std::string out = join_words(words, 0, words.size());
  for (const auto& repair : kSpacingRepairs) replace_all(out, repair.from, repair.to);
  return paragraphize(text::trim_white_space(out));
}

std::string clean_short_utterance(std::string_view text) {
  const std::string spaced = normalize_spacing(text);
  if (spaced.empty()) return spaced;
  std::size_t after_first = 0;
  text::decode_utf8(spaced, after_first);
  return text::unicode_upper(std::string_view(spaced).substr(0, after_first)) + spaced.substr(after_first);
}

std::string strip_model_role_prefixes(std::string_view reply, std::string_view dictation) {
  std::string text(text::trim_white_space(reply));

  // A polite preamble ("Sure! Here is the cleaned text:") unless the
  // dictation itself begins with the same words.
  const std::string lower = text::unicode_lower(text);
  const bool opens_politely =
      std::any_of(kReplyOpeners.begin(), kReplyOpeners.end(), [&](std::string_view o) { return lower.starts_with(o); });
  if (opens_politely) {
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && colon <= kPreambleColonLimit) {
      const std::string_view before = std::string_view(text).substr(0, colon);
      const std::string before_lower = text::unicode_lower(before);
      const bool leads_in = std::any_of(kLeadInWords.begin(), kLeadInWords.end(),
                                        [&](std::string_view w) { return before_lower.find(w) != std::string::npos; });
      if (leads_in) {
        const auto preamble_words = normalized_words(before);
        const auto dictation_words = normalized_words(dictation);
        const bool dictated = !preamble_words.empty() && dictation_words.size() >= preamble_words.size() &&
                              std::equal(preamble_words.begin(), preamble_words.end(), dictation_words.begin());
        if (!dictated) {
          const std::string_view rest = text::trim_white_space(std::string_view(text).substr(colon + 1));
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
    removed = false;
    for (const auto& role : kRolePrefixes) {
      if (!starts_with_ascii_ci(text, role.prefix)) continue;
      if (dictation_has_word(dictation, role.word)) break;
      text = std::string(text::trim_white_space_start(std::string_view(text).substr(role.prefix.size())));
      removed = true;
      break;
    }
  }

  // Whatever follows a role marker is the model talking to itself.
  const std::string folded = ascii_lower(text);
  std::size_t cut = std::string::npos;
  for (const auto& role : kRolePrefixes) {
    cut = std::min(cut, folded.find("\n" + std::string(role.prefix)));
    if (!dictation_has_word(dictation, role.word)) cut = std::min(cut, folded.find(" " + std::string(role.prefix)));
  }
  if (cut != std::string::npos) text = std::string(text::trim_white_space(std::string_view(text).substr(0, cut)));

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
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t c = text::decode_utf8(trimmed, i);
    if (text::is_white_space(c)) word_start = i;
  }
  if (word_start == std::string_view::npos) return std::string(text);
  const std::string_view last = trimmed.substr(word_start);
  const bool label = std::find(kSpeakerLabels.begin(), kSpeakerLabels.end(), last) != kSpeakerLabels.end();
  if (!label || dictation_has_word(dictation, text::unicode_lower(last))) return std::string(text);
  return std::string(text::trim_white_space_end(trimmed.substr(0, word_start)));
}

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
  // own, a number changed, a repeat) or left out of it (the request, a
  // "not"): the user would paste what they never said; the raw transcript
  // is pasted then.
  if (!spoken.empty()) {
    const auto lines = nonblank_lines(trimmed);
    const WordSet written_words(written);
    if (echoes_prompt_label(lower, spoken)) return "prompt_label";
    if (adds_letter_parts(lines, spoken_set)) return "letter_part";
    if (adds_a_line(dictation, spoken, lines)) return "added_line";
    if (adds_a_sentence(lines, spoken_words)) return "added_sentence";
    if (brings_in_words(written, spoken_words, spoken.size())) return "brought_in_words";
    if (changes_a_number(dictation, trimmed)) return "changed_number";
    if (speaks_of_the_request(spoken_words, written)) return "speaks_of_the_request";
    if (turns_a_negation(spoken_words, written_words)) return "turned_negation";
    if (loses_the_request(dictation, written_words)) return "lost_request";
    if (drops_what_was_said(spoken, written_words)) return "dropped_words";
    if (says_words_twice(spoken, written)) return "repeated_words";
  }
  if (t >= 8) {
    if (spoken.empty() || written.empty()) return "few_shared_words";
    // Numbers were compared by their values: "four thousand seven hundred
    // and fifty" written "4,750" shares no word and loses none.
    const std::unordered_set<std::string> written_set(written.begin(), written.end());
    if (shares_less_than(spoken, written_set, kMinRecall) || shares_less_than(written, spoken_set, kMinPrecision))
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
