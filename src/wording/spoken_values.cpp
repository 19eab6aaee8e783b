#include "wording/spoken_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/text.hpp"
#include "wording/date_words.hpp"
#include "wording/spoken_numbers.hpp"
#include "wording/words.hpp"

namespace ql::wording {

namespace {

struct Unit {
  std::string_view word;
  double size;  // seconds, or months
  bool months;
};
constexpr std::array<Unit, 25> kUnits{{
    {"second", 1, false},       {"seconds", 1, false},      {"sec", 1, false},
    {"secs", 1, false},         {"minute", 60, false},      {"minutes", 60, false},
    {"min", 60, false},         {"mins", 60, false},        {"hour", 3600, false},
    {"hours", 3600, false},     {"hr", 3600, false},        {"hrs", 3600, false},
    {"day", 86400, false},      {"days", 86400, false},     {"week", 604800, false},
    {"weeks", 604800, false},   {"wk", 604800, false},      {"wks", 604800, false},
    {"fortnight", 1209600, false}, {"fortnights", 1209600, false}, {"month", 1, true},
    {"months", 1, true},        {"year", 12, true},         {"years", 12, true},
    {"yr", 12, true},
}};

struct Currency {
  std::string_view word;
  std::string_view code;
};
// Words and codes said after an amount ("twelve thousand euros", "12,000 EUR").
constexpr std::array<Currency, 22> kCurrencyWords{{
    {"euro", "EUR"},   {"euros", "EUR"},  {"eur", "EUR"},    {"dollar", "USD"},  {"dollars", "USD"},
    {"usd", "USD"},    {"buck", "USD"},   {"bucks", "USD"},  {"pound", "GBP"},   {"pounds", "GBP"},
    {"gbp", "GBP"},    {"quid", "GBP"},   {"sterling", "GBP"}, {"yen", "JPY"},   {"jpy", "JPY"},
    {"franc", "CHF"},  {"francs", "CHF"}, {"chf", "CHF"},    {"cad", "CAD"},     {"aud", "AUD"},
    {"rupee", "INR"},  {"rupees", "INR"},
}};
// Signs written before an amount.
struct Sign {
  std::string_view sign;
  std::string_view code;
};
constexpr std::array<Sign, 4> kCurrencySigns{{{"\u20ac", "EUR"}, {"\u00a3", "GBP"}, {"\u00a5", "JPY"}, {"$", "USD"}}};

// Words before an hour that make it a time ("at three", "until 5").
constexpr std::array<std::string_view, 7> kTimeLeads{"at", "by", "until", "till", "from", "before", "after"};
// Words before "the" and a day said alone ("on the 15th").
constexpr std::array<std::string_view, 8> kDayLeads{"on", "by", "until", "till", "since", "from", "before", "after"};

// Words that end the thing a number counts, and words that may follow an
// hour said as a time.
constexpr std::array<std::string_view, 70> kGrammarWords{
    "of",    "which", "were",  "was",   "is",     "are",   "be",    "been",  "to",    "in",
    "on",    "at",    "for",   "and",   "or",     "but",   "the",   "a",     "an",    "with",
    "that",  "this",  "these", "those", "from",   "by",    "per",   "each",  "will",  "would",
    "have",  "has",   "had",   "we",    "they",   "it",    "i",     "you",   "he",    "she",
    "as",    "than",  "so",    "then",  "if",     "when",  "while", "after", "before", "until",
    "till",  "into",  "out",   "up",    "down",   "over",  "under", "about", "around", "also",
    "can",   "could", "should", "may",  "might",  "must",  "do",    "did",   "does",  "not"};
// Words that say nothing of what is counted ("two more", "five new").
constexpr std::array<std::string_view, 20> kVagueWords{
    "more",  "other", "new",  "additional", "extra", "total",    "different", "separate", "further", "remaining",
    "main",  "key",   "major", "such",      "same",  "next",     "last",      "few",      "many",    "all"};
constexpr std::array<std::string_view, 11> kDayTimeWords{"tomorrow", "today", "tonight", "sharp", "latest", "noon",
                                                         "midnight", "last",  "next",    "this",  "every"};

bool is_figure_char(char c) { return c >= '0' && c <= '9'; }
bool is_letter_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool only_figures(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_figure_char); }
bool only_letters(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_letter_char); }
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

const Unit* unit_of(std::string_view word) {
  for (const auto& u : kUnits)
    if (u.word == word) return &u;
  return nullptr;
}

