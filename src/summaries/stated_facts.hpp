#pragma once
// The numbers, amounts and dates a text states, by value: what a summary
// may say only when the meeting said it, compared by value, never by
// spelling, and none exempt for being small. "twelve thousand euros",
// "12,000 euros" and "€12k" are one amount, "$12,000" another; "at three
// pm", "at 3 pm" and "at 15:00" one time; "half an hour" and "30 minutes"
// one length; "Thursday" and "thursday" one day. Pure functions of their
// inputs; safe from any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wording/date_words.hpp"
#include "wording/spoken_values.hpp"

namespace ql::summaries {

struct StatedFacts {
  // Every number's value in one form (numbers_said's: plain digits, a
  // decimal part after "."), amounts written with a scale letter ("42k",
  // "1.5m", "2bn") read as their whole value: the numbers it says as
  // counts, amounts or lengths, not the hours of its times nor the days of
  // its dates.
  std::set<std::string> numbers;
  // The months and days of the week it names (wording::date_words_said:
  // "may" is the month where a writer means it, "in May", "May 5").
  std::set<wording::DateWord> dates;
  // Its times, durations, amounts, counts with what they count, and days
  // with their months (wording::values_said).
  std::vector<wording::SaidValue> values;
  // How many speakers its labels name ("[Speaker 2]").
  std::size_t speakers = 0;
};

// Whose text is read: a source counts every name of a month or a weekday
// as said, also one that may be another word ("we may move it"), since a
// summary's "May" must not be refused for the way the meeting was written
// down.
enum class Reading { Written, Source };

// What `text` states, read line by line; a list's number at a line's start
// ("11. ", "3) ") is no fact.
StatedFacts facts_stated(std::string_view text, Reading reading = Reading::Written);

struct UnsaidFact {
  std::string fact;  // the value as wording::value_text names it, or the date's English name
  bool is_date = false;
};

// The first value `text` states that `source` does not; none when it
// states only the source's. Each value by what it means:
// - a time is said when the source says a time it can be ("2:30 pm" for
//   "half past two", not "two pm"); a duration, when the source says one
//   as long ("30 minutes" for "half an hour"); a day, a week, a month or
//   a year said with "a" or "an" ("in a week") is a way of speaking and
//   passes, while "an hour" is a length;
// - an amount, when the source says its value in its currency, or says
//   the value in none ("$12,000" is not "twelve thousand euros");
// - a day with its month, when the source says that day of that month, or
//   the day alone and the month apart ("December 15th" is not "by
//   December" and "15 percent"); a month or a weekday alone, when the
//   source names it;
// - a count, however small: when the source counts the same thing (a word
//   of what each counts in common), only with a value it gives it or a
//   total of such values ("five issues" is not "two issues", but is "two
//   issues here and three there", nor "two bugs" of "seven of the nine
//   bugs", the rest of the whole; a part, "two of which", is compared with
//   the parts the source counts); a count of people as many as the
//   source's speakers ("two people" of [Speaker 1] and [Speaker 2]) is
//   said; otherwise a count is said when the source says its value at
//   all, or when it is the summary's own, up to ten: a number that counts
//   nothing ("Room 4", "Part 2"), a count of its own points, items,
//   actions or decisions ("three decisions"), or as many as a list of
//   `answer` holds ("three risks:" over three lines). An ordinal up to ten
//   ("the second point") orders the summary's own parts. "one" in words,
//   "a couple" and a word of digits and letters ("Q3") claim no count and
//   pass.
// `answer`: the whole answer `text` is a sentence of, for its lists.
std::optional<UnsaidFact> first_unsaid_fact(std::string_view text, const StatedFacts& source,
                                            std::string_view answer);
// The same, where `text` is the whole answer.
std::optional<UnsaidFact> first_unsaid_fact(std::string_view text, const StatedFacts& source);

}  // namespace ql::summaries
