#include "summaries/stated_facts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.hpp"
#include "wording/date_words.hpp"
#include "wording/spoken_numbers.hpp"
#include "wording/words.hpp"

namespace ql::summaries {

namespace {

using wording::SaidValue;
using wording::ValueKind;

// The largest count a summary makes of its own parts: "three decisions",
// "Part 2", the second point. A count beyond it is of the meeting.
constexpr std::uint64_t kLargestOwnCount = 10;

// A length of one unit said with "a" or "an" from a day on ("in a week")
// is a way of speaking, not a length the meeting must have said.
constexpr double kLooseLengthFrom = 86400;

// A summary may total the meeting's counts of a thing: up to this many
// of them are added up in every combination.
constexpr std::size_t kTotalledCounts = 10;

// The words a summary counts its own parts by ("three action items",
// "two key decisions"), singular.
constexpr std::array<std::string_view, 30> kOwnPartWords{
    "point",     "item",    "action",   "decision",   "topic",      "takeaway", "step",    "theme",
    "highlight", "area",    "section",  "part",       "bullet",     "note",     "conclusion", "outcome",
    "aspect",    "idea",    "question", "thing",      "priority",   "goal",     "objective",  "option",
    "proposal",  "suggestion", "recommendation", "agenda", "phase", "stage"};
// Words before a number that make it the name of a summary's own part
// ("Part 2", "the top 3", "#2").
constexpr std::array<std::string_view, 10> kOwnPartLeads{"part", "step", "point", "item", "phase",
                                                         "stage", "option", "top", "no", "number"};
// What a count of people counts, which the meeting's speakers may tell.
constexpr std::array<std::string_view, 11> kPersonWords{"person",   "speaker",   "participant", "attendee",
                                                        "member",   "colleague", "presenter",   "individual",
                                                        "voice",    "attender",  "contributor"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The line without a list's mark or number at its start.
std::string_view without_list_mark(std::string_view line) {
  line = text::trim_white_space_start(line);
  while (!line.empty() && (line.front() == '-' || line.front() == '*' || line.front() == '#'))
    line = text::trim_white_space_start(line.substr(1));
  if (line.starts_with("\u2022")) line = text::trim_white_space_start(line.substr(3));
  std::size_t digits = 0;
  while (digits < line.size() && is_digit(line[digits])) ++digits;
  if (digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
      text::is_white_space(static_cast<unsigned char>(line[digits + 1])))
    return text::trim_white_space_start(line.substr(digits + 1));
  return line;
}

template <class Each>
void for_each_line(std::string_view text, Each each) {
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    each(text.substr(at, lf - at));
    at = lf + 1;
  }
}

// Whether the value's number is a count, an amount or a length the pool
// of said numbers holds ("mp3", "q1" name things).
bool is_plain_number(std::string_view value) {
  return all_digits(value) ||
         (value.find('.') != std::string_view::npos &&
          std::ranges::all_of(value, [](char c) { return is_digit(c) || c == '.'; }));
}

// "we start nine thirty": an hour and its minutes said in words with no
// "at" before them nor "am" after them, which a meeting may mean as a time.
void add_spoken_times(const std::vector<SaidValue>& values, StatedFacts& facts) {
  const auto whole = [](const SaidValue& v, int low, int high) {
    if (v.kind != ValueKind::Number || !v.in_words || v.ordinal || !all_digits(v.number) || v.number.size() > 2)
      return false;
    const int n = std::stoi(v.number);
    return n >= low && n <= high;
  };
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const auto& hour = values[i];
    const auto& minutes = values[i + 1];
    if (whole(hour, 1, 12) && whole(minutes, 10, 59) && minutes.first_word == hour.end_word)
      facts.values.push_back({.kind = ValueKind::Time,
                              .minutes = (std::stoi(hour.number) % 12) * 60 + std::stoi(minutes.number),
                              .either_half = true});
  }
}

void add_values(std::string_view line, Reading reading, StatedFacts& facts) {
  const auto values = wording::values_said(line);
  if (reading == Reading::Source) add_spoken_times(values, facts);
  for (auto value : values) {
    const bool pooled = value.kind == ValueKind::Number || value.kind == ValueKind::Amount ||
                        value.kind == ValueKind::Duration;
    if (pooled && is_plain_number(value.number)) facts.numbers.insert(value.number);
    facts.values.push_back(std::move(value));
  }
  for (const auto& date : wording::date_words_said(line)) facts.dates.insert(date);
  if (reading == Reading::Source)
    for (const auto& word : wording::comparison_words(line))
      if (const auto date = wording::date_word(word)) facts.dates.insert(*date);
}

std::size_t speakers_named(std::string_view text) {
  std::set<std::string> labels;
  const auto words = wording::comparison_words(text);
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "speaker" && all_digits(words[i + 1])) labels.insert(words[i + 1]);
  return labels.size();
}

