/*
 * Splits text into words, sentences and lines, and sorts or rewrites single words by exact
 * look-ups in fixed lower-case tables. word_parts is the base of the word side: the two expansion
 * functions flatten its results into lists, and WordSet uses it both when it is filled and when it
 * is asked. Nothing is kept between calls except in a WordSet the caller owns. The sentence and
 * line functions return views into the caller's text, so that text must outlive the result.
 */
#include "dictation/cleanup_words.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/text.hpp"
#include "wording/date_words.hpp"
#include "wording/spoken_numbers.hpp"
#include "wording/words.hpp"

namespace ql::dictation::cleanup {

namespace {

// The grammar words (is_function_word).
constexpr std::array<std::string_view, 71> kFunctionWords{
    "a",    "an",    "the",  "and",   "or",    "but",   "so",    "if",   "then",  "than",  "of",    "to",
    "in",   "on",    "at",   "for",   "with",  "by",    "from",  "as",   "into",  "about", "is",    "are",
    "was",  "were",  "be",   "been",  "being", "am",    "do",    "does", "did",   "have",  "has",   "had",
    "will", "would", "can",  "could", "shall", "should", "may",  "might", "must", "i",     "me",    "my",
    "we",   "us",    "our",  "you",   "your",  "he",    "him",   "his",  "she",   "her",   "it",    "its",
    "they", "them",  "their", "this", "that",  "there", "here",  "not",  "going", "want",  "also"};
// Fillers and the words of the "new line" commands (is_filler).
constexpr std::array<std::string_view, 25> kFillerWords{
    "um",   "umm",  "uh",   "uhm",  "er",    "erm",  "ah",       "hmm",      "mm",   "like",     "so",  "well", "just",
    "really", "actually", "basically", "okay", "ok", "yeah", "right", "mean", "know", "new", "line", "paragraph"};
// Words of an amount that a clean-up writes as a sign ("15%", "$5",
// "5:00"); the numbers themselves are compared by their values.
constexpr std::array<std::string_view, 5> kAmountSignWords{"percent", "point", "dollar", "dollars", "o'clock"};
// Spoken forms a clean-up writes out ("gonna" as "going to").
struct SpokenForm {
  std::string_view spoken;
  // Three slots, as "dunno" needs; shorter forms leave the last ones empty, and word_parts skips
  // those.
  std::array<std::string_view, 3> written;
};
constexpr std::array<SpokenForm, 11> kSpokenForms{{{"gonna", {"going", "to", ""}},
                                                   {"thanks", {"thank", "you", ""}},
                                                   {"wanna", {"want", "to", ""}},
                                                   {"gotta", {"got", "to", ""}},
                                                   {"kinda", {"kind", "of", ""}},
                                                   {"sorta", {"sort", "of", ""}},
                                                   {"lemme", {"let", "me", ""}},
                                                   {"gimme", {"give", "me", ""}},
                                                   {"outta", {"out", "of", ""}},
                                                   {"hafta", {"have", "to", ""}},
                                                   {"dunno", {"do", "not", "know"}}}};
// A contraction's ending and the word it stands for ("we're": "we are").
struct ContractionEnding {
  // Held without the apostrophe, and compared with everything that follows the word's first one.
  std::string_view ending;
  // Each ending has one reading. "'s" gives "is" even for a possessive, which is why
  // WordSet::holds has a separate test for a name.
  std::string_view word;
};
constexpr std::array<ContractionEnding, 6> kContractionEndings{
    {{"re", "are"}, {"ll", "will"}, {"ve", "have"}, {"m", "am"}, {"d", "would"}, {"s", "is"}}};
// Contractions written without their apostrophe ("dont"), which are no
// other word.
constexpr std::array<std::string_view, 18> kBareNegativeContractions{
    "dont",   "doesnt", "didnt",   "isnt",     "arent",     "wasnt",   "werent", "havent", "hasnt",
    "hadnt",  "wouldnt", "couldnt", "shouldnt", "mustnt",   "neednt",  "aint",   "wont",   "cant"};
// A person's contraction written without its apostrophe ("im"), where it
// is no other word ("ill", "well", "were", "its" are words of their own).
struct BareContraction {
  std::string_view bare;
  std::string_view person;
  std::string_view verb;
};
constexpr std::array<BareContraction, 14> kBarePersonContractions{{{"im", "i", "am"},
                                                                   {"ive", "i", "have"},
                                                                   {"youre", "you", "are"},
                                                                   {"youve", "you", "have"},
                                                                   {"youll", "you", "will"},
                                                                   {"weve", "we", "have"},
                                                                   {"theyre", "they", "are"},
                                                                   {"theyve", "they", "have"},
                                                                   {"theyll", "they", "will"},
                                                                   {"hes", "he", "is"},
                                                                   {"shes", "she", "is"},
                                                                   {"thats", "that", "is"},
                                                                   {"whats", "what", "is"},
                                                                   {"theres", "there", "is"}}};
// Short and long forms of one word (the months' and weekdays' are
// wording::date_forms), which a clean-up may write for each
// other ("20 kilos" as "20 kilograms"). Each row is one word's forms.
struct KinRow {
  // Used forms come first and empty slots last: kin_forms returns a span from the front whose
  // length is the number of non-empty slots, so a gap would cut off the last form.
  std::array<std::string_view, 4> forms;
};
// The first row that has the word answers, so order matters for a form found in two rows: "st"
// gives the "street" row, and "kg" the row of "kilos".
constexpr std::array<KinRow, 34> kKinForms{{
    {{"kilos", "kilograms", "kilogrammes", "kg"}}, {{"kilo", "kilogram", "kilogramme", "kg"}},
    {{"kms", "kilometres", "kilometers", "km"}},   {{"km", "kilometre", "kilometer", ""}},
    {{"mins", "minutes", "min", ""}},              {{"min", "minute", "", ""}},
    {{"secs", "seconds", "sec", ""}},              {{"sec", "second", "", ""}},
    {{"hrs", "hours", "hr", ""}},                  {{"hr", "hour", "", ""}},
    {{"lbs", "pounds", "lb", ""}},                 {{"lb", "pound", "", ""}},
    {{"info", "information", "", ""}},             {{"photo", "photograph", "", ""}},
    {{"photos", "photographs", "", ""}},           {{"tv", "television", "", ""}},
    {{"ok", "okay", "", ""}},                      {{"phone", "telephone", "", ""}},
    {{"app", "application", "", ""}},              {{"apps", "applications", "", ""}},
    {{"demo", "demonstration", "", ""}},           {{"approx", "approximately", "", ""}},
    {{"dept", "department", "", ""}},              {{"vs", "versus", "", ""}},
    {{"no", "nope", "nah", ""}},
    // A title or a street's kind written short ("Dr. Patel" for "doctor
    // patel").
    {{"doctor", "dr", "", ""}},                    {{"mister", "mr", "", ""}},
    {{"missus", "mrs", "", ""}},                   {{"professor", "prof", "", ""}},
    {{"street", "st", "", ""}},                    {{"saint", "st", "", ""}},
    {{"avenue", "ave", "", ""}},                   {{"road", "rd", "", ""}},
    {{"junior", "jr", "", ""}},
}};

// A word of up to this many letters may be written letter by letter.
constexpr std::size_t kSpelledOutLetters = 4;

// The sentence trimmed, kept unless empty.
void keep_trimmed(std::vector<std::string_view>& out, std::string_view sentence) {
  sentence = text::trim_white_space(sentence);
  if (!sentence.empty()) out.push_back(sentence);
}

}  // namespace

// Drops the ASCII apostrophe wherever it stands, not just before an ending: "rock'n'roll" becomes
// "rocknroll".
std::string without_apostrophes(std::string_view word) {
  std::string out;
  for (char c : word)
    if (c != '\'') out += c;
  return out;
}

// Plain range tests depend on no locale and take a char of any value; the bytes of a multi-byte
// UTF-8 character fall outside all three ranges and give false.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_terminator(char c) { return c == '.' || c == '!' || c == '?'; }

// Changes the bytes A to Z alone, so the length, the byte offsets and any UTF-8 sequences stay as
// they were.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Exact, case-sensitive comparison. An empty word matches the empty slots of a padded row, so a
// caller that searches one must rule it out first, as kin_forms does.
bool contains(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::vector<std::string> normalized_words(std::string_view text) { return wording::comparison_words(text); }

bool dictation_has_word(std::string_view dictation, std::string_view word) {
  const auto words = normalized_words(dictation);
  return std::any_of(words.begin(), words.end(), [word](const std::string& w) {
    // The size and the two ends together prove that w is the word plus "'s": "margaret" (8)
    // matches "margaret's" (10), while "margarets's" is too long.
    return w == word || (w.size() == word.size() + 2 && w.starts_with(word) && w.ends_with("'s"));
  });
}

// A terminator inside a token does not split: "Costs 3.5 kg. Done" gives "Costs 3.5 kg." and
// "Done", and "Wait... what" splits only after the third dot.
std::vector<std::string_view> paragraph_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  const auto keep = [&out](std::string_view sentence) { keep_trimmed(out, sentence); };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    std::size_t next = i;
    // Moves next past the whole character that starts at i. Looking at its first byte alone is
    // enough below, since the terminators are ASCII.
    text::decode_utf8(text, next);
    if (is_terminator(c)) {
      if (next >= text.size()) {
        keep(text.substr(start, next - start));
        // Leaves start at the end of the text, so the check after the loop does not keep this
        // sentence a second time.
        start = next;
      } else {
        // A cursor of its own for looking ahead: if the next character is not white space, the
        // scan must still visit it, as in "?!", where the second mark ends the sentence.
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
  // Words after the last terminator still count as a sentence, so a text without punctuation comes
  // back as one.
  if (start < text.size()) keep(text.substr(start));
  return out;
}


// Here "3.5" becomes "3." and "5", and "Wait..." becomes "Wait.", "." and ".". Going byte by byte
// cannot cut a UTF-8 character, because the terminators' byte values do not occur inside one.
std::vector<std::string_view> chunk_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_terminator(text[i])) {
      keep_trimmed(out, text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) keep_trimmed(out, text.substr(start));
  return out;
}

std::vector<std::string_view> nonblank_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The end position itself is allowed as a start, after a final line feed or in an empty text; it
  // gives an empty line, which is dropped.
  for (std::size_t at = 0; at <= text.size();) {
    // Without a further line feed, find returns npos; the minimum turns that into the text's end,
    // and at then becomes size + 1, which ends the loop.
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    if (const auto line = text::trim_white_space(text.substr(at, lf - at)); !line.empty()) lines.push_back(line);
    at = lf + 1;
  }
  return lines;
}

bool is_function_word(std::string_view word) { return contains(kFunctionWords, word); }
bool is_short_function_word(std::string_view word) { return word.size() <= 3 && is_function_word(word); }
bool is_filler(std::string_view word) { return contains(kFillerWords, word); }
bool is_number_like(std::string_view word) {
  // The first character decides for digits, so "5th" and "5:00" count. The empty test must come
  // before front(), which is undefined on an empty view.
  return (!word.empty() && word.front() >= '0' && word.front() <= '9') || wording::is_number_word(word) ||
         contains(kAmountSignWords, word);
}

// The first rule that fits wins, and whole words go before endings: "let's" would otherwise reach
// the "'s" ending and give "let" and "is". The word must be lower case, as the tables are.
std::vector<std::string> word_parts(std::string_view word) {
  for (const auto& form : kSpokenForms)
    if (word == form.spoken) {
      std::vector<std::string> parts;
      for (auto w : form.written)
        if (!w.empty()) parts.emplace_back(w);
      return parts;
    }
  if (word == "cannot") return {"can", "not"};
  if (word == "let's") return {"let", "us"};
  for (const auto& c : kBarePersonContractions)
    if (word == c.bare) return {std::string(c.person), std::string(c.verb)};
  if (word == "nobody" || word == "noone") return {"no", "one"};
  if (contains(kBareNegativeContractions, word)) {
    // Cuts off "nt": "dont" leaves "do". Three stems are not words by themselves and are mapped:
    // "wont" leaves "wo" and gives "will".
    const std::string_view stem = word.substr(0, word.size() - 2);
    return {std::string(stem == "ai" ? "is" : stem == "wo" ? "will" : stem == "ca" ? "can" : stem), "not"};
  }
  // The length test keeps a bare "n't" from giving an empty first part.
  if (word.size() > 3 && word.ends_with("n't")) {
    const std::string_view stem = word.substr(0, word.size() - 3);
    return {std::string(stem == "wo" ? "will" : stem == "ca" ? "can" : stem == "sha" ? "shall" : stem == "ai" ? "is" : stem),
            "not"};
  }
  // An apostrophe at the very start is refused, as the first part would be empty. "we're" splits
  // at 2 into "we" and "are"; "o'clock" has no known ending and stays a plain word.
  if (const auto apostrophe = word.find('\''); apostrophe != std::string_view::npos && apostrophe > 0)
    for (const auto& c : kContractionEndings)
      if (word.substr(apostrophe + 1) == c.ending) return {std::string(word.substr(0, apostrophe)), std::string(c.word)};
  return {};
}

// One pass: the parts are not expanded again. Order is kept, and the result is never shorter than
// the input, as a word without parts is copied as it is.
std::vector<std::string> expanded_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& word : words) {
    auto parts = word_parts(word);
    if (parts.empty()) out.push_back(word);
    else out.insert(out.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
  }
  return out;
}