std::string_view currency_word(std::string_view word) {
  for (const auto& c : kCurrencyWords)
    if (c.word == word) return c.code;
  return {};
}

// A word of the text as values are read from it.
struct Word {
  std::string core;  // lower case, outer punctuation off ("p.m", "5:30", "o'clock")
  std::string_view sign;  // the currency of a sign before it ("$12": "USD")
  bool percent = false;   // "15%"
  bool ends_clause = false;
  bool dot_only = false;  // only a "." after it ("Dec.")
};

std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> out;
  for (auto raw : text::white_space_words(text)) {
    const auto keeps_char = [](char c) { return is_letter_char(c) || is_figure_char(c) || c == '-' || c == '\''; };
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && !keeps_char(raw[begin])) ++begin;
    while (end > begin && !keeps_char(raw[end - 1])) --end;
    Word w;
    w.core = text::unicode_lower(raw.substr(begin, end - begin));
    const std::string_view lead = raw.substr(0, begin);
    for (const auto& s : kCurrencySigns)
      if (lead.find(s.sign) != std::string_view::npos) {
        w.sign = s.code;
        break;
      }
    const std::string_view tail = raw.substr(end);
    w.percent = tail.starts_with('%');
    w.ends_clause = tail.find_first_of(",.;:!?") != std::string_view::npos;
    w.dot_only = tail == ".";
    out.push_back(std::move(w));
  }
  return out;
}

bool is_am(std::string_view w) { return w == "am" || w == "a.m"; }
bool is_pm(std::string_view w) { return w == "pm" || w == "p.m"; }

std::optional<int> small_int(std::string_view value) {
  if (!only_figures(value) || value.size() > 4) return std::nullopt;
  return std::stoi(std::string(value));
}

SaidValue time_value(int hour, int minute, char mark, std::size_t first, std::size_t end) {
  SaidValue v{.kind = ValueKind::Time, .first_word = first, .end_word = end};
  if (mark == 'p') {
    v.minutes = ((hour % 12) + 12) * 60 + minute;
  } else if (mark == 'a') {
    v.minutes = (hour % 12) * 60 + minute;
  } else if (hour == 0 || hour > 12) {
    v.minutes = hour * 60 + minute;
  } else {
    v.minutes = (hour % 12) * 60 + minute;
    v.either_half = true;
  }
  return v;
}

class ValueReader {
 public:
  explicit ValueReader(std::string_view text) : words_(words_of(text)), spans_(number_spans(text)) {
    used_.assign(spans_.size(), false);
  }

  std::vector<SaidValue> read() {
    for (std::size_t i = 0; i < words_.size();) i = step(i);
    return std::move(out_);
  }

 private:
  // ---- the text's words and numbers ----
  const std::string& core(std::size_t i) const {
    static const std::string none;
    return i < words_.size() ? words_[i].core : none;
  }
  bool clause_ends_at(std::size_t i) const { return i < words_.size() && words_[i].ends_clause; }
  // Whether words i and i+1 stand in one clause.
  bool linked(std::size_t i) const { return i + 1 < words_.size() && !words_[i].ends_clause; }

  // The first unread number that begins at word i.
  const NumberSpan* span_at(std::size_t i) const {
    for (std::size_t k = 0; k < spans_.size(); ++k)
      if (!used_[k] && spans_[k].first_word == i) return &spans_[k];
    return nullptr;
  }
  void use(const NumberSpan* span) { used_[static_cast<std::size_t>(span - spans_.data())] = true; }
  void use_words(std::size_t first, std::size_t end) {
    for (std::size_t k = 0; k < spans_.size(); ++k)
      if (spans_[k].first_word >= first && spans_[k].first_word < end) used_[k] = true;
  }
  // An hour: a whole number from 0 to 24, not an ordinal.
  static std::optional<int> hour_of(const NumberSpan* s, int top = 12) {
    if (!s || s->ordinal || s->opaque) return std::nullopt;
    auto h = small_int(s->value);
    if (!h || *h > top || (*h == 0 && top == 12)) return std::nullopt;
    return h;
  }
  // Whether word i may follow a time ("at three tomorrow", "at three.").
  bool ends_a_time(std::size_t i) const {
    if (i >= words_.size()) return true;
    const std::string& w = core(i);
    return listed(kGrammarWords, w) || listed(kDayTimeWords, w) || date_word(w).has_value() || is_am(w) || is_pm(w);
  }
  // "in the morning", "in the afternoon", "at night" after a time: its half.
  char half_after(std::size_t i, std::size_t* end) const {
    if (core(i) == "in" && core(i + 1) == "the") {
      const std::string& w = core(i + 2);
      if (w == "morning") return marked(end, i + 3, 'a');
      if (w == "afternoon" || w == "evening") return marked(end, i + 3, 'p');
    }
    if ((core(i) == "at" || core(i) == "last") && core(i + 1) == "night") return marked(end, i + 2, 'p');
    if (core(i) == "tonight") return marked(end, i + 1, 'p');
    if (core(i) == "this" || core(i) == "tomorrow") {
      const std::string& w = core(i + 1);
      if (w == "morning") return marked(end, i + 2, 'a');
      if (w == "afternoon" || w == "evening") return marked(end, i + 2, 'p');
    }
    return 0;
  }
  // An am or pm after word i-1 (and its word count), as a mark.
  char mark_at(std::size_t i, std::size_t* end) const {
    if (i < words_.size() && is_am(core(i))) return marked(end, i + 1, 'a');
    if (i < words_.size() && is_pm(core(i))) return marked(end, i + 1, 'p');
    // "p. m." as speech recognition writes it.
    if ((core(i) == "p" || core(i) == "a") && core(i + 1) == "m") return *end = i + 2, core(i).front();
    return half_after(i, end);
  }