// The lengths of the answer's lists: runs of lines marked as a list's
// ("- ", "* ", "• ", "1. ", "2) "), blank lines between them aside,
// counted at the run's outer indent.
std::set<std::size_t> list_lengths(std::string_view answer) {
  std::set<std::size_t> out;
  std::size_t count = 0;
  std::size_t indent = std::string_view::npos;
  const auto close = [&] {
    if (count > 0) out.insert(count);
    count = 0;
    indent = std::string_view::npos;
  };
  for_each_line(answer, [&](std::string_view line) {
    if (text::is_blank(line)) return;
    const std::string_view body = text::trim_white_space_start(line);
    const bool marked = without_list_mark(line).size() < body.size();
    if (!marked) return close();
    const std::size_t at = line.size() - body.size();
    if (at < indent) {
      if (indent != std::string_view::npos) close();
      indent = at;
    }
    if (at == indent) ++count;
  });
  close();
  return out;
}

bool shares_a_word(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::ranges::any_of(a, [&](const std::string& w) { return std::ranges::find(b, w) != b.end(); });
}

// Whether a count of people is the count of the source's speakers ("two
// people" of a meeting of [Speaker 1] and [Speaker 2]).
bool counts_the_speakers(const SaidValue& v, const StatedFacts& source) {
  return source.speakers > 0 && v.number == std::to_string(source.speakers) &&
         std::ranges::any_of(v.thing, [](const std::string& w) { return listed(kPersonWords, w); });
}

// Whether a count the source does not make is one the summary makes of
// its own parts.
bool own_count(const SaidValue& v, const std::set<std::size_t>& lists) {
  if (!all_digits(v.number) || v.number.size() > 2) return false;
  const auto n = static_cast<std::uint64_t>(std::stoul(v.number));
  if (n > kLargestOwnCount) return false;
  if (v.ordinal) return true;
  // A small number that counts nothing ("Room 4", "answer 1", "Part 2")
  // differs from nothing the meeting counted.
  if (v.thing.empty() || listed(kOwnPartLeads, v.before)) return true;
  if (std::ranges::any_of(v.thing, [](const std::string& w) { return listed(kOwnPartWords, w); })) return true;
  return lists.contains(static_cast<std::size_t>(n));
}

// Whether some of `counts` (the first kTotalledCounts of them) add up
// to `total`.
bool a_total_of(const std::vector<std::uint64_t>& counts, std::uint64_t total) {
  const std::size_t n = std::min(counts.size(), kTotalledCounts);
  for (std::uint32_t pick = 1; pick < (1u << n); ++pick) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (pick & (1u << k)) sum += counts[k];
    if (sum == total) return true;
  }
  return false;
}

// Whether a count is what the source leaves of a whole when it counts a
// part of it: "two bugs" of "we fixed seven of the nine bugs" (the other
// two), "three open issues" of "five open issues, two of which were
// fixed". The part and its whole stand side by side.
bool the_rest_of_a_whole(const SaidValue& v, const std::vector<SaidValue>& said) {
  if (!all_digits(v.number) || v.number.size() > 9) return false;
  const auto count = [](const SaidValue& s) -> std::optional<std::uint64_t> {
    if (s.kind != ValueKind::Number || s.ordinal || !all_digits(s.number) || s.number.size() > 9) return std::nullopt;
    return std::stoull(s.number);
  };
  const std::uint64_t wanted = std::stoull(v.number);
  for (std::size_t k = 0; k < said.size(); ++k) {
    const auto part = count(said[k]);
    if (!said[k].part || !part || !shares_a_word(said[k].thing, v.thing)) continue;
    for (const std::size_t j : {k - 1, k + 1}) {
      if (j >= said.size() || said[j].part) continue;
      const auto whole = count(said[j]);
      if (whole && *whole > *part && *whole - *part == wanted && shares_a_word(said[j].thing, said[k].thing))
        return true;
    }
  }
  return false;
}

