#pragma once
// The months and weekdays a text names, as values: a clean-up that writes
// "april" as "Apr." keeps the date, one that drops it ("the first of
// April" as "the first day") changes it. The day's ordinal is a number
// (spoken_numbers.hpp: numbers_said, ordinal_value). Pure; safe from any thread.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::wording {

enum class DateKind { Month, Weekday };

// A month (1 for January to 12) or a weekday (1 for Monday to 7).
struct DateWord {
  DateKind kind = DateKind::Month;
  int value = 0;
  auto operator<=>(const DateWord&) const = default;
};

// The month or weekday that `word` (lower case, without a final ".")
// names: the full name or a short form ("april", "apr", "sept",
// "thursday", "thu", "thurs"). The names that are also other words
// ("may", "march", "sat", "sun", "wed", "mar", "jan") are here too: whether a
// text means the date is date_words_said's to read.
std::optional<DateWord> date_word(std::string_view word);

// The months and weekdays the text names, in order. A name that is also
// another word counts where it is capitalised other than at a sentence's
// start, where a number or an ordinal stands beside it ("the eighth of
// may", "may 5th", "sat 3"), or, for "may" and "march", after a word that
// leads into a month ("in", "of", "since", "until", "next", ...): "we may
// march on" names no month, "in May" does.
std::vector<DateWord> date_words_said(std::string_view text);

}  // namespace ql::wording
