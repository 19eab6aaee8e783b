#pragma once
// The numbers a text says, as values: a clean-up or a summary that writes
// "four thousand seven hundred and fifty" as "4,750" keeps the amount; one
// that writes "4,700" changes it. Pure functions, safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::wording {

// Every number the text says, in the order said, each as its value in one
// form: the integer in plain digits, a decimal part after "." without
// trailing zeros ("2.5"). Spoken numbers are read as English says them
// ("twenty-five", "a hundred", "one million two hundred thousand", "three
// hundred and five", "two point five", "fifth"); numbers in digits with
// their thousands commas, decimals, ordinal endings ("5th"), currency and
// percent signs ("$15", "15%") and the mixed forms speech recognition
// writes ("42 thousand", "4,700 and 50" for "four thousand seven hundred
// and fifty"). A time or a date gives its parts ("5:30": 5 and 30, "6:00":
// 6, "2013-05-01": 2013, 5 and 1); a word of digits and letters that is no
// number ("mp3") gives itself, lower-cased. "and" joins a number to the
// one before only after "hundred", "thousand" (or digits that end in 00)
// and before one below a hundred; nothing joins across a comma or a
// sentence's end; "no one" is no number, and "oh" is zero only between
// digits said one by one ("four oh four": 4, 0 and 4; "oh well": none).
// Empty for a text without numbers.
std::vector<std::string> numbers_said(std::string_view text);

// A number numbers_said reads, with where the text says it and how.
struct NumberSpan {
  std::string value;  // numbers_said's form
  // The white-space words (text::white_space_words) it stands in, [first, end).
  std::size_t first_word = 0;
  std::size_t end_word = 0;
  bool ordinal = false;       // "fifth", "5th"
  bool opaque = false;        // a word of digits and letters ("mp3"), `value` as written
  bool in_words = false;      // said in words only ("twenty five")
  bool single_digit = false;  // one word from "zero" to "nine" ("oh" between such words)
  // The digits as written, leading zeros kept, of a number written in
  // digits without a comma or decimals ("007"); empty otherwise.
  std::string figure;
  char hour_mark = 0;  // 'a' or 'p' written onto the digits ("3pm")
};
// numbers_said's numbers with their places; "four oh four" is 4, 0 and 4.
std::vector<NumberSpan> number_spans(std::string_view text);

// Whether `word` (lower case) is an English number word: "zero" to
// "ninety", "hundred", "thousand", "million", "billion" and their ordinals.
bool is_number_word(std::string_view word);

// The value of an ordinal ("fifth": 5, "twenty-first": 21, "5th": 5,
// "hundredth": 100), none for any other word. `word` is lower case.
std::optional<unsigned long long> ordinal_value(std::string_view word);

}  // namespace ql::wording
