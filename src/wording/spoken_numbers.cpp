/*
 * Reads the numbers out of English text in two passes. The first cuts each white-space word into
 * tokens that carry a kind, a value and the index of their word; the second walks the tokens once,
 * holding at most one open number that each token extends, closes or replaces. Closing a number
 * appends its span and resets the state for the next one, so spans come out in text order. One
 * word table serves the tokens and the two lookups of single words, which don't use the reader.
 */
#include "wording/spoken_numbers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/text.hpp"

namespace ql::wording {

namespace {

// The kind alone decides how a token meets the open number: Unit to Digits may begin or extend it,
// Point and And wait for what follows, A closes it unless a multiplier comes next, and Opaque and
// Other close it.
enum class Kind { Unit, Teen, Tens, Hundred, Big, Digits, Point, And, A, Opaque, Other };

struct NumberWord {
  std::string_view word;
  Kind kind;
  std::uint64_t value;
  bool ordinal;
};
// Words are matched whole and in lower case, cardinals before ordinals. The array's size is
// written out, so a new entry needs it raised.
constexpr std::array<NumberWord, 63> kNumberWordTable{{
    {"zero", Kind::Unit, 0, false},          {"one", Kind::Unit, 1, false},
    {"two", Kind::Unit, 2, false},           {"three", Kind::Unit, 3, false},
    {"four", Kind::Unit, 4, false},          {"five", Kind::Unit, 5, false},
    {"six", Kind::Unit, 6, false},           {"seven", Kind::Unit, 7, false},
    {"eight", Kind::Unit, 8, false},         {"nine", Kind::Unit, 9, false},
    {"ten", Kind::Teen, 10, false},          {"eleven", Kind::Teen, 11, false},
    {"twelve", Kind::Teen, 12, false},       {"thirteen", Kind::Teen, 13, false},
    {"fourteen", Kind::Teen, 14, false},     {"fifteen", Kind::Teen, 15, false},
    {"sixteen", Kind::Teen, 16, false},      {"seventeen", Kind::Teen, 17, false},
    {"eighteen", Kind::Teen, 18, false},     {"nineteen", Kind::Teen, 19, false},
    {"twenty", Kind::Tens, 20, false},       {"thirty", Kind::Tens, 30, false},
    {"forty", Kind::Tens, 40, false},        {"fifty", Kind::Tens, 50, false},
    {"sixty", Kind::Tens, 60, false},        {"seventy", Kind::Tens, 70, false},
    {"eighty", Kind::Tens, 80, false},       {"ninety", Kind::Tens, 90, false},
    {"hundred", Kind::Hundred, 100, false},  {"thousand", Kind::Big, 1'000, false},
    {"million", Kind::Big, 1'000'000, false}, {"billion", Kind::Big, 1'000'000'000, false},
    {"first", Kind::Unit, 1, true},          {"second", Kind::Unit, 2, true},
    {"third", Kind::Unit, 3, true},          {"fourth", Kind::Unit, 4, true},
    {"fifth", Kind::Unit, 5, true},          {"sixth", Kind::Unit, 6, true},
    {"seventh", Kind::Unit, 7, true},        {"eighth", Kind::Unit, 8, true},
    {"ninth", Kind::Unit, 9, true},          {"tenth", Kind::Teen, 10, true},
    {"eleventh", Kind::Teen, 11, true},      {"twelfth", Kind::Teen, 12, true},
    {"thirteenth", Kind::Teen, 13, true},    {"fourteenth", Kind::Teen, 14, true},
    {"fifteenth", Kind::Teen, 15, true},     {"sixteenth", Kind::Teen, 16, true},
    {"seventeenth", Kind::Teen, 17, true},   {"eighteenth", Kind::Teen, 18, true},
    {"nineteenth", Kind::Teen, 19, true},    {"twentieth", Kind::Tens, 20, true},
    {"thirtieth", Kind::Tens, 30, true},     {"fortieth", Kind::Tens, 40, true},
    {"fiftieth", Kind::Tens, 50, true},      {"sixtieth", Kind::Tens, 60, true},
    {"seventieth", Kind::Tens, 70, true},    {"eightieth", Kind::Tens, 80, true},
    {"ninetieth", Kind::Tens, 90, true},     {"hundredth", Kind::Hundred, 100, true},
    {"thousandth", Kind::Big, 1'000, true},  {"millionth", Kind::Big, 1'000'000, true},
    {"billionth", Kind::Big, 1'000'000'000, true},
}};
constexpr std::array<std::string_view, 4> kOrdinalEndings{"st", "nd", "rd", "th"};
// A time's ending written onto its hour ("3pm" for "three p.m.").
constexpr std::array<std::string_view, 2> kHourEndings{"am", "pm"};
// Digits beyond this many are an identifier, not an amount to add to.
constexpr std::size_t kMaxNumberDigits = 15;

struct Token {
  Kind kind = Kind::Other;
  std::uint64_t value = 0;
  std::string decimals;      // of a number in digits, without trailing zeros
  std::string text;          // of an opaque word
  std::string figure;        // of a number in digits without commas or decimals, as written
  bool ends_number = false;  // an ordinal ("twenty fifth", "5th"), an hour ("3pm")
  bool ordinal = false;
  char hour_mark = 0;        // 'a' or 'p' written onto the digits ("3pm")
  bool ends_clause = false;
  bool is_word = false;      // a number word ("five"), not digits
  bool maybe_zero = false;   // "oh", which is zero between digits said one by one
  std::size_t word = 0;      // the white-space word it was cut from
};

// Plain ranges don't depend on the locale and hold for negative char values, which the <cctype>
// functions don't accept.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '\'';
}
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

bool ends_digits_with(std::string_view piece, std::string_view ending) {
  return piece.size() > ending.size() && piece.ends_with(ending) &&
         all_digits(piece.substr(0, piece.size() - ending.size()));
}

// "4,700.50", "05", "21st", "3pm": the value of a piece of digits, or none
// when the piece is some other word.
std::optional<Token> digits_token(std::string_view piece) {
  Token t{.kind = Kind::Digits};
  // An ending is cut only when digits alone stand before it, so nothing further can match and a
  // piece carries one ending at most. The ending isn't checked against the digit: "3th" reads like
  // "3rd".
  for (auto ending : kOrdinalEndings)
    if (ends_digits_with(piece, ending)) {
      piece.remove_suffix(ending.size());
      t.ends_number = true;
      t.ordinal = true;
    }
  for (auto ending : kHourEndings)
    if (ends_digits_with(piece, ending)) {
      piece.remove_suffix(ending.size());
      t.ends_number = true;
      t.hour_mark = ending.front();
    }
  std::string_view whole = piece.substr(0, piece.find('.'));
  std::string_view fraction = whole.size() < piece.size() ? piece.substr(whole.size() + 1) : std::string_view();
  if (whole.size() < piece.size() && (!all_digits(fraction) || fraction.size() > kMaxNumberDigits))
    return std::nullopt;
  std::string plain;
  // Running to at == size makes a trailing comma give an empty group, which is refused. Groups
  // after the first need exactly three digits: "4,700" gives "4" and "700", while "4,70" is no
  // number here and becomes an opaque word.
  for (std::size_t at = 0; at <= whole.size();) {
    const std::size_t comma = std::min(whole.find(',', at), whole.size());
    const std::string_view group = whole.substr(at, comma - at);
    if (!all_digits(group) || (at > 0 && group.size() != 3)) return std::nullopt;
    plain += group;
    at = comma + 1;
  }
  if (whole.size() == piece.size() && whole.find(',') == std::string_view::npos) t.figure = std::string(whole);
  // Leading zeros go before the length is checked, so they don't count towards the limit. One
  // digit always stays: "007" becomes "7" and "000" becomes "0", which std::stoull needs.
  plain.erase(0, std::min(plain.find_first_not_of('0'), plain.size() - 1));
  // The limit also keeps std::stoull within 64 bits, so it can't throw for range.
  if (plain.size() > kMaxNumberDigits) return std::nullopt;
  t.value = std::stoull(plain);
  t.decimals = std::string(fraction);
  while (!t.decimals.empty() && t.decimals.back() == '0') t.decimals.pop_back();
  return t;
}

Token piece_token(std::string_view piece) {
  if (piece == "and") return {.kind = Kind::And};
  if (piece == "a" || piece == "an") return {.kind = Kind::A};
  if (piece == "point") return {.kind = Kind::Point};
  // The kind stays Other, so an "oh" that tokens_of doesn't turn into a zero closes the open
  // number like any plain word.
  if (piece == "oh") return {.maybe_zero = true};
  for (const auto& w : kNumberWordTable)
    if (w.word == piece)
      return {.kind = w.kind, .value = w.value, .ends_number = w.ordinal, .ordinal = w.ordinal, .is_word = true};
  if (auto digits = digits_token(piece)) return *digits;
  // Reached only after digits_token has refused the piece: "mp3" or "12,5" is kept as text, not
  // dropped.
  if (std::any_of(piece.begin(), piece.end(), is_digit)) return {.kind = Kind::Opaque, .text = std::string(piece)};
  return {};
}

// The text's words cut into the pieces numbers are read from: outer
// punctuation off (a comma or a sentence's end after a word noted),
// ASCII lower case, and a word split at "-", "/" and ":" ("twenty-five",
// "24/7", "5:30"), where the minutes ":00" ("6:00", "6:00pm") say nothing.
std::vector<Token> tokens_of(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t words = 0;
  std::string previous;
  for (auto word : text::white_space_words(text)) {
    std::size_t begin = 0;
    std::size_t end = word.size();
    while (begin < end && !is_word_char(word[begin])) ++begin;
    while (end > begin && !is_word_char(word[end - 1])) --end;
    const bool ends_clause = word.substr(end).find_first_of(",.;:!?") != std::string_view::npos;
    std::string core(word.substr(begin, end - begin));
    for (char& c : core)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t first = tokens.size();
    // Words that yield no number are counted too, so the index matches the position in
    // text::white_space_words.
    const std::size_t word_index = words++;
    // "no one" is nobody, not a count.
    const bool nobody = core == "one" && previous == "no";
    previous = core;
    for (std::size_t at = 0; !nobody && at <= core.size();) {
      const std::size_t cut = std::min(core.find_first_of("-/:", at), core.size());
      const std::string_view piece = std::string_view(core).substr(at, cut - at);
      // Only the hour is left of "6:00pm", without an hour_mark, since "pm" goes with the dropped
      // piece.
      const bool minutes = at > 0 && core[at - 1] == ':' && (piece == "00" || piece == "00am" || piece == "00pm");
      if (!piece.empty() && !minutes) tokens.push_back(piece_token(piece));
      at = cut + 1;
    }
    // A word without pieces, such as a lone "&" or the "one" of "no one", still leaves an Other
    // token. It closes the open number, and it gives the next two lines a token of this word to
    // write to.
    if (tokens.size() == first) tokens.push_back({});
    for (std::size_t k = first; k < tokens.size(); ++k) tokens[k].word = word_index;
    // Only the last piece takes the clause end; on "twenty" it would split "twenty-five," into 20
    // and 5.
    tokens.back().ends_clause = ends_clause;
  }
  // "four oh four": "oh" is a digit between digits said one by one.
  const auto digit_word = [&](std::size_t k) {
    // Tens are left out because a Unit joins them: in "twenty oh five" the zero would vanish into
    // the 20.
    return k < tokens.size() && tokens[k].is_word && !tokens[k].ordinal &&
           (tokens[k].kind == Kind::Unit || tokens[k].kind == Kind::Teen);
  };
  // The bounds give each candidate a neighbour on both sides. Two in a row ("four oh oh four")
  // stay unread, as neither has a digit word on each side.
  for (std::size_t k = 1; k + 1 < tokens.size(); ++k)
    if (tokens[k].maybe_zero && digit_word(k - 1) && !tokens[k - 1].ends_clause && !tokens[k].ends_clause &&
        tokens[k + 1].kind == Kind::Unit && digit_word(k + 1))
      tokens[k] = {.kind = Kind::Unit, .value = 0, .ends_clause = false, .is_word = true, .word = tokens[k].word};
  return tokens;
}

// Looks at the kind only, so ordinals pass as well: "three hundred and fifth" is 305.
bool is_cardinal_piece(Kind k) { return k == Kind::Unit || k == Kind::Teen || k == Kind::Tens || k == Kind::Digits; }

// Reads the tokens left to right, building one number at a time as
// English grammar joins its words.
class NumberReader {
 public:
  std::vector<NumberSpan> read(const std::vector<Token>& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
      // Digits after "point" are appended as characters and bypass take, so last_ still names the
      // piece before the point. That lets "two point five million" join its multiplier.
      if (in_point_ && t.kind == Kind::Unit && !t.ends_number) {
        decimals_ += static_cast<char>('0' + t.value);
        note(t);
      } else {
        in_point_ = false;
        take(t, next);
      }
      // Closing here keeps "twenty, five" and "fifth six" two numbers each. finish does nothing
      // harmful when no number is open.
      if (t.ends_number || t.ends_clause) finish();
    }
    finish();
    return std::move(out_);
  }

 private:
  void take(const Token& t, const Token* next) {
    switch (t.kind) {
      case Kind::A:
        // "a hundred", "a thousand": the count of one.
        if (!(next && (next->kind == Kind::Hundred || next->kind == Kind::Big))) finish();
        break;
      case Kind::And:
        // The "and" only waits: joins decides at the next token. It isn't noted, so a span never
        // ends on an "and" that joined nothing.
        if (open_ && decimals_.empty())
          after_and_ = true;
        else
          finish();
        break;
      case Kind::Point:
        // Only a word from "zero" to "nine" opens decimals; before anything else "point" is a
        // plain word and closes the number.
        if (open_ && decimals_.empty() && next && next->kind == Kind::Unit && !next->ends_number)
          in_point_ = true;
        else
          finish();
        break;
      case Kind::Opaque:
        // Closing first keeps out_ in the order of the text.
        finish();
        out_.push_back({.value = t.text, .first_word = t.word, .end_word = t.word + 1, .opaque = true});
        break;
      case Kind::Other:
        finish();
        break;
      default:
        if (!open_ || !joins(t)) {
          finish();
          begin(t);
        } else {
          join(t);
        }
        // Must follow begin or join, since both paths may run finish, which sets pieces_ to zero;
        // t then counts as the first piece of the new number.
        note(t);
        after_and_ = false;
        last_ = t.kind;
    }
  }

  // Whether `t` goes on the open number: "twenty" + "five", "hundred" +
  // "and" + "five", "two" + "hundred", "42" + "thousand".
  bool joins(const Token& t) const {
    // Digits qualify by value: "4,700 and 50" is 4750, but "4,750 and 50" stays two numbers, and
    // so does "0 and 5".
    const bool after_round_hundreds =
        last_ == Kind::Hundred || last_ == Kind::Big ||
        (last_ == Kind::Digits && decimals_.empty() && (total_ + current_) % 100 == 0 && total_ + current_ > 0);
    if (after_and_)
      return after_round_hundreds && is_cardinal_piece(t.kind) && t.decimals.empty() && t.value < 100 &&
             decimals_.empty();
    switch (t.kind) {
      case Kind::Unit:
        // A Unit doesn't join a Unit, so digits said one by one ("four five") stay apart.
        return (last_ == Kind::Tens && current_ % 10 == 0) || last_ == Kind::Hundred || last_ == Kind::Big;
      case Kind::Teen:
      case Kind::Tens:
        // A year said in pairs is therefore two numbers: "nineteen eighty four" gives 19 and 84.
        return last_ == Kind::Hundred || last_ == Kind::Big;
      case Kind::Hundred:
        // Only the part since the last multiplier counts here, so "two thousand three hundred"
        // passes with current_ at 3, and "nineteen hundred" is 1900.
        return current_ > 0 && current_ < 100 && decimals_.empty() && last_ != Kind::Big && last_ != Kind::Hundred;
      case Kind::Big:
        // "one million two hundred thousand", not "two thousand three
        // thousand".
        return current_ > 0 && last_ != Kind::Big && (last_big_ == 0 || t.value < last_big_);
      default:
        // Digits extend an open number only through "and" above: "twenty 5" is 20 and 5.
        return false;
    }
  }

  // The words and the forms of the open number's pieces.
  void note(const Token& t) {
    if (pieces_++ == 0) {
      first_word_ = t.word;
      figure_ = t.figure;
    } else {
      // A figure stands for one piece alone; in "42 thousand" the written "42" is no longer the
      // value.
      figure_.clear();
    }
    end_word_ = t.word + 1;
    words_only_ = words_only_ && t.is_word;
    // Worked out anew for each piece, so "five" loses the flag once "hundred" joins it.
    single_digit_ = pieces_ == 1 && t.is_word && t.kind == Kind::Unit && !t.ordinal;
    ordinal_ = ordinal_ || t.ordinal;
    if (t.hour_mark != 0) hour_mark_ = t.hour_mark;
  }

  // Sets only the value fields; the flags and the piece count must already be reset by finish.
  void begin(const Token& t) {
    open_ = true;
    // A multiplier said without a count stands for one of itself. Putting it in total_ leaves
    // current_ free: in "a thousand two hundred" the "hundred" multiplies just the 2, giving 1200.
    total_ = t.kind == Kind::Big ? t.value : 0;
    last_big_ = t.kind == Kind::Big ? t.value : 0;
    current_ = t.kind == Kind::Big ? 0 : t.value;
    decimals_ = t.decimals;
  }

  void join(const Token& t) {
    if (t.kind == Kind::Hundred) {
      current_ *= 100;
    } else if (t.kind == Kind::Big) {
      // "2.5 million": the decimals move into the whole part. A value
      // too large to hold, or with more decimals than the multiplier
      // takes, is a number of its own and the multiplier begins another.
      std::uint64_t scale = 1;
      // The sum is done in locals, so total_, current_ and decimals_ are untouched if it fails and
      // finish can still write the number as it was. For "2.5 million", mantissa becomes 25 and
      // scale 10, and 25 times 100,000 is 2,500,000.
      std::uint64_t mantissa = current_;
      bool fits = decimals_.size() <= 9;
      for (std::size_t k = 0; fits && k < decimals_.size(); ++k) {
        scale *= 10;
        fits = !__builtin_mul_overflow(mantissa, 10, &mantissa) &&
               !__builtin_add_overflow(mantissa, static_cast<std::uint64_t>(decimals_[k] - '0'), &mantissa);
      }
      std::uint64_t scaled = 0;
      // Both scale and the multiplier are powers of ten, so the division is exact once scale is no
      // larger. "1.2345 thousand" needs a scale of 10,000 and is split into 1.2345 and 1000.
      if (!fits || scale > t.value || __builtin_mul_overflow(mantissa, t.value / scale, &scaled) ||
          __builtin_add_overflow(total_, scaled, &scaled)) {
        finish();
        begin(t);
        return;
      }
      // scaled already includes the old total_, so this replaces it and doesn't add.
      total_ = scaled;
      current_ = 0;
      decimals_.clear();
      last_big_ = t.value;
    } else {
      // The decimals of t need no care, as joins lets none through.
      current_ += t.value;
    }
  }

  // Decimals that were spoken may end in zeros, so "two point five zero" is written "2.5" and "two
  // point zero" is "2".
  void finish() {
    while (!decimals_.empty() && decimals_.back() == '0') decimals_.pop_back();
    if (open_)
      out_.push_back({.value = std::to_string(total_ + current_) + (decimals_.empty() ? "" : "." + decimals_),
                      .first_word = first_word_,
                      .end_word = end_word_,
                      .ordinal = ordinal_,
                      .in_words = words_only_,
                      .single_digit = single_digit_,
                      .figure = decimals_.empty() ? figure_ : std::string(),
                      .hour_mark = hour_mark_});
    open_ = false;
    pieces_ = 0;
    words_only_ = true;
    single_digit_ = ordinal_ = false;
    hour_mark_ = 0;
    figure_.clear();
    in_point_ = false;
    after_and_ = false;
    total_ = current_ = last_big_ = 0;
    decimals_.clear();
  }

  std::vector<NumberSpan> out_;
  bool open_ = false;
  std::size_t pieces_ = 0;
  std::size_t first_word_ = 0;
  std::size_t end_word_ = 0;
  bool words_only_ = true;
  bool single_digit_ = false;
  bool ordinal_ = false;
  char hour_mark_ = 0;
  std::string figure_;
  bool in_point_ = false;
  bool after_and_ = false;
  // Not reset by finish: joins is asked only while a number is open, and by then take has set it.
  Kind last_ = Kind::Other;
  // The value so far is total_ + current_: total_ holds what a thousand, million or billion has
  // closed, current_ what is still being counted. "one million two hundred thousand and five" goes
  // from 1,000,000 + 0 to 1,000,000 + 200, then 1,200,000 + 0 and 1,200,000 + 5.
  std::uint64_t total_ = 0;
  std::uint64_t current_ = 0;
  // The multiplier last applied ("million"), which a later one stays below.
  std::uint64_t last_big_ = 0;
  std::string decimals_;
};

}  // namespace

// Each call needs a new reader, because read moves its result out.
std::vector<NumberSpan> number_spans(std::string_view text) { return NumberReader().read(tokens_of(text)); }

std::vector<std::string> numbers_said(std::string_view text) {
  std::vector<std::string> out;
  // The loop keeps the returned vector alive, so its strings can be moved from.
  for (auto& span : number_spans(text)) out.push_back(std::move(span.value));
  return out;
}

// Matches one table word exactly: "twenty-five", "a", "point" and "oh" are not number words here.
bool is_number_word(std::string_view word) {
  return std::any_of(kNumberWordTable.begin(), kNumberWordTable.end(),
                     [word](const NumberWord& w) { return w.word == word; });
}

std::optional<unsigned long long> ordinal_value(std::string_view word) {
  for (auto ending : kOrdinalEndings)
    if (ends_digits_with(word, ending)) {
      const auto digits = word.substr(0, word.size() - ending.size());
      // Leading zeros count towards the limit here, unlike in digits_token.
      if (digits.size() > kMaxNumberDigits) return std::nullopt;
      return std::stoull(std::string(digits));
    }
  // "twenty-first": the tens before the last piece's ordinal.
  const std::size_t dash = word.rfind('-');
  // Only the last dash splits the word, and what precedes it must be a single table word, so
  // "one-hundred-first" has no value.
  const std::string_view last = dash == std::string_view::npos ? word : word.substr(dash + 1);
  const auto found = std::find_if(kNumberWordTable.begin(), kNumberWordTable.end(),
                                  [last](const NumberWord& w) { return w.word == last && w.ordinal; });
  if (found == kNumberWordTable.end()) return std::nullopt;
  if (dash == std::string_view::npos) return found->value;
  const std::string_view tens = word.substr(0, dash);
  const auto before = std::find_if(kNumberWordTable.begin(), kNumberWordTable.end(), [tens](const NumberWord& w) {
    return w.word == tens && w.kind == Kind::Tens && !w.ordinal;
  });
  // Just a tens word with an ordinal below ten adds up: "twenty-first" is 20 + 1, while
  // "twenty-tenth" is none.
  if (before == kNumberWordTable.end() || found->kind != Kind::Unit || found->value == 0) return std::nullopt;
  return before->value + found->value;
}

}  // namespace ql::wording