  // Each push_ adds a value and gives the word after it.
  std::size_t push_time(int hour, int minute, char mark, std::size_t first, std::size_t end) {
    out_.push_back(time_value(hour, minute, mark, first, end));
    return end;
  }
  // A half of the day read from the words up to `at`.
  static char marked(std::size_t* end, std::size_t at, char mark) {
    *end = at;
    return mark;
  }

  // ---- the readings, tried at each word ----
  std::size_t step(std::size_t i) {
    if (auto next = clock_word(i)) return *next;
    if (auto next = named_time(i)) return *next;
    if (auto next = time_past_or_to(i)) return *next;
    if (auto next = worded_amount(i)) return *next;
    if (auto next = iso_date(i)) return *next;
    if (const NumberSpan* s = span_at(i)) {
      const std::size_t next = number(i, *s);
      // "3-5", "24/7": the word's next number.
      return span_at(i) ? i : next;
    }
    return i + 1;
  }

  // "5:30", "15:00", "6:00pm", "3.30pm", "3.30 pm".
  std::optional<std::size_t> clock_word(std::size_t i) {
    const std::string& w = core(i);
    const std::size_t sep = w.find_first_of(":.");
    if (sep == std::string::npos || sep == 0 || sep > 2 || w.size() < sep + 3) return std::nullopt;
    const std::string hour = w.substr(0, sep);
    const std::string minute = w.substr(sep + 1, 2);
    std::string rest = w.substr(sep + 3);
    if (!only_figures(hour) || !only_figures(minute)) return std::nullopt;
    char mark = 0;
    if (rest == "am" || rest == "a.m") mark = 'a';
    else if (rest == "pm" || rest == "p.m") mark = 'p';
    else if (!rest.empty()) return std::nullopt;
    std::size_t end = i + 1;
    if (mark == 0 && linked(i)) mark = mark_at(i + 1, &end);
    // "2.50" is a decimal unless a half of the day follows.
    if (w[sep] == '.' && mark == 0) return std::nullopt;
    const int h = std::stoi(hour);
    const int m = std::stoi(minute);
    if (h > 24 || m > 59) return std::nullopt;
    use_words(i, end);
    push_time(h, m, mark, i, end);
    return end;
  }

  // "noon", "midday", "midnight", "12 noon".
  std::optional<std::size_t> named_time(std::size_t i) {
    const std::string& w = core(i);
    if (w == "noon" || w == "midday") return push_time(12, 0, 'p', i, i + 1);
    if (w == "midnight") return push_time(0, 0, 'a', i, i + 1);
    if (const NumberSpan* s = span_at(i); s && s->value == "12" && linked(i) &&
                                          (core(i + 1) == "noon" || core(i + 1) == "midnight")) {
      use(s);
      push_time(core(i + 1) == "noon" ? 12 : 0, 0, core(i + 1) == "noon" ? 'p' : 'a', i, i + 2);
      return i + 2;
    }
    return std::nullopt;
  }

