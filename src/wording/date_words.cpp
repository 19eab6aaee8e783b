/*
 * Finds month and weekday names by cutting a text into lower-cased pieces and looking each one up
 * in a fixed table. A name with no other meaning counts at once; one that is also an ordinary word
 * needs a sign from its capital or its neighbours. The pieces therefore carry their capitalisation
 * and sentence position along, and their order has to follow the text. The single-word lookup uses
 * the same table but weighs no context.
 */
#include "wording/date_words.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "wording/spoken_numbers.hpp"

namespace ql::wording {

namespace {

struct DateName {
  std::string_view word;
  DateKind kind;
  int value;
  bool also_a_word;  // "may", "sun": a date only in a date's company
};
// The words must be lower case, because the lookup compares them exactly. The array size has to
// match the number of entries: a larger one would leave entries with an empty word and the value
// 0.
constexpr std::array<DateName, 42> kDateNames{{
    {"january", DateKind::Month, 1, false},    {"jan", DateKind::Month, 1, true},
    {"february", DateKind::Month, 2, false},   {"feb", DateKind::Month, 2, false},
    {"march", DateKind::Month, 3, true},       {"mar", DateKind::Month, 3, true},
    {"april", DateKind::Month, 4, false},      {"apr", DateKind::Month, 4, false},
    {"may", DateKind::Month, 5, true},         {"june", DateKind::Month, 6, false},
    {"jun", DateKind::Month, 6, false},        {"july", DateKind::Month, 7, false},
    {"jul", DateKind::Month, 7, false},        {"august", DateKind::Month, 8, false},
    {"aug", DateKind::Month, 8, false},        {"september", DateKind::Month, 9, false},
    {"sep", DateKind::Month, 9, false},        {"sept", DateKind::Month, 9, false},
    {"october", DateKind::Month, 10, false},   {"oct", DateKind::Month, 10, false},
    {"november", DateKind::Month, 11, false},  {"nov", DateKind::Month, 11, false},
    {"december", DateKind::Month, 12, false},  {"dec", DateKind::Month, 12, false},
    {"monday", DateKind::Weekday, 1, false},   {"mon", DateKind::Weekday, 1, false},
    {"tuesday", DateKind::Weekday, 2, false},  {"tue", DateKind::Weekday, 2, false},
    {"tues", DateKind::Weekday, 2, false},     {"wednesday", DateKind::Weekday, 3, false},
    {"wed", DateKind::Weekday, 3, true},       {"thursday", DateKind::Weekday, 4, false},
    {"thu", DateKind::Weekday, 4, false},      {"thur", DateKind::Weekday, 4, false},
    {"thurs", DateKind::Weekday, 4, false},    {"friday", DateKind::Weekday, 5, false},
    {"fri", DateKind::Weekday, 5, false},      {"saturday", DateKind::Weekday, 6, false},
    {"sat", DateKind::Weekday, 6, true},       {"sunday", DateKind::Weekday, 7, false},
    {"sun", DateKind::Weekday, 7, true},       {"weds", DateKind::Weekday, 3, false},
}};
// Words that lead into a month's name ("in May", "until March").
constexpr std::array<std::string_view, 16> kMonthLeads{"in",   "of",   "since", "until", "till",  "by",
                                                       "from", "early", "late", "mid",   "next",  "last",
                                                       "this", "during", "before", "after"};
// Words between a month and its day ("the eighth of May").
constexpr std::array<std::string_view, 2> kDayLinks{"of", "the"};

// The pointer refers into the constant table, so it stays valid; null means the word is no date
// name.
const DateName* find_name(std::string_view word) {
  const auto found =
      std::find_if(kDateNames.begin(), kDateNames.end(), [word](const DateName& n) { return n.word == word; });
  return found == kDateNames.end() ? nullptr : &*found;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// A word of the text: its letters and digits, lower-cased, whether it
// was capitalised, and whether a sentence began before it.
struct Piece {
  std::string lower;
  bool capital = false;
  bool opens_sentence = false;
};

// Trims each word to the span between its first and last ASCII letter or digit: "(Apr.)" becomes
// "apr". Marks inside that span stay, as in "p.m".
std::vector<Piece> pieces_of(std::string_view text) {
  std::vector<Piece> out;
  bool opens = true;
  for (auto word : text::white_space_words(text)) {
    std::size_t begin = 0;
    std::size_t end = word.size();
    while (begin < end && !(is_ascii_letter(word[begin]) || is_decimal_digit(word[begin]))) ++begin;
    while (end > begin && !(is_ascii_letter(word[end - 1]) || is_decimal_digit(word[end - 1]))) --end;
    const std::string_view core = word.substr(begin, end - begin);
    const std::string_view after = word.substr(end);
    // A word without an ASCII letter or digit gives no piece, so in "May - 5" the number directly
    // follows the month.
    if (!core.empty()) {
      // The capital is read from `core`, since `lower` no longer shows it.
      Piece p{.lower = text::unicode_lower(core), .capital = core.front() >= 'A' && core.front() <= 'Z',
              .opens_sentence = opens};
      out.push_back(std::move(p));
    }
    // A word's own dots ("p.m.") end no sentence before a capital; its
    // last mark does.
    if (!core.empty()) opens = false;
    // An abbreviation's dot counts as well: after "Fri." a capitalised "May" is taken as opening a
    // sentence and needs another sign, such as the 5 in "Fri. May 5".
    if (after.find_first_of(".!?") != std::string_view::npos) opens = true;
  }
  return out;
}

bool is_number_piece(std::string_view lower) {
  if (lower.empty()) return false;
  // A leading digit is enough, which covers "5th", "2024" and "10am" alike.
  if (is_decimal_digit(lower.front())) return true;
  return is_number_word(lower) || ordinal_value(lower).has_value();
}

// Whether a number stands beside piece `i`, or beyond a day's link words.
bool beside_a_number(const std::vector<Piece>& pieces, std::size_t i) {
  // Testing `k` before decrementing it makes the loop end cleanly at the first piece, and for `i`
  // = 0 it does not run.
  for (std::size_t k = i; k-- > 0;) {
    if (is_number_piece(pieces[k].lower)) return true;
    // Up to two link words may be crossed: in "eighth of the may" the search passes "the" and "of"
    // and finds "eighth" three pieces back. Any other word ends it.
    if (std::find(kDayLinks.begin(), kDayLinks.end(), pieces[k].lower) == kDayLinks.end() || i - k > 2) break;
  }
  // Looks at most two pieces ahead, the second only across "the", as in "may the fifth".
  for (std::size_t k = i + 1; k < pieces.size() && k <= i + 2; ++k) {
    if (is_number_piece(pieces[k].lower)) return true;
    if (pieces[k].lower != "the") break;
  }
  return false;
}

}  // namespace

// Matches exactly: "apr" gives month 4, while "Apr" and "apr." give nothing.
std::optional<DateWord> date_word(std::string_view word) {
  if (const DateName* name = find_name(word)) return DateWord{name->kind, name->value};
  return std::nullopt;
}

// Repeated names are kept, so "May 5 and May 7" yields May twice.
std::vector<DateWord> date_words_said(std::string_view text) {
  const auto pieces = pieces_of(text);
  std::vector<DateWord> out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const DateName* name = find_name(pieces[i].lower);
    if (name == nullptr) continue;
    bool counts = !name->also_a_word;
    if (!counts) counts = (pieces[i].capital && !pieces[i].opens_sentence) || beside_a_number(pieces, i);
    // Limited to these two names because a lead word proves little for the others: "from sun to
    // shade" names no weekday. The test on `i` guards the access to the piece before.
    if (!counts && (name->word == "may" || name->word == "march") && i > 0)
      counts = std::find(kMonthLeads.begin(), kMonthLeads.end(), pieces[i - 1].lower) != kMonthLeads.end();
    if (counts) out.push_back({name->kind, name->value});
  }
  return out;
}

}  // namespace ql::wording