// With "its" spoken and "it's" written, the result has "it" and "is"; with "its" written too, it
// stays "its". The match is by word and not by place, so one "it's" in the candidate changes every
// spoken "its".
std::vector<std::string> expanded_as_written(const std::vector<std::string>& spoken,
                                             const std::vector<std::string>& written) {
  // The values point into written, which must not change while the map is in use.
  std::unordered_map<std::string, const std::string*> restored;  // bare form: the candidate's word
  // Words such as "o'clock", with an apostrophe but no parts, are left out. When two written words
  // share a bare form, emplace keeps the first.
  for (const auto& w : written)
    if (w.find('\'') != std::string::npos && !word_parts(w).empty()) restored.emplace(without_apostrophes(w), &w);
  std::vector<std::string> as_written;
  as_written.reserve(spoken.size());
  for (const auto& word : spoken) {
    const auto it = restored.find(word);
    as_written.push_back(it == restored.end() ? word : *it->second);
  }
  return expanded_words(as_written);
}

// The span includes the word itself and points into the constant table, so it stays valid for the
// whole run.
std::span<const std::string_view> kin_forms(std::string_view word) {
  // The row must be taken by reference, as the returned span points into it. The empty test is
  // needed because padded rows contain "".
  for (const auto& row : kKinForms)
    if (!word.empty() && contains(row.forms, word)) {
      const auto used = static_cast<std::size_t>(std::count_if(row.forms.begin(), row.forms.end(),
                                                               [](std::string_view f) { return !f.empty(); }));
      return std::span<const std::string_view>(row.forms.data(), used);
    }
  return {};
}