  // "half past two", "quarter to four", "ten to four", "twenty past six",
  // "five minutes past nine".
  std::optional<std::size_t> time_past_or_to(std::size_t i) {
    std::size_t at = i;
    int minutes = 0;
    const NumberSpan* count = nullptr;
    if (core(at) == "a" && core(at + 1) == "quarter") ++at;
    if (core(at) == "half") {
      minutes = 30;
    } else if (core(at) == "quarter") {
      minutes = 15;
    } else if ((count = span_at(at))) {
      const auto n = hour_of(count, 30);
      if (!n || !count->in_words) return std::nullopt;
      const std::size_t after = count->end_word;
      const bool said_minutes = linked(after - 1) && (core(after) == "minutes" || core(after) == "minute");
      // "one to one" is no time; "ten to four" and "five minutes past" are.
      if (!said_minutes && *n != 5 && *n != 10 && *n != 20 && *n != 25) return std::nullopt;
      minutes = *n;
      at = after - 1;
    } else {
      return std::nullopt;
    }
    if (!linked(at)) return std::nullopt;
    ++at;
    if (count && (core(at) == "minutes" || core(at) == "minute") && linked(at)) ++at;
    const bool past = core(at) == "past";
    const bool to = core(at) == "to" || core(at) == "till";
    if (!past && !to) return std::nullopt;
    if (!count && minutes == 30 && to) return std::nullopt;
    // "from two to four" is a range of numbers, not four less two minutes.
    if (to && count && i > 0 && (core(i - 1) == "from" || core(i - 1) == "between")) return std::nullopt;
    if (!linked(at)) return std::nullopt;
    const NumberSpan* hour_span = span_at(at + 1);
    const auto hour = hour_of(hour_span);
    if (!hour) return std::nullopt;
    std::size_t end = hour_span->end_word;
    // "half past" and "quarter to" say a time whatever follows ("opens at
    // a quarter to nine instead of nine"); "ten to four" followed by what
    // it counts is a range ("ten to four volunteers").
    if (count && !clause_ends_at(end - 1) && !ends_a_time(end)) return std::nullopt;
    char mark = 0;
    if (!clause_ends_at(end - 1)) mark = mark_at(end, &end);
    if (count) use(count);
    use(hour_span);
    int h = *hour;
    int m = minutes;
    if (to) {
      h = (h + 11) % 12;
      if (h == 0) h = 12;
      m = 60 - minutes;
    }
    push_time(h, m, mark, i, end);
    return end;
  }

  // Values said in words without a number's word: "half an hour", "a
  // quarter of an hour", "an hour (and a half)", "a dozen", "half a
  // dozen", "a couple", "a pair of".
  std::optional<std::size_t> worded_amount(std::size_t i) {
    const std::string& w = core(i);
    const bool article = w == "a" || w == "an";
    if (w == "half" && linked(i) && (core(i + 1) == "a" || core(i + 1) == "an") && linked(i + 1)) {
      if (const Unit* u = unit_of(core(i + 2))) return push_duration(0.5, "", *u, false, i, i + 3);
      if (core(i + 2) == "dozen") return push_count("6", false, i, i + 3);
    }
    std::size_t at = i;
    if (article && core(i + 1) == "quarter") at = i + 1;
    if (core(at) == "quarter" && linked(at)) {
      std::size_t u_at = at + 1;
      if (core(u_at) == "of" && linked(u_at)) ++u_at;
      if ((core(u_at) == "an" || core(u_at) == "a") && linked(u_at)) ++u_at;
      if (const Unit* u = unit_of(core(u_at)); u && u->size == 3600)
        return push_duration(0.25, "", *u, false, i, u_at + 1);
    }
    if (!article || !linked(i)) return std::nullopt;
    const std::string& next = core(i + 1);
    // "a second meeting" orders; "wait a second" is a length.
    const bool ordinal = next == "second" && linked(i + 1) && only_letters(core(i + 2)) &&
                         !listed(kGrammarWords, core(i + 2));
    if (const Unit* u = unit_of(next); u && !ordinal) {
      std::size_t end = i + 2;
      const double half = and_a_half(end, &end);
      return push_duration(1 + half, "", *u, half == 0, i, end);
    }
    if (next == "dozen") return push_count("12", false, i, i + 2);
    if (next == "couple" || next == "pair") return push_count("2", true, i, i + 2);
    return std::nullopt;
  }

  // "and a half" after word end-1: 0.5, with the words it takes.
  double and_a_half(std::size_t at, std::size_t* end) const {
    if (at > 0 && linked(at - 1) && core(at) == "and" && core(at + 1) == "a" && core(at + 2) == "half") {
      *end = at + 3;
      return 0.5;
    }
    return 0;
  }

