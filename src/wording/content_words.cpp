/*
 * Reduces English words to rough stems, recognises words that carry no matter, finds pieces of
 * non-ASCII words in a text and strips speaker labels from a transcript. The four functions do not
 * call one another and keep no state between calls, apart from a constant word set built on first
 * use. Stems exist to be compared and need not be real words, so both sides of a comparison have
 * to go through the same function.
 */
#include "wording/content_words.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>
#include <vector>

#include "core/text.hpp"

namespace ql::wording {

namespace {

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

// "planning" after its ending: "plann", made "plan"; "falling" keeps its
// double "l", "passing" its "s", "buzzing" its "z".
void undouble(std::string& s) {
  const std::size_t n = s.size();
  // The length test comes first because `n - 2` would wrap around on a shorter string. Doubled
  // vowels stay, so "seeing" gives "see", which is also the stem of "see".
  if (n >= 3 && s[n - 1] == s[n - 2] && !is_vowel(s[n - 1]) && s[n - 1] != 'l' && s[n - 1] != 's' &&
      s[n - 1] != 'z')
    s.pop_back();
}

}  // namespace

// Works in two passes, the plural first and the verb ending or final "e" second, so "meetings"
// becomes "meeting" and then "meet". Each pass removes at most one ending. The length floors keep
// short words whole: "bring" and "need" come back unchanged.
std::string word_stem(std::string_view word) {
  std::string s(word);
  if (s.ends_with("'s")) s.resize(s.size() - 2);
  // A word with a digit, a capital or a non-ASCII byte leaves here with at most its possessive
  // gone: "q3's" gives "q3".
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; }))
    return s;
  const auto cut = [&](std::size_t n) { s.resize(s.size() - n); };
  if (s.size() > 4 && s.ends_with("ies")) {
    // "studies" is cut to "stud" and becomes "study", the same stem "studied" gets below. "ties"
    // is too short for this branch and loses its "s" further down.
    cut(3);
    s += 'y';
  } else if (s.ends_with("sses")) {
    cut(2);
  } else if (s.size() > 4 && (s.ends_with("ses") || s.ends_with("xes") || s.ends_with("zes") ||
                              s.ends_with("ches") || s.ends_with("shes"))) {
    // "boxes" gives "box". "houses" gives "hous", which matches "house" once the last branch has
    // taken its "e".
    cut(2);
  } else if (s.size() > 3 && s.ends_with('s') && !s.ends_with("ss") && !s.ends_with("us") && !s.ends_with("is")) {
    // The excluded endings protect words that are no plurals, such as "class", "status" and
    // "analysis".
    cut(1);
  }
  if (s.size() > 4 && s.ends_with("ied")) {
    cut(3);
    s += 'y';
  } else if (s.size() > 5 && s.ends_with("ing")) {
    cut(3);
    undouble(s);
  } else if (s.size() > 4 && s.ends_with("ed")) {
    cut(2);
    undouble(s);
  } else if (s.size() > 3 && s.ends_with('e')) {
    // "hire" as "hiring" and "hired" leave it: "hir"; "agree" as "agreed":
    // "agre".
    cut(1);
  }
  return s;
}

