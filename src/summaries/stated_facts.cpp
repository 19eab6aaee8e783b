#include "summaries/stated_facts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/text.hpp"
#include "wording/date_words.hpp"
#include "wording/spoken_numbers.hpp"
#include "wording/words.hpp"

namespace ql::summaries {

namespace {

// The own counts: values a summary gives its own points and parts.
constexpr std::uint64_t kLargestOwnCount = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// "42k", "1.5m", "2bn": the value the scale letter gives, in plain digits;
// none for another word.
std::optional<std::string> scaled_amount(std::string_view word) {
  std::size_t zeros = 0;
  if (word.ends_with("bn")) zeros = 9, word.remove_suffix(2);
  else if (word.ends_with('k')) zeros = 3, word.remove_suffix(1);
  else if (word.ends_with('m')) zeros = 6, word.remove_suffix(1);
  else return std::nullopt;
  const std::string_view whole = word.substr(0, word.find('.'));
  const std::string_view fraction = whole.size() < word.size() ? word.substr(whole.size() + 1) : std::string_view();
  if (!all_digits(whole) || (whole.size() < word.size() && !all_digits(fraction)) || fraction.size() > zeros)
    return std::nullopt;
  std::string digits = std::string(whole) + std::string(fraction) + std::string(zeros - fraction.size(), '0');
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return digits;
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

void add_numbers(std::string_view line, StatedFacts& facts) {
  for (auto& value : wording::numbers_said(line)) {
    if (all_digits(value) || (value.find('.') != std::string::npos && std::ranges::all_of(value, [](char c) {
                                return is_digit(c) || c == '.';
                              }))) {
      facts.numbers.insert(std::move(value));
    } else if (auto scaled = scaled_amount(value)) {
      facts.numbers.insert(std::move(*scaled));
    }
    // Any other word of digits and letters ("mp3", "q1") names a thing.
  }
}

void add_dates(std::string_view line, Reading reading, StatedFacts& facts) {
  for (const auto& date : wording::date_words_said(line)) facts.dates.insert(date);
  if (reading == Reading::Source)
    for (const auto& word : wording::comparison_words(line))
      if (const auto date = wording::date_word(word)) facts.dates.insert(*date);
}

template <class Each>
void for_each_line(std::string_view text, Each each) {
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    each(without_list_mark(text.substr(at, lf - at)));
    at = lf + 1;
  }
}

}  // namespace

StatedFacts facts_stated(std::string_view text, Reading reading) {
  StatedFacts facts;
  for_each_line(text, [&](std::string_view line) {
    add_numbers(line, facts);
    add_dates(line, reading, facts);
  });
  return facts;
}

bool is_own_count(std::string_view number) {
  if (!all_digits(number) || number.size() > 2) return false;
  return static_cast<std::uint64_t>(std::stoul(std::string(number))) <= kLargestOwnCount;
}

std::optional<UnsaidFact> first_unsaid_fact(std::string_view text, const StatedFacts& source) {
  const auto stated = facts_stated(text);
  for (const auto& number : stated.numbers)
    if (!is_own_count(number) && !source.numbers.contains(number)) return UnsaidFact{number, false};
  for (const auto& date : stated.dates)
    if (!source.dates.contains(date)) return UnsaidFact{std::string(wording::date_name(date)), true};
  return std::nullopt;
}

}  // namespace ql::summaries