  // "2024-01-15": the day with its month, and the year.
  std::optional<std::size_t> iso_date(std::size_t i) {
    const std::string& w = core(i);
    if (w.size() != 10 || w[4] != '-' || w[7] != '-') return std::nullopt;
    const std::string year = w.substr(0, 4);
    const std::string month = w.substr(5, 2);
    const std::string day = w.substr(8, 2);
    if (!only_figures(year) || !only_figures(month) || !only_figures(day)) return std::nullopt;
    const int m = std::stoi(month);
    const int d = std::stoi(day);
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    use_words(i, i + 1);
    SaidValue y{.kind = ValueKind::Number, .number = std::to_string(std::stoi(year)), .first_word = i, .end_word = i + 1};
    out_.push_back(std::move(y));
    out_.push_back({.kind = ValueKind::Date, .month = m, .day = d, .first_word = i, .end_word = i + 1});
    return i + 1;
  }

  std::size_t push_duration(double count, std::string number, const Unit& u, bool loose, std::size_t first,
                            std::size_t end) {
    out_.push_back({.kind = ValueKind::Duration,
                    .number = std::move(number),
                    .loose = loose,
                    .amount = count * u.size,
                    .in_months = u.months,
                    .first_word = first,
                    .end_word = end});
    // "an hour and fifteen minutes", "1 hour 30 minutes": one length.
    std::size_t at = end;
    if (at < words_.size() && linked(at - 1) && core(at) == "and") ++at;
    if (!linked(at - 1)) return end;
    const NumberSpan* more = span_at(at);
    if (!more || more->ordinal || more->opaque || !linked(more->end_word - 1)) return end;
    const Unit* smaller = unit_of(core(more->end_word));
    if (!smaller || smaller->months != u.months || smaller->size >= u.size) return end;
    use(more);
    auto& first_part = out_.back();
    first_part.amount += std::stod(more->value) * smaller->size;
    first_part.loose = false;
    first_part.end_word = more->end_word + 1;
    return first_part.end_word;
  }

  std::size_t push_count(std::string value, bool loose, std::size_t first, std::size_t end) {
    // "a couple of hours", "a dozen weeks": a length.
    std::size_t u_at = end;
    if (linked(u_at - 1) && core(u_at) == "of" && linked(u_at)) ++u_at;
    if (const Unit* u = linked(u_at - 1) ? unit_of(core(u_at)) : nullptr)
      return push_duration(std::stod(value), value, *u, loose, first, u_at + 1);
    SaidValue v{.kind = ValueKind::Number, .number = std::move(value), .loose = loose, .first_word = first,
                .end_word = end};
    v.before = first > 0 && linked(first - 1) ? core(first - 1) : "";
    v.in_words = true;
    v.thing = thing_after(end, &v.part);
    out_.push_back(std::move(v));
    return end;
  }

  // A day said beside a month: "December 15th", "15 December", "the
  // 15th of December"; none otherwise.
  std::optional<int> month_beside(const NumberSpan& s, std::size_t* first, std::size_t* end) const {
    const std::size_t i = s.first_word;
    // Before: "December 15", "December the 15th".
    std::size_t m_at = i;
    if (m_at > 0 && core(m_at - 1) == "the" && m_at > 1 && linked(m_at - 2)) --m_at;
    // A month's short form keeps its dot ("Dec. 15").
    const auto month_linked = [&](std::size_t k) {
      return linked(k) || (words_[k].dot_only && core(k).size() <= 4);
    };
    if (m_at > 0 && month_linked(m_at - 1))
      if (const auto d = date_word(core(m_at - 1)); d && d->kind == DateKind::Month) {
        *first = m_at - 1;
        *end = s.end_word;
        return d->value;
      }
    // After: "15 December", "15th of December".
    std::size_t after = s.end_word;
    if (!linked(after - 1)) return std::nullopt;
    if (core(after) == "of" && linked(after)) ++after;
    if (const auto d = date_word(core(after)); d && d->kind == DateKind::Month) {
      *first = i > 0 && core(i - 1) == "the" ? i - 1 : i;
      *end = after + 1;
      return d->value;
    }
    return std::nullopt;
  }

