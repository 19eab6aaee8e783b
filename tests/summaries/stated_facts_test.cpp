// A summary's facts against the meeting's, by value: times, durations,
// counts, amounts and dates written otherwise are the meeting's; any of
// them changed, however small, is refused and named.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "llm/prompts.hpp"
#include "summaries/answer_checks.hpp"
#include "summaries/auto_summary.hpp"
#include "summaries/stated_facts.hpp"
#include "summaries/summary_sections.hpp"
#include "summaries_fixture.hpp"
#include "support/temp_dir.hpp"

namespace ql::summaries::test {
namespace {

std::vector<std::string> fact_check_prompts() {
  return {llm::summary_prompt("", std::string("bullets")), llm::summary_prompt("", std::nullopt),
          llm::summary_prompt("", std::string("detailed")), synthesis_prompt({})};
}

// A meeting that says its times, lengths and counts in words, with its
// speakers' labels, as the speech engine writes one down.
const std::string kMeetingOfTimes =
    "[Speaker 1] Good morning. The review starts at three pm on Thursday.\n"
    "[Speaker 2] Half an hour should do for the demo.\n"
    "[Speaker 1] Coffee break is at half past two.\n"
    "[Speaker 2] We found two issues in the parser and three bugs in the importer, all fixed.\n"
    "[Speaker 1] A dozen people signed up for the workshop in March.\n"
    "[Speaker 2] The budget is twelve thousand euros, and hosting costs eighty-four thousand five hundred euros.\n"
    "[Speaker 1] The Orion launch is planned by December, and sign-ups grew 15 percent.\n"
    "[Speaker 2] The invoice is unpaid since the ninth of February.\n"
    "[Speaker 1] The planning meeting takes an hour and a half, at noon on Friday.";

struct FactCase {
  std::string answer;
  // The fact named, none for a summary kept.
  std::optional<std::string> unsaid;
};

void expect_stated(const SummaryChecks& checks, const std::vector<FactCase>& cases) {
  for (const auto& c : cases) {
    const auto fault = checks.fault(c.answer);
    if (!c.unsaid) {
      EXPECT_EQ(fault, std::nullopt) << c.answer << "\n" << (fault ? fault->evidence : "");
      continue;
    }
    ASSERT_TRUE(fault.has_value()) << c.answer;
    EXPECT_TRUE(fault->reason == kUnsaidNumberFault || fault->reason == kUnsaidDateFault) << fault->reason;
    EXPECT_TRUE(fault->evidence.starts_with(*c.unsaid + " in \"")) << c.answer << "\n" << fault->evidence;
  }
}

// The fair summaries SmolLM2-1.7B wrote of such a meeting, refused before
// for a number "the meeting did not say", beside the faults the small
// models wrote that were kept for being small.
TEST(StatedFacts, TimesLengthsAndCountsInFiguresAreTheMeetingsAndChangedOnesAreRefused) {
  const SummaryChecks checks(fact_check_prompts(), kMeetingOfTimes);
  expect_stated(checks, {
      // Times in either clock, lengths in another unit, "a dozen" as 12.
      {"- The review starts at 15:00 on Thursday.", std::nullopt},
      {"- The review is at 3 pm.\n- The demo takes 30 minutes.", std::nullopt},
      {"- Coffee break at 2:30.", std::nullopt},
      {"- Coffee break at 14:30.", std::nullopt},
      {"- Coffee break at 2:30 pm.", std::nullopt},
      {"- 12 attendees signed up for the workshop.", std::nullopt},
      {"- The planning meeting takes 90 minutes (1.5 hours), at 12:00 on Friday.", std::nullopt},
      {"- Two issues were found in the parser; three importer bugs were fixed.", std::nullopt},
      {"- Budget: \u20ac12k; hosting costs 84,500 euros.", std::nullopt},
      {"- The launch is planned by December; sign-ups grew 15%.", std::nullopt},
      {"- The invoice has been unpaid since February 9th.", std::nullopt},
      // The summary's own counts: of its list, its points, the speakers.
      {"Three action items:\n- Fix the parser.\n- Book the room.\n- Pay the invoice.", std::nullopt},
      {"- The second point: the budget.\n- Two people spoke.", std::nullopt},

      // A time or a length the meeting never said, however small.
      {"- Coffee break is at two pm.", "14:00"},
      {"- The review starts at 4 pm.", "16:00"},
      {"- The demo takes 45 minutes.", "45 minutes"},
      {"- The planning meeting takes two hours.", "120 minutes"},
      // A count of what the meeting counted, changed.
      {"- The team found five issues in the parser.", "5 issue"},
      {"- Four bugs, two of which were fixed.", "4 bug"},
      {"- 14 people signed up for the workshop.", "14 person"},
      {"- Sign-ups grew 10 percent.", "10 percent"},
      // A date whose month and day the meeting said apart, or of another month.
      {"- The launch date for the Orion is December 15th.", "december 15"},
      {"- The invoice is due by March 9th.", "march 9"},
      // An amount in another currency.
      {"- The budget is $12,000.", "12000 USD"},
      {"- Hosting costs $84,500.", "84500 USD"},
  });
}

// Replies the rule was not written from, of another meeting: fair ones in
// other forms, and values changed in each kind.
TEST(StatedFacts, TheRuleHoldsOnAnotherMeeting) {
  const std::string meeting =
      "Anna: The interviews start at quarter to ten on Monday and each one runs forty-five minutes.\n"
      "Ben: We have a couple of candidates from Lisbon and six from Berlin.\n"
      "Anna: The offer is fifty-two thousand pounds, and the relocation budget is three thousand five hundred "
      "pounds.\n"
      "Ben: The contract starts on the first of June, and the probation is six months.\n"
      "Anna: The server migration finished at twenty past eleven last night; nine of the twelve services moved.\n"
      "Ben: The daily check starts nine fifteen.\n"
      "Anna: We closed four tickets on Monday and three tickets on Tuesday.";
  const SummaryChecks checks(fact_check_prompts(), meeting);
  expect_stated(checks, {
      {"- Interviews begin at 9:45 on Monday, 45 minutes each.", std::nullopt},
      {"- Two candidates from Lisbon, six from Berlin.", std::nullopt},
      {"- Offer: \u00a352,000; relocation: \u00a33.5k.", std::nullopt},
      {"- The contract starts June 1st; probation is half a year.", std::nullopt},
      {"- The migration finished at 11:20 pm; 9 of 12 services moved.", std::nullopt},
      {"The team named three risks:\n- Visas for Lisbon\n- The offer\n- The migration", std::nullopt},
      {"- Anna and Ben will follow up in a week.", std::nullopt},
      {"- The daily check is at 9:15 am.", std::nullopt},
      {"- Seven tickets were closed this week.", std::nullopt},

      {"- Interviews begin at 10:15 on Monday.", "10:15 (am or pm)"},
      {"- The daily check is at 9:50.", "9:50 (am or pm)"},
      {"- Eight tickets were closed this week.", "8 ticket"},
      {"- Each interview runs an hour.", "60 minutes"},
      {"- Three candidates from Lisbon.", "3 candidate"},
      {"- The offer is $52,000.", "52000 USD"},
      {"- The contract starts on June 15th.", "june 15"},
      {"- Probation is three months.", "3 months"},
      {"- Ten of the twelve services moved.", "10 service"},
      {"The team named seven risks:\n- Visas for Lisbon\n- The offer\n- The migration", "7 risk"},
  });
}

// Real SmolLM2-1.7B answers of meetings they were not written from, each
// line as the model wrote it: a time written as the meeting said it, or
// in figures, is the meeting's, and so is the rest of a whole the meeting
// counts a part of ("the last two bugs" of "seven of the nine bugs"); a
// time the model changed ("8:00 AM" for "half past eight", "10:02 PM" for
// "ten to two in the afternoon", "1:00 PM" for "a quarter to nine") is
// refused.
TEST(StatedFacts, TheRuleHoldsOnTheLargerModelsAnswersOfFreshMeetings) {
  const std::string conference =
      "[Speaker 1] Registration opens at half past eight and the keynote starts at nine.\n"
      "[Speaker 2] The keynote should last about forty five minutes.\n"
      "[Speaker 1] We expect around a hundred and twenty guests.\n"
      "[Speaker 3] The venue costs eight thousand five hundred euros for the day.\n"
      "[Speaker 2] Lunch is at a quarter past twelve, and we have an hour for it.\n"
      "[Speaker 1] The closing dinner starts at seven pm.";
  const std::string outage =
      "[Speaker 2] The outage started on Tuesday at ten to two in the afternoon.\n"
      "[Speaker 2] It lasted two and a half hours.\n"
      "[Speaker 3] About four thousand customers could not log in.\n"
      "[Speaker 2] The next review is on Monday at half past ten.";
  const std::string library =
      "[Speaker 2] The library now opens at a quarter to nine instead of nine.\n"
      "[Speaker 1] Saturday hours end at noon.\n"
      "[Speaker 1] Membership grew from eighty to a hundred and ten families.\n"
      "[Speaker 2] The roof repair will take three weeks and starts on the second of May.\n"
      "[Speaker 1] Is the summer fair still on the twenty eighth of June?";
  const std::string launch =
      "[Speaker 2] The new site goes live on the third of April at six in the morning.\n"
      "[Speaker 1] The migration itself should take about forty minutes.\n"
      "[Speaker 2] We fixed seven of the nine bugs we found.\n"
      "[Speaker 1] Can the last two wait until after the launch?\n"
      "[Speaker 2] The hosting bill is now four hundred and fifty dollars a month, up from three hundred.\n"
      "[Speaker 1] Priya will brief the support team at twenty to four on Thursday.\n"
      "[Speaker 1] Good, the next check-in is in a fortnight.";
  expect_stated(SummaryChecks(fact_check_prompts(), launch),
                {
                    // The two bugs left of the nine once seven were fixed.
                    {"- The website launch happens on April 3rd at 6:00 AM.\n- The last two bugs will be fixed after "
                     "the launch.",
                     std::nullopt},
                    {"- The team fixed 7 out of 9 bugs; two bugs can wait.\n- The hosting bill is now $450/month, up "
                     "from $300.\n- Next check-in is in two weeks.",
                     std::nullopt},
                    {"- Priya will brief the support team at 3:40 pm on Thursday.", std::nullopt},
                    {"- Three bugs will be fixed after the launch.", "3 bug"},
                    {"- Priya will brief the support team at 2 PM on Thursday.", "14:00"},
                    {"- Priya will brief the support team at 20:00 on Thursday.", "20:00"},
                });
  const std::string club =
      "[Speaker 2] Training moves to Tuesdays at a quarter past six from the first of September.\n"
      "[Speaker 3] We ordered a dozen footballs and two sets of cones.\n"
      "[Speaker 1] The first match is on Saturday the thirteenth of September at half past ten.\n"
      "[Speaker 2] Should we ask the parents to drive, or book the minibus for sixty pounds?";
  expect_stated(SummaryChecks(fact_check_prompts(), club),
                {
                    {"* Training moves to Tuesdays at a quarter past six starting September 1.\n* We ordered 12 "
                     "footballs and 2 sets of cones.",
                     std::nullopt},
                    {"* First match is on Saturday the 13th at half past ten.\n* Parents can drive or pay \u00a360 "
                     "for a minibus.",
                     std::nullopt},
                    {"* First match is on Saturday the 20th at half past ten.", "day 20"},
                    {"* First match is Saturday the 13th at 10:00.", "10:00 (am or pm)"},
                    {"* We ordered 12 footballs and 2 sets of cones for \u00a3180.", "180 GBP"},
                    {"- Training starts on Tuesdays at 1:45 PM from September 1.", "13:45"},
                });
  expect_stated(SummaryChecks(fact_check_prompts(), conference),
                {
                    {"- Keynote: 9:00 AM, 45 minutes\n- Guests: 120\n- Venue: 8,500\u20ac for the day\n- Lunch: "
                     "12:15 PM\n- Dinner: 7:00 PM",
                     std::nullopt},
                    {"- Registration: 8:00 AM, Keynote: 9:00 AM, 45 minutes", "8:00"},
                });
  expect_stated(SummaryChecks(fact_check_prompts(), outage),
                {
                    {"- It lasted 2.5 hours.\n- About 4,000 customers could not log in.", std::nullopt},
                    {"- The outage started on Tuesday at 1:50 PM.", std::nullopt},
                    {"- The outage started on Tuesday at 10:02 PM and lasted 2.5 hours.", "22:02"},
                    {"- The next review will be held at 10:00 AM on Monday.", "10:00"},
                });
  expect_stated(SummaryChecks(fact_check_prompts(), library),
                {
                    {"* The library now opens at a quarter to nine.\n* Saturday hours end at noon.", std::nullopt},
                    {"- The library now opens at 8:45 am.", std::nullopt},
                    {"- Membership increased from 80 to 110 families.\n- The roof repair is scheduled to start on May "
                     "2nd.\n- The summer fair is on the 28th of June.",
                     std::nullopt},
                    {"- The library now opens at 1:00 PM.", "13:00"},
                    {"- The library now opens at 9:15.", "9:15 (am or pm)"},
                });
}

// ---- through the summary the program saves, on a small model served by
// Ollama (a canned one on loopback) ----

class SummaryFactsTest : public SummariesTest {};

// The 1.7B model's two answers of a meeting of times: a time the meeting
// never said is refused and named in the log; the times, length and count
// it said in figures are the summary saved.
TEST_F(SummaryFactsTest, AFairSummaryInFiguresIsSavedAndAChangedTimeRefused) {
  add_recording("rec", kMeetingOfTimes);
  const auto file = folder_of("rec") / "summary_quick.md";
  ::ql::test::ScopedEnv level;
  level.set("QL_RECORDER_LOG_LEVEL", "debug");
  log::set_debug_logging(false);
  const std::string changed = "- Coffee break is at two pm.\n- The review starts at 3 pm on Thursday.";
  const std::string fair =
      "- The review starts at 15:00 on Thursday.\n- Coffee break at 2:30 pm; the demo takes 30 minutes.\n- 12 "
      "attendees signed up for the workshop.";
  for (const auto& text : {changed, fair})
    ollama.server().enqueue("POST", "/api/generate", FakeOllama::stream({FakeOllama::chunk(text, true)}));

  EXPECT_EQ(answer("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "quick"}}), nullptr);
  EXPECT_EQ(read_bytes(file), "# Quick Summary\n\n" + fair);
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate").size(), 2u);
  EXPECT_EQ(logs.lines_with("refused: it gives a number the meeting did not say").size(), 1u);
  EXPECT_EQ(logs.lines_with("refused for: 14:00 in \"- Coffee break is at two pm.\"").size(), 1u);
}

// A small count changed is asked again, as a large one is.
TEST_F(SummaryFactsTest, ASmallCountChangedIsAskedAgain) {
  add_recording("rec", kMeetingOfTimes);
  const auto file = folder_of("rec") / "summary_quick.md";
  const std::string changed = "- The team found five issues in the parser.";
  const std::string fair = "- The team found two issues in the parser.";
  for (const auto& text : {changed, fair})
    ollama.server().enqueue("POST", "/api/generate", FakeOllama::stream({FakeOllama::chunk(text, true)}));
  EXPECT_EQ(answer("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "quick"}}), nullptr);
  EXPECT_EQ(read_bytes(file), "# Quick Summary\n\n" + fair);
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate").size(), 2u);
}

}  // namespace
}  // namespace ql::summaries::test
