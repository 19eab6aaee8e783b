#pragma once
// The numbers, amounts and dates a text states, by value: what a summary
// may say only when the meeting said it. "twelve thousand euros", "12,000
// euros", "€12k" and "12000" are one amount; "three o'clock" and "3 pm"
// one hour; "Thursday" and "thursday" one day. Pure functions of their
// inputs; safe from any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "wording/date_words.hpp"

namespace ql::summaries {

struct StatedFacts {
  // Every number's value in one form (numbers_said's: plain digits, a
  // decimal part after "."), amounts written with a scale letter ("42k",
  // "1.5m", "2bn") read as their whole value.
  std::set<std::string> numbers;
  // The months and days of the week it names (wording::date_words_said:
  // "may" is the month where a writer means it, "in May", "May 5").
  std::set<wording::DateWord> dates;
};

// Whose text is read: a source counts every name of a month or a weekday
// as said, also one that may be another word ("we may move it"), since a
// summary's "May" must not be refused for the way the meeting was written
// down.
enum class Reading { Written, Source };

// What `text` states, read line by line; a list's number at a line's start
// ("11. ", "3) ") is no fact.
StatedFacts facts_stated(std::string_view text, Reading reading = Reading::Written);

// Whether a number of this value is one a summary makes of its own: a
// count or an ordinal up to ten ("three decisions", "the second point",
// "Part 2"), which no meeting has to say.
bool is_own_count(std::string_view number);

struct UnsaidFact {
  std::string fact;  // the number's value or the date's English name
  bool is_date = false;
};

// The first number or date `text` states that `source` does not (own
// counts aside); none when it states only the source's.
std::optional<UnsaidFact> first_unsaid_fact(std::string_view text, const StatedFacts& source);

}  // namespace ql::summaries