  // ---- a number ----
  std::size_t number(std::size_t i, const NumberSpan& s) {
    use(&s);
    std::size_t end = s.end_word;
    const std::string& before = i > 0 && linked(i - 1) ? core(i - 1) : core(words_.size());
    // "Speaker 2" names a speaker.
    if (before == "speaker") return end;

    if (s.opaque) {
      if (auto scaled = scaled_amount(s.value)) return amount_or_number(s, *scaled, i, end);
      SaidValue v{.kind = ValueKind::Number, .number = s.value, .opaque = true, .first_word = i, .end_word = end};
      for (char c : s.value)
        if (is_figure_char(c)) v.code_digits += c;
      out_.push_back(std::move(v));
      return end;
    }
    const bool whole = s.value.find('.') == std::string::npos;
    if (const auto next = time_of(s, before)) return *next;
    if (const auto next = duration_of(s)) return *next;
    // A day beside its month.
    if (whole) {
      std::size_t first = i;
      std::size_t d_end = end;
      const auto day = small_int(s.value);
      if (day && *day >= 1 && *day <= 31)
        if (const auto month = month_beside(s, &first, &d_end)) {
          out_.push_back({.kind = ValueKind::Date, .month = *month, .day = *day, .first_word = first, .end_word = d_end});
          return d_end;
        }
      // "on the 15th": a day alone.
      if (s.ordinal && day && *day >= 1 && *day <= 31 && i >= 2 && core(i - 1) == "the" && linked(i - 2) &&
          listed(kDayLeads, core(i - 2)) && (clause_ends_at(end - 1) || ends_a_time(end))) {
        out_.push_back({.kind = ValueKind::Date, .day = *day, .first_word = i - 1, .end_word = end});
        return end;
      }
      // "Saturday the 13th", "on Saturday, the 13th", "Saturday 13th": a
      // day alone after its weekday.
      const auto weekday = [&](std::size_t k) {
        const auto d = date_word(core(k));
        return d && d->kind == DateKind::Weekday;
      };
      if (s.ordinal && day && *day >= 1 && *day <= 31 && i >= 1 &&
          (weekday(i - 1) || (i >= 2 && core(i - 1) == "the" && weekday(i - 2)))) {
        const std::size_t first = weekday(i - 1) ? i : i - 1;
        out_.push_back({.kind = ValueKind::Date, .day = *day, .first_word = first, .end_word = end});
        return end;
      }
    }
    // "two dozen".
    if (linked(end - 1) && core(end) == "dozen" && whole) {
      push_count(std::to_string(std::stoull(s.value) * 12), false, i, end + 1);
      return end + 1;
    }
    return amount_or_number(s, s.value, i, end);
  }


  // "3pm", "3 pm", "three o'clock", "three thirty", "ten oh five", "at
  // three": the time the number `s` begins, and the word after it.
  std::optional<std::size_t> time_of(const NumberSpan& s, const std::string& before) {
    const auto hour = hour_of(&s);
    if (!hour) return std::nullopt;
    const std::size_t i = s.first_word;
    std::size_t end = s.end_word;
    char mark = s.hour_mark;
    int minute = 0;
    bool time = mark != 0;
    // "three thirty" is a time where a time is led into or its half said;
    // "four oh four" is digits.
    if (!time && s.in_words && linked(end - 1))
      if (const auto m = spoken_minutes(end)) {
        std::size_t mark_end = m->second;
        const bool led = listed(kTimeLeads, before) || before == "to" || before == "around" || before == "about";
        if (led || (linked(m->second - 1) && mark_at(m->second, &mark_end) != 0)) {
          minute = m->first;
          end = m->second;
          time = true;
        }
      }
    if (!time && linked(end - 1) && core(end) == "o'clock") {
      ++end;
      time = true;
    }
    if (mark == 0 && linked(end - 1)) mark = mark_at(end, &end);
    if (mark != 0) time = true;
    if (!time && listed(kTimeLeads, before) && (clause_ends_at(end - 1) || ends_a_time(end)) && !words_[i].percent &&
        words_[i].sign.empty())
      time = true;
    if (!time) return std::nullopt;
    use_words(s.first_word, end);
    push_time(*hour, minute, mark, i, end);
    return end;
  }

  // The minutes said in words after an hour, from word `at` ("thirty",
  // "forty-five", "oh five"), with the word after them; none for anything
  // else, or for minutes a counted thing follows ("two thirty-page").
  std::optional<std::pair<int, std::size_t>> spoken_minutes(std::size_t at) const {
    const NumberSpan* m = span_at(at);
    if (!m || !m->in_words || m->ordinal) return std::nullopt;
    std::size_t end = m->end_word;
    std::optional<int> value = small_int(m->value);
    if (m->value == "0") {
      const NumberSpan* digit = linked(end - 1) ? span_at(end) : nullptr;
      if (!digit || !digit->single_digit) return std::nullopt;
      value = small_int(digit->value);
      end = digit->end_word;
    } else if (!value || *value < 10 || *value > 59) {
      return std::nullopt;
    }
    if (!ends_a_time_or_mark(end)) return std::nullopt;
    return std::pair{*value, end};
  }