bool said_value(const SaidValue& v, const StatedFacts& source, const std::set<std::size_t>& lists) {
  const auto& said = source.values;
  switch (v.kind) {
    case ValueKind::Time:
      return std::ranges::any_of(said, [&](const SaidValue& s) { return wording::same_time(s, v); });
    case ValueKind::Duration:
      // "in a week", "a day": a way of speaking more than a length; "an
      // hour" or "a minute" is a length.
      if (v.loose && (v.in_months || v.amount >= kLooseLengthFrom)) return true;
      return std::ranges::any_of(said, [&](const SaidValue& s) { return wording::same_duration(s, v); });
    case ValueKind::Amount: {
      bool other_currency = false;
      for (const auto& s : said)
        if (s.kind == ValueKind::Amount && s.number == v.number) {
          if (s.currency == v.currency) return true;
          other_currency = true;
        }
      return !other_currency && source.numbers.contains(v.number);
    }
    case ValueKind::Date:
      return std::ranges::any_of(said, [&](const SaidValue& s) {
        if (s.kind != ValueKind::Date || s.day != v.day) return false;
        if (v.month == 0 || s.month == v.month) return true;
        return s.month == 0 && source.dates.contains(wording::DateWord{wording::DateKind::Month, v.month});
      }) || (v.month == 0 && source.numbers.contains(std::to_string(v.day)));
    case ValueKind::Number:
      break;
  }
  if (v.opaque || v.loose) return true;
  if (counts_the_speakers(v, source)) return true;
  if (!v.ordinal && !v.thing.empty()) {
    if (the_rest_of_a_whole(v, said)) return true;
    std::vector<std::uint64_t> counts;
    bool counted = false;
    // A part ("two of which") is compared with the parts the meeting
    // counted, not with its wholes: "two of the three things" may be fair
    // of "three things".
    for (const auto& s : said)
      if (s.kind == ValueKind::Number && !s.ordinal && (s.part || !v.part) && shares_a_word(s.thing, v.thing)) {
        if (s.number == v.number) return true;
        counted = true;
        if (all_digits(s.number) && s.number.size() <= 9) counts.push_back(std::stoull(s.number));
      }
    // The meeting counts this thing, and never so, nor as a total of its
    // counts ("five bugs" of "two bugs in the parser and three in the
    // importer").
    if (counted) return all_digits(v.number) && v.number.size() <= 9 && a_total_of(counts, std::stoull(v.number));
  }
  return source.numbers.contains(v.number) || own_count(v, lists);
}

}  // namespace

StatedFacts facts_stated(std::string_view text, Reading reading) {
  StatedFacts facts;
  for_each_line(text, [&](std::string_view line) { add_values(without_list_mark(line), reading, facts); });
  facts.speakers = speakers_named(text);
  return facts;
}

std::optional<UnsaidFact> first_unsaid_fact(std::string_view text, const StatedFacts& source,
                                            std::string_view answer) {
  const auto lists = list_lengths(answer);
  std::optional<UnsaidFact> unsaid;
  for_each_line(text, [&](std::string_view line) {
    if (unsaid) return;
    line = without_list_mark(line);
    for (const auto& date : wording::date_words_said(line))
      if (!source.dates.contains(date)) {
        unsaid = UnsaidFact{std::string(wording::date_name(date)), true};
        return;
      }
    for (const auto& value : wording::values_said(line))
      if (!said_value(value, source, lists)) {
        unsaid = UnsaidFact{wording::value_text(value), value.kind == ValueKind::Date};
        return;
      }
  });
  return unsaid;
}

std::optional<UnsaidFact> first_unsaid_fact(std::string_view text, const StatedFacts& source) {
  return first_unsaid_fact(text, source, text);
}

}  // namespace ql::summaries
