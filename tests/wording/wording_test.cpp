// The word rules the checks of a small model's texts share: the words
// compared, the numbers and dates said as values, and the runs said again.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wording/date_words.hpp"
#include "wording/repeated_runs.hpp"
#include "wording/spoken_numbers.hpp"
#include "wording/spoken_values.hpp"
#include "wording/words.hpp"

namespace ql::wording {
namespace {

// The numbers a text says, whichever way it says them: a clean-up that
// writes "four thousand seven hundred and fifty" as "4,750" keeps the
// amount, one that writes "4,700" changes it.
TEST(SpokenNumbers, NumbersAreReadAsTheValuesSaid) {
  struct Case {
    std::string text;
    std::vector<std::string> numbers;
  };
  const std::vector<Case> cases{
      {"four thousand seven hundred and fifty euros", {"4750"}},
      {"The total is 4,700 and 50 euros.", {"4750"}},
      {"4,750 euros, 4,700 euros", {"4750", "4700"}},
      {"twenty-five people, a hundred chairs and one million two hundred thousand", {"25", "100", "1200000"}},
      {"42 thousand euros and 2.5 million", {"42000", "2500000"}},
      {"two point five, 2.50 and 0.5", {"2.5", "2.5", "0.5"}},
      {"march fifth, the 5th, the twenty first", {"5", "5", "21"}},
      {"at five thirty, 5:30, 6:00 or six o'clock", {"5", "30", "5", "30", "6", "6"}},
      {"fifteen percent, 15% or $15", {"15", "15", "15"}},
      {"at 3pm, 4 p.m., 6:00pm or five", {"3", "4", "6", "5"}},
      {"2013-05-01, 24/7 and mp3", {"2013", "5", "1", "24", "7", "mp3"}},
      // "and" joins "hundred and five", not two numbers of a list.
      {"three hundred and five, five and six, 2023 and 2024", {"305", "5", "6", "2023", "2024"}},
      {"it costs 300. And 5 people came.", {"300", "5"}},
      {"a good point, no numbers here", {}},
      {"no one came, one did", {"1"}},
      {"error four oh four, oh well, ten oh five", {"4", "0", "4", "10", "0", "5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers_said(c.text), c.numbers) << c.text;
}

// A value is read as what it means: a time in either clock, a duration in
// any unit, an amount with its currency, a day with its month, a count
// with the thing it counts. Each text's values as a log names them.
TEST(SpokenValues, ValuesAreReadAsWhatTheyMean) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases{
      // Times of day: either clock, am/pm said or not.
      {"at three pm, at 15:00, at 3 pm, at 3pm or 3 p.m.", {"15:00", "15:00", "15:00", "15:00", "15:00"}},
      {"half past two, 2:30, 14:30 and 2:30 pm", {"2:30 (am or pm)", "2:30 (am or pm)", "14:30", "14:30"}},
      {"quarter past three, a quarter to four, ten to four, twenty past six",
       {"3:15 (am or pm)", "3:45 (am or pm)", "3:50 (am or pm)", "6:20 (am or pm)"}},
      {"noon, midnight, 12 noon, three o'clock", {"12:00", "0:00", "12:00", "3:00 (am or pm)"}},
      {"at three thirty, ten oh five in the morning, at seven in the evening",
       {"3:30 (am or pm)", "10:05", "19:00"}},
      {"meet me at five thirty or six o'clock, call at 6:00pm or 3.30 pm",
       {"5:30 (am or pm)", "6:00 (am or pm)", "18:00", "15:30"}},
      // A time said with "half past" or "quarter to" is one whatever word
      // follows it (a real meeting's line).
      {"The library now opens at a quarter to nine instead of nine.", {"8:45 (am or pm)", "9"}},
      {"lunch at half past twelve sharp, drinks at quarter past six downstairs",
       {"12:30 (am or pm)", "6:15 (am or pm)"}},
      // Not times: a range, a decimal, a count after "at", "one to one".
      {"from two to four, 2.50 euros, at 5 locations, a one to one.",
       {"2:00 (am or pm)", "4", "2.5 EUR", "5 location", "1", "1"}},
      // Durations, in any unit.
      {"half an hour, 30 minutes, an hour and a half, 90 minutes, 1.5 hours",
       {"30 minutes", "30 minutes", "90 minutes", "90 minutes", "90 minutes"}},
      {"a quarter of an hour, a two-hour session, an hour and fifteen minutes, two and a half days",
       {"15 minutes", "120 minutes", "75 minutes", "3600 minutes"}},
      {"in two weeks, 14 days, 18 months, a year and a half", {"20160 minutes", "20160 minutes", "18 months", "18 months"}},
      // Quantities in words, with what they count.
      {"a dozen people, 12 attendees, half a dozen bugs, two dozen chairs, a couple of issues",
       {"12 person", "12 attendee", "6 bug", "24 chair", "2 issue"}},
      {"found five open issues, two of which were fixed", {"5 open issue", "2 open issue"}},
      {"nine of the twelve services moved, 3 bugs fixed", {"9 service", "12 service", "3 bug"}},
      {"3-5 volunteers", {"3 volunteer", "5 volunteer"}},
      {"grew by 15 percent, then 15%", {"15 percent", "15 percent"}},
      // Amounts carry their currency.
      {"twelve thousand euros, \u20ac12k, 12,000 EUR, $12,000 and \u00a3320",
       {"12000 EUR", "12000 EUR", "12000 EUR", "12000 USD", "320 GBP"}},
      // A day with its month, however written; a day alone after "on the".
      {"December 15th, the 15th of December, 15 December, Dec. 15 and 2024-12-15",
       {"december 15", "december 15", "december 15", "december 15", "2024", "december 15"}},
      {"unpaid since the ninth of February, due by March 9th, we meet on the 3rd.",
       {"february 9", "march 9", "day 3"}},
      // A day alone after its weekday (a real summary's "Saturday the 13th").
      {"the match is on Saturday the 13th, the party on Sunday, the 21st, or Friday 5th",
       {"day 13", "day 21", "day 5"}},
      // Digits said one by one are each a digit; a speaker's number is a name.
      {"error four oh four, [Speaker 2] said AB7429", {"4", "0", "4", "ab7429"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> read;
    for (const auto& v : values_said(c.text)) read.push_back(value_text(v));
    EXPECT_EQ(read, c.values) << c.text;
  }
}

TEST(SpokenValues, TimesAndDurationsCompareByValue) {
  const auto one = [](std::string_view text) {
    const auto values = values_said(text);
    EXPECT_EQ(values.size(), 1u) << text;
    return values.empty() ? SaidValue{} : values.front();
  };
  // A time said without am/pm fits both halves; one said with it, one.
  EXPECT_TRUE(same_time(one("half past two"), one("14:30")));
  EXPECT_TRUE(same_time(one("half past two"), one("2:30 am")));
  EXPECT_TRUE(same_time(one("2:30 pm"), one("half past two")));
  EXPECT_FALSE(same_time(one("2:30 pm"), one("2:30 am")));
  EXPECT_FALSE(same_time(one("half past two"), one("two pm")));
  EXPECT_TRUE(same_time(one("three pm"), one("15:00")));
  EXPECT_FALSE(same_time(one("three pm"), one("at three thirty")));
  EXPECT_TRUE(same_time(one("midnight"), one("12 o'clock")));
  EXPECT_TRUE(same_duration(one("half an hour"), one("30 minutes")));
  EXPECT_TRUE(same_duration(one("an hour and a half"), one("1.5 hours")));
  EXPECT_FALSE(same_duration(one("an hour and a half"), one("an hour")));
  EXPECT_FALSE(same_duration(one("12 months"), one("12 weeks")));
  EXPECT_TRUE(one("an hour").loose);
  EXPECT_EQ(one("wait a second").kind, ValueKind::Duration);
  EXPECT_EQ(one("a second meeting").kind, ValueKind::Number);
  EXPECT_FALSE(one("one and a half hours").loose);
  EXPECT_EQ(singular("companies"), "company");
  EXPECT_EQ(singular("people"), "person");
  EXPECT_EQ(singular("status"), "status");
}

TEST(SpokenNumbers, OrdinalsHaveTheirValues) {
  struct Case {
    std::string word;
    std::optional<unsigned long long> value;
  };
  for (const auto& c : std::vector<Case>{{"first", 1},
                                         {"eighth", 8},
                                         {"twelfth", 12},
                                         {"twenty-first", 21},
                                         {"ninetieth", 90},
                                         {"hundredth", 100},
                                         {"5th", 5},
                                         {"22nd", 22},
                                         {"103rd", 103},
                                         {"five", std::nullopt},
                                         {"twenty-five", std::nullopt},
                                         {"fifth-first", std::nullopt},
                                         {"th", std::nullopt},
                                         {"month", std::nullopt}})
    EXPECT_EQ(ordinal_value(c.word), c.value) << c.word;
}

TEST(ComparisonWords, PunctuationCaseAndQuotesNeverMakeWordsDiffer) {
  EXPECT_EQ(comparison_words("Let\u2019s meet at 10:30 \u2014 3-5 \u201cbullet\u201d points\u2026"),
            (Words{"let's", "meet", "at", "10", "30", "3", "5", "bullet", "points"}));
  EXPECT_EQ(comparison_words("\"Handle with care,\" in RED letters. The teams' follow-up"),
            (Words{"handle", "with", "care", "in", "red", "letters", "the", "teams", "follow", "up"}));
  // Letters outside ASCII join words and are lower-cased like the rest.
  EXPECT_EQ(comparison_words("\u00c9MILE's caf\u00e9, na\u00efve \u00d7 2"),
            (Words{"\u00e9mile's", "caf\u00e9", "na\u00efve", "2"}));
  EXPECT_TRUE(comparison_words(" -- \u2026 ' ").empty());

  const Words text = comparison_words("send the report to anna");
  EXPECT_TRUE(says_in_a_row(text, comparison_words("The report, to Anna")));
  EXPECT_FALSE(says_in_a_row(text, comparison_words("report anna")));
  EXPECT_FALSE(says_in_a_row(text, Words{}));
}

TEST(RepeatedRuns, ARunWrittenAgainIsCountedAgainstItsSource) {
  const Words source = comparison_words("The label should read handle with care in red letters.");
  // The loop a small model wrote: a run of two words, twice.
  const Words looped = comparison_words("The label should read handle with care in Rathletters, in Rathletters.");
  EXPECT_EQ(repeated_runs(source, looped, 2), (std::vector<RepeatedRun>{{7, 2, 0}}));
  EXPECT_TRUE(repeated_runs(source, looped, 3).empty());
  // The source's own repeat is no fault; once more than it is.
  const Words twice = comparison_words("in red, in red");
  EXPECT_TRUE(repeated_runs(twice, twice, 2).empty());
  EXPECT_EQ(repeated_runs(twice, comparison_words("in red, in red, in red"), 2),
            (std::vector<RepeatedRun>{{0, 3, 2}, {1, 2, 1}}));
  // Overlapping runs are each counted, in the order first written.
  EXPECT_EQ(repeated_runs(Words{}, Words{"a", "b", "a", "b", "a"}, 2),
            (std::vector<RepeatedRun>{{0, 2, 0}, {1, 2, 0}}));

  const RunCounts counts(comparison_words("a b a b c"), 2);
  EXPECT_EQ(counts.count(Words{"a", "b"}), 2u);
  EXPECT_EQ(counts.count(Words{"b", "c"}), 1u);
  EXPECT_EQ(counts.count(Words{"a", "b", "a"}), 0u);
  EXPECT_THROW(RunCounts(source, 1), std::invalid_argument);
}

TEST(DateWords, MonthsAndWeekdaysAreReadAsValues) {
  EXPECT_EQ(date_word("april"), (DateWord{DateKind::Month, 4}));
  EXPECT_EQ(date_word("sept"), (DateWord{DateKind::Month, 9}));
  EXPECT_EQ(date_word("thurs"), (DateWord{DateKind::Weekday, 4}));
  EXPECT_EQ(date_word("sunday"), (DateWord{DateKind::Weekday, 7}));
  EXPECT_EQ(date_word("day"), std::nullopt);
  EXPECT_EQ(date_name({DateKind::Month, 9}), "september");
  EXPECT_EQ(date_forms({DateKind::Month, 9}), (std::vector<std::string_view>{"september", "sep", "sept"}));
  EXPECT_EQ(date_forms({DateKind::Weekday, 3}), (std::vector<std::string_view>{"wednesday", "wed", "weds"}));

  const DateWord april{DateKind::Month, 4};
  const DateWord may{DateKind::Month, 5};
  const DateWord march{DateKind::Month, 3};
  const DateWord sunday{DateKind::Weekday, 7};
  const DateWord saturday{DateKind::Weekday, 6};
  struct Case {
    std::string text;
    std::vector<DateWord> said;
  };
  const std::vector<Case> cases{
      {"The deposit is due on the first of April.", {april}},
      {"due on the 1st of Apr. and paid on Sunday", {april, sunday}},
      {"the first day", {}},
      // Names that are other words too: only in a date's company.
      {"Is the workshop on the seventh or the eighth of May?", {may}},
      {"is the workshop on the eighth of may", {may}},
      {"May 5th, in may, until March", {may, may, march}},
      {"We may march on. May I ask? The sun is out.", {}},
      {"We open on Sat and close on sat 3", {saturday, saturday}},
  };
  for (const auto& c : cases) EXPECT_EQ(date_words_said(c.text), c.said) << c.text;
}

}  // namespace
}  // namespace ql::wording