// Widening the set here lets holds work with plain look-ups. Kin and date forms are added for the
// word as given, not for its parts.
WordSet::WordSet(const std::vector<std::string>& text) {
  for (const auto& word : text) {
    words.insert(word);
    for (auto& part : word_parts(word)) words.insert(std::move(part));
    for (auto kin : kin_forms(word)) words.emplace(kin);
    if (const auto date = wording::date_word(word))
      for (auto form : wording::date_forms(*date)) words.emplace(form);
    // A short word written letter by letter ("pm" as "p.m.", "us" as "U.S.").
    if (word.size() >= 2 && word.size() <= kSpelledOutLetters &&
        std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      for (char c : word) words.emplace(1, c);
  }
}

// Goes from the exact word to looser matches. The parts may stand anywhere in the text: "don't" is
// held once both "do" and "not" are, side by side or not.
bool WordSet::holds(const std::string& word) const {
  if (words.contains(word)) return true;
  if (std::string bare = without_apostrophes(word); bare != word && words.contains(bare)) return true;
  const auto parts = word_parts(word);
  // Needed before the last line: all_of over no parts is true, so every unknown plain word would
  // count as held.
  if (parts.empty()) return false;
  // The "is" that word_parts reads into a possessive is not asked for: "margaret's" is held when
  // "margaret" is.
  if (word.ends_with("'s") && words.contains(parts.front())) return true;
  return std::all_of(parts.begin(), parts.end(), [this](const std::string& p) { return words.contains(p); });
}

}  // namespace ql::dictation::cleanup