  // "90 minutes", "two-hour", "1.5 hours", "two and a half days", "an
  // hour and fifteen minutes": the duration the number `s` begins, and the
  // word after it.
  std::optional<std::size_t> duration_of(const NumberSpan& s) {
    if (s.ordinal) return std::nullopt;
    const std::size_t end = s.end_word;
    const Unit* u = nullptr;
    std::size_t d_end = end;
    double half = 0;
    const std::string& own = core(end - 1);
    if (const std::size_t dash = own.rfind('-'); dash != std::string::npos) u = unit_of(own.substr(dash + 1));
    if (!u && linked(end - 1)) {
      std::size_t u_at = end;
      if (core(u_at) == "and" && core(u_at + 1) == "a" && core(u_at + 2) == "half") {
        half = 0.5;
        u_at += 3;
      }
      u = unit_of(core(u_at));
      d_end = u_at + 1;
    }
    if (!u) return std::nullopt;
    if (half == 0) half = and_a_half(d_end, &d_end);
    use_words(s.first_word, d_end);
    return push_duration(std::stod(s.value) + half, s.value, *u, false, s.first_word, d_end);
  }

  bool ends_a_time_or_mark(std::size_t i) const {
    return i >= words_.size() || (i > 0 && clause_ends_at(i - 1)) || ends_a_time(i);
  }

  std::size_t amount_or_number(const NumberSpan& s, const std::string& value, std::size_t i, std::size_t end) {
    std::string_view currency = words_[i].sign;
    std::size_t a_end = end;
    if (currency.empty() && linked(end - 1)) {
      currency = currency_word(core(end));
      if (!currency.empty()) a_end = end + 1;
    }
    if (currency.empty() && i > 0 && linked(i - 1)) {
      const std::string& code = core(i - 1);
      if (code == "eur" || code == "usd" || code == "gbp" || code == "chf" || code == "jpy") currency = currency_word(code);
    }
    if (!currency.empty()) {
      out_.push_back({.kind = ValueKind::Amount,
                      .number = value,
                      .currency = std::string(currency),
                      .first_word = i,
                      .end_word = a_end});
      return a_end;
    }
    SaidValue v{.kind = ValueKind::Number, .number = value, .ordinal = s.ordinal, .first_word = i, .end_word = end};
    v.before = i > 0 && linked(i - 1) ? core(i - 1) : "";
    v.in_words = s.in_words;
    v.loose = s.in_words && value == "1" && !s.ordinal;
    if (words_[end - 1].percent) {
      v.thing = {"percent"};
    } else if (linked(end - 1) && (core(end) == "percent" || (core(end) == "per" && core(end + 1) == "cent"))) {
      v.thing = {"percent"};
      end += core(end) == "per" ? 2 : 1;
      v.end_word = end;
    } else if (!s.opaque) {
      v.thing = thing_after(end, &v.part);
    }
    if (!s.ordinal && value.find('.') == std::string::npos) {
      if (!s.figure.empty()) v.code_digits = s.figure;
      else if (s.in_words && (s.single_digit || value.size() == 2))
        v.code_digits = value;
    }
    out_.push_back(std::move(v));
    return end;
  }

  // "42k", "1.5m", "2bn": the value in plain digits; none for another word.
  static std::optional<std::string> scaled_amount(std::string_view word) {
    std::size_t zeros = 0;
    if (word.ends_with("bn")) zeros = 9, word.remove_suffix(2);
    else if (word.ends_with('k')) zeros = 3, word.remove_suffix(1);
    else if (word.ends_with('m')) zeros = 6, word.remove_suffix(1);
    else return std::nullopt;
    const std::string_view whole = word.substr(0, word.find('.'));
    const std::string_view fraction = whole.size() < word.size() ? word.substr(whole.size() + 1) : std::string_view();
    if (!only_figures(whole) || (whole.size() < word.size() && !only_figures(fraction)) || fraction.size() > zeros)
      return std::nullopt;
    std::string digits = std::string(whole) + std::string(fraction) + std::string(zeros - fraction.size(), '0');
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits;
  }