// Takes the word as written, not its stem: `word_stem` turns "have" into "hav", which is not in
// the set. That is also why inflected forms are listed one by one.
bool is_function_word(std::string_view word) {
  // Initialised once, even when several threads make the first call together. The views point at
  // string literals, so they stay valid after the local `list` is gone, and repeated entries such
  // as "like" and "then" collapse in the set.
  static const std::unordered_set<std::string_view> words = [] {
    constexpr auto list = std::to_array<std::string_view>({
        // Articles, pronouns and determiners.
        "a", "an", "the", "this", "that", "these", "those", "it", "its", "it's", "i", "me", "my", "mine", "myself",
        "we", "us", "our", "ours", "ourselves", "you", "your", "yours", "yourself", "he", "him", "his", "she", "her",
        "hers", "they", "them", "their", "theirs", "themselves", "one", "ones", "some", "any", "all", "each",
        "every", "both", "either", "neither", "other", "another", "such", "what", "which", "who", "whom", "whose",
        "something", "anything", "nothing", "everything", "someone", "anyone", "everyone", "everybody",
        "somebody", "nobody", "there", "here", "i'm", "i've", "i'd", "i'll", "we're", "we've", "we'll", "we'd",
        "you're", "you've", "you'll", "they're", "they've", "they'll", "he's", "she's", "there's", "here's",
        "that's", "what's", "let's", "let",
        // Prepositions and conjunctions.
        "of", "to", "in", "on", "at", "for", "with", "by", "from", "about", "into", "onto", "over", "under",
        "after", "before", "between", "through", "during", "without", "within", "among", "against", "around",
        "up", "down", "out", "off", "upon", "per", "via", "as", "than", "like", "and", "or", "but", "nor", "so",
        "if", "then", "because", "while", "when", "where", "whether", "though", "although", "until", "since",
        "unless", "how", "why",
        // Auxiliaries and the commonest verbs.
        "is", "are", "was", "were", "be", "been", "being", "am", "do", "does", "did", "done", "doing", "have",
        "has", "had", "having", "will", "would", "shall", "should", "can", "could", "may", "might", "must",
        "isn't", "aren't", "wasn't", "weren't", "don't", "doesn't", "didn't", "haven't", "hasn't", "won't",
        "wouldn't", "can't", "cannot", "couldn't", "shouldn't", "get", "got", "go", "going", "make", "made",
        "take", "took", "give", "gave", "put", "say", "said", "tell", "told", "want", "need", "try", "tried",
        "see", "know", "think", "like",
        // Adverbs and particles.
        "not", "no", "also", "just", "only", "very", "too", "more", "most", "much", "many", "few", "less",
        "least", "well", "still", "even", "again", "already", "now", "then", "soon", "really", "quite", "rather",
        "maybe", "perhaps", "please", "yet", "ever", "never", "always", "often", "same", "own", "else",
        "etc",
        // Greetings and courtesies.
        "good", "morning", "afternoon", "evening", "hello", "hi", "hey", "welcome", "thank", "thanks", "thanked",
        "bye", "goodbye", "okay", "ok", "yes", "yeah", "yep", "right", "sure", "alright", "great", "nice", "um",
        "uh", "oh", "ah", "hmm", "so", "sorry", "cheers", "folks", "guys", "everyone's", "joining", "join",
        "joined", "glad", "pleased", "fine"});
    return std::unordered_set<std::string_view>(list.begin(), list.end());
  }();
  return words.contains(word);
}

bool piece_stands_in(std::string_view word, std::string_view text) {
  // An empty word ends here too, since `all_of` holds for an empty range.
  if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return false;
  // The byte where each code point begins.
  std::vector<std::size_t> starts;
  // In UTF-8 a byte of the form 10xxxxxx continues a code point; any other byte begins one.
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) starts.push_back(i);
  // The end of the word closes the last piece. "予算会議" gives the bounds 0, 3, 6, 9, 12 and so the
  // overlapping pieces "予算", "算会" and "会議". A single code point gives two bounds, no piece, and
  // the answer false.
  starts.push_back(word.size());
  for (std::size_t k = 0; k + 2 < starts.size(); ++k) {
    const auto piece = word.substr(starts[k], starts[k + 2] - starts[k]);
    // A piece of two ASCII letters ("q3") says nothing of the script.
    if (std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      continue;
    if (text.find(piece) != std::string_view::npos) return true;
  }
  return false;
}

std::string without_speaker_labels(std::string_view text) {
  constexpr std::size_t kLabelBytes = 40;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '[') {
      // The length runs from the "[" up to but not including the "]": 10 for "[Speaker 1]". A
      // bracket that is unclosed, too long or broken by a newline is copied as ordinary text.
      const auto close = text.find(']', i);
      if (close != std::string_view::npos && close - i <= kLabelBytes &&
          text.substr(i, close - i).find('\n') == std::string_view::npos) {
        // The space keeps the words on either side of the label from running together.
        out += ' ';
        i = close + 1;
        continue;
      }
    }
    // "Speaker 2:" where a word begins.
    if ((i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) && text.size() - i > 8 &&
        text::equals_ignore_ascii_case(text.substr(i, 8), "speaker ")) {
      std::size_t at = i + 8;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      // Both a digit and the colon are required, so "speaker 2 said" stays in the text.
      if (at > i + 8 && at < text.size() && text[at] == ':') {
        out += ' ';
        i = at + 1;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace ql::wording
