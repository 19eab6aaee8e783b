#pragma once
// The values a text says, each read as what it means rather than how it
// is written: a time of day in either clock ("three pm", "3 pm", "15:00";
// "half past two", "2:30"), a duration ("half an hour", "30 minutes"), an
// amount with its currency ("€12k", "twelve thousand euros"), a day with
// its month ("December 15th", "the fifteenth of December"), and a count
// with the thing it counts ("a dozen people", "12 people"). The one reader
// of values for every check of a small model's text: a summary's facts
// (summaries/stated_facts.hpp) and a clean-up's numbers alike. Pure; safe
// from any thread.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ql::wording {

enum class ValueKind { Number, Time, Duration, Amount, Date };

struct SaidValue {
  ValueKind kind = ValueKind::Number;
  // Number and Amount: the value in numbers_said's form ("12000", "2.5");
  // a word of digits and letters as written, lower case ("mp3"). Duration:
  // the count said before its unit ("2" of "two weeks"), empty for "an hour".
  std::string number;
  // Number: what it counts, the words after it up to a grammar word, each
  // singular and lower case ("open", "issue" for "two open issues"; the
  // thing said before "of which" for "two of which"); empty for a bare
  // number. "15%" and "15 percent" count "percent".
  std::vector<std::string> thing;
  // Number: a count of a part of what `thing` names ("two of which", "nine
  // of the twelve services").
  bool part = false;
  // Number: the word before it, lower case ("part" of "Part 2").
  std::string before;
  bool ordinal = false;  // "the second", "5th"
  bool opaque = false;   // a word of digits and letters ("mp3", "AB7429")
  // Said without claiming an exact count: "one" in words, "a couple", "a
  // pair", and a duration of one unit said with "a", "an" or "one" ("in an
  // hour"). The reader gives its value; a check may let it pass unsaid.
  bool loose = false;
  // Time: minutes after midnight; when no am/pm and no 24-hour clock was
  // said, `either_half` and `minutes` below 720 (the hour and the hour
  // twelve later both fit: "half past two" is 2:30 or 14:30).
  int minutes = 0;
  bool either_half = false;
  // Duration: seconds, or months for months and years (`in_months`).
  double amount = 0;
  bool in_months = false;
  // Amount: its currency's code ("EUR", "USD", "GBP", "JPY", "CHF").
  std::string currency;
  // Date: the day (1-31) and its month (1-12, 0 where the text says the
  // day alone: "on the 15th").
  int month = 0;
  int day = 0;
  // The white-space words it stands in (text::white_space_words), [first, end).
  std::size_t first_word = 0;
  std::size_t end_word = 0;
  // A Number's digits as a code said digit by digit joins them: a digit
  // word's digit, a number from ten to ninety-nine in words, a figure as
  // written (leading zeros kept), an opaque word's digits ("7429" of
  // "AB7429"); empty for a number no code is made of (an ordinal, a
  // decimal, "three hundred").
  std::string code_digits;
  bool in_words = false;  // said in words only
};

// The values `text` says, in order. Times: "3pm", "3 p.m.", "15:00",
// "6:00pm", "3.30 pm", "three o'clock", "three thirty", "noon",
// "midnight", "half past two", "quarter past three", "quarter to four",
// "ten to four", "twenty past six", and an hour after "at", "by",
// "until", "till", "from", "before" or "after" that counts nothing ("at
// three"); "in the morning" / "afternoon" / "evening" settles the half.
// Durations: a count with a unit ("90 minutes", "1.5 hours", "two-hour"),
// "an hour", "half an hour", "a quarter of an hour", "an hour and a
// half", "two and a half days", "an hour and fifteen minutes". Amounts: a
// number with a currency sign ("$12,000", "€12k", "£5"), a currency word
// after it ("twelve thousand euros", "12,000 EUR") or a code before it
// ("EUR 12,000"). Dates: a day beside its month ("December 15th", "Dec
// 15", "the 15th of December", "15 December", "2024-01-15", whose year is
// a number of its own), or a day alone after "on the", "by the", "until
// the", "since the", "from the". Quantities in words: "a dozen" (12),
// "half a dozen" (6), "two dozen", "a couple (of)" (2), "a pair of" (2).
// "Speaker 2" names a speaker and is no value. Every other number is a
// Number, with the thing it counts.
std::vector<SaidValue> values_said(std::string_view text);

// The words (comparison_words) that stand inside the text's times,
// durations, amounts, dates and numbers said in words: "half", "past" and
// "three" of "half past three", "an" and "hour" of "in an hour", "a" and
// "dozen" of "a dozen chairs", not "chairs". A check of words leaves
// these to the comparison of values.
std::set<std::string> value_words(std::string_view text);

// Whether two times can be the same time of day (either half of a time
// said without am/pm fits).
bool same_time(const SaidValue& a, const SaidValue& b);
// Whether two durations are the same length.
bool same_duration(const SaidValue& a, const SaidValue& b);

// The value as a log names it: "14:30", "2:30 (am or pm)", "90 minutes",
// "12000 EUR", "december 15", "5 issue".
std::string value_text(const SaidValue& value);

// A word's singular, lower case ("issues": "issue", "people": "person",
// "companies": "company"); other words unchanged.
std::string singular(std::string_view word);

}  // namespace ql::wording