  // What a number counts: the words after it up to a grammar word, a
  // number or a clause's end; "of the X" for "two of the bugs"; the thing
  // counted before for "two of which", "two of them".
  std::vector<std::string> thing_after(std::size_t end, bool* part) const {
    std::vector<std::string> thing;
    if (end == 0 || !linked(end - 1)) return thing;
    std::size_t at = end;
    if (core(at) == "of" && linked(at)) {
      const std::string& next = core(at + 1);
      if (next == "which" || next == "them" || next == "these" || next == "those") {
        *part = true;
        for (auto v = out_.rbegin(); v != out_.rend(); ++v)
          if (v->kind == ValueKind::Number && !v->thing.empty()) return v->thing;
        return thing;
      }
      at += 1;
      if ((core(at) == "the" || core(at) == "our" || core(at) == "their") && linked(at)) ++at;
      // "nine of the twelve services": a part of what the whole counts.
      for (const auto& whole : spans_)
        if (whole.first_word == at && linked(whole.end_word - 1)) {
          at = whole.end_word;
          *part = true;
          break;
        }
    }
    // A noun phrase ends at its plural ("two open issues were fixed") or
    // before a verb's past or -ing form that follows a word of it ("one
    // bug fixed"; "two fixed bugs" keeps its first).
    for (std::size_t n = 0; at < words_.size() && n < 3; ++at, ++n) {
      const std::string& w = core(at);
      if (!only_letters(w) || listed(kGrammarWords, w) || span_at(at)) break;
      if (n > 0 && (w.ends_with("ed") || w.ends_with("ing"))) break;
      const std::string one = singular(w);
      if (!listed(kVagueWords, w)) thing.push_back(one);
      if (clause_ends_at(at) || one != w) break;
    }
    return thing;
  }

  std::vector<Word> words_;
  std::vector<NumberSpan> spans_;
  std::vector<bool> used_;
  std::vector<SaidValue> out_;
};

}  // namespace

std::string singular(std::string_view word) {
  std::string w = text::unicode_lower(word);
  if (w == "people") return "person";
  if (w == "men") return "man";
  if (w == "women") return "woman";
  if (w == "children") return "child";
  if (w.size() > 4 && w.ends_with("ies")) return w.substr(0, w.size() - 3) + "y";
  if (w.size() > 4 && (w.ends_with("ches") || w.ends_with("shes") || w.ends_with("sses") || w.ends_with("xes")))
    return w.substr(0, w.size() - 2);
  if (w.size() > 3 && w.ends_with('s') && !w.ends_with("ss") && !w.ends_with("us") && !w.ends_with("is"))
    return w.substr(0, w.size() - 1);
  return w;
}

std::vector<SaidValue> values_said(std::string_view text) { return ValueReader(text).read(); }

std::set<std::string> value_words(std::string_view text) {
  const auto raw = text::white_space_words(text);
  std::set<std::string> out;
  for (const auto& v : values_said(text)) {
    if (v.kind == ValueKind::Number && !v.in_words) continue;
    for (std::size_t k = v.first_word; k < v.end_word && k < raw.size(); ++k)
      for (auto& w : comparison_words(raw[k])) out.insert(std::move(w));
  }
  return out;
}

bool same_time(const SaidValue& a, const SaidValue& b) {
  if (a.kind != ValueKind::Time || b.kind != ValueKind::Time) return false;
  const auto fits = [](const SaidValue& t, int minutes) {
    return t.minutes == minutes || (t.either_half && t.minutes + 720 == minutes);
  };
  return fits(a, b.minutes) || (b.either_half && fits(a, b.minutes + 720));
}

bool same_duration(const SaidValue& a, const SaidValue& b) {
  return a.kind == ValueKind::Duration && b.kind == ValueKind::Duration && a.in_months == b.in_months &&
         std::abs(a.amount - b.amount) < 0.5;
}

std::string value_text(const SaidValue& v) {
  switch (v.kind) {
    case ValueKind::Time:
      if (v.either_half) return fmt::format("{}:{:02} (am or pm)", v.minutes / 60 == 0 ? 12 : v.minutes / 60, v.minutes % 60);
      return fmt::format("{}:{:02}", v.minutes / 60, v.minutes % 60);
    case ValueKind::Duration:
      if (v.in_months) return fmt::format("{} months", v.amount);
      if (std::fmod(v.amount, 60) == 0) return fmt::format("{} minutes", v.amount / 60);
      return fmt::format("{} seconds", v.amount);
    case ValueKind::Amount:
      return v.number + " " + v.currency;
    case ValueKind::Date:
      if (v.month == 0) return fmt::format("day {}", v.day);
      return fmt::format("{} {}", date_name({DateKind::Month, v.month}), v.day);
    case ValueKind::Number:
      break;
  }
  std::string out = v.number;
  for (const auto& w : v.thing) out += " " + w;
  return out;
}

}  // namespace ql::wording
