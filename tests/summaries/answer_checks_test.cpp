#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gguf_model_writer.hpp"
#include "llm/prompts.hpp"
#include "summaries/answer_checks.hpp"
#include "summaries/auto_summary.hpp"
#include "summaries/checked_summary_model.hpp"
#include "summaries/on_demand.hpp"
#include "summaries/summary_sections.hpp"
#include "support/budget_meeting.hpp"
#include "summaries_fixture.hpp"

namespace ql::summaries::test {
namespace {

// A planning meeting as the speech engine writes it down: one sentence a
// line, one of them long.
const std::string kPlanningMeeting =
    "Good morning everyone, thank you for joining the Orion planning meeting.\n"
    "Priya Sharma will lead the project from our office in Berlin.\n"
    "The budget for the first quarter is 42 thousand euros.\n"
    "We expect the team to grow by 15 percent before the summer.\n"
    "Marcus Weber asked whether the servers can handle 300 users at once.\n"
    "The answer is yes, but only after we upgrade the database.\n"
    "The design review will take place on Thursday afternoon.\n"
    "Please send your comments to Elena before Friday.\n"
    "Before we close, I want to remind everyone that the Orion launch depends on three things: a stable database, "
    "a clear marketing message, and a support team that is ready to answer every question our customers send us "
    "during the first busy weeks after the release.\n"
    "Tom will book the conference room in Berlin.\n"
    "Priya will write the summary and share it with the whole team.";

// The prompts of the automatic quick and detailed summaries, over no
// text, as their roads ask them.
std::vector<std::string> summary_prompts() {
  return {llm::summary_prompt("", std::string("bullets")), llm::summary_prompt("", std::nullopt),
          llm::summary_prompt("", std::string("detailed")), synthesis_prompt({})};
}

// Answers of SmolLM2 135M and 360M to the summary prompts over meetings,
// with the summaries they are told apart from: the instruction written
// back, the one sentence said until the token limit, the transcript's
// beginning copied out are no summary; a summary that quotes or picks the
// meeting's sentences, offers the prompt's own answer for a thin meeting,
// or heads its parts with the words it was asked for is one.
// The reason of a fault, none for a summary.
std::optional<std::string_view> reason(const std::optional<AnswerFault>& fault) {
  if (!fault) return std::nullopt;
  return fault->reason;
}

TEST(SummaryChecks, TheSmallModelsNonSummariesAreRefusedAndSummariesKept) {
  const SummaryChecks checks(summary_prompts(), kPlanningMeeting);
  struct Case {
    std::string answer;
    std::optional<std::string_view> fault;
  };
  const std::string_view echo = kEchoFault;
  const std::string_view loop = kLoopFault;
  const std::string_view copy = kCopyFault;
  const std::string copied_section =
      "# Detailed Summary\n\nGood morning everyone, thank you for joining the Orion planning meeting. Priya Sharma "
      "will lead the project from our office in Berlin. The budget for the first quarter is 42 thousand euros. We "
      "expect the team to grow by 15 percent before the summer.";
  const Case cases[] = {
      // 360M, the quick summary of a 10-minute meeting.
      {"Summarize the key points in 3-5 concise bullet points.", echo},
      {"**Summarize the key points in 3-5 concise bullet points.**\n\n", echo},
      {"You are a helpful assistant that summarizes meeting transcripts.", echo},
      // 135M, to its token limit.
      {"1. Thomas: Let's summarize the key points of the meeting.\n2. Margaret: Let's summarize the key points of "
       "the meeting.\n3. Thomas: Let's summarize the key points of the meeting.\n4. Margaret: Let's summarize the key",
       loop},
      {"- The team met to discuss the Orion project and its launch.\n- The team met to discuss the Orion project and "
       "its budget.\n- The team met to discuss the Orion project and its servers.",
       loop},
      {"Here are 3-5 concise bullet points summarizing the key points in the 2020 Orion Planning Meeting:\n\n1. "
       "Pre-Acharmor: 42,000 euro budget\n2. Launch: 15 percent growth by Q1 2021\n3. Budget for first quarter: "
       "42,000 euro\n4. Budget for second quarter: 13-200 units\n5. Budget for third quarter: 300 units\n6. Budget "
       "for fourth quarter: 300 units\n7. Budget for fifth quarter: 300 units\n8. Budget for sixth quarter: 300 "
       "units\n9. Budget for seventh quarter: 300 units\n10. Budget for twenty-first quarter: 300 units",
       echo},
      // 360M, the detailed summary: the transcript's first section.
      {copied_section, copy},
      {"- Good morning everyone, thank you for joining the Orion planning meeting.\n- Priya Sharma will lead the "
       "project from our office in Berlin.\n- The budget for the first quarter is 42 thousand euros.",
       copy},
      // Summaries.
      {"- Priya Sharma leads the Orion project from Berlin.\n- The first-quarter budget is 42 thousand euros.\n- The "
       "database must be upgraded before the servers take 300 users.\n- Comments go to Elena before Friday.",
       std::nullopt},
      {"- Priya Sharma will lead the project from our office in Berlin.\n- The design review will take place on "
       "Thursday afternoon.\n- Tom will book the conference room in Berlin.",
       std::nullopt},
      {"- The launch depends on a stable database, a clear marketing message, and a support team that is ready to "
       "answer every question our customers send us.\n- Priya leads from Berlin.\n- The budget is 42 thousand euros "
       "for the first quarter, and the team grows by 15 percent.\n- The design review is on Thursday and Tom books "
       "the room in Berlin.",
       std::nullopt},
      {"Not enough content to summarize.", std::nullopt},
      {"## Key decisions, action items, and important quotes:\n- The database is upgraded before the launch.\n- Priya "
       "writes the summary.\n\n## Action items\n- Priya will write the summary and share it with the team.\n- Tom "
       "books the room.",
       std::nullopt},
      {"The team will summarize the key points for the client on Friday.", std::nullopt},
      {"Orion: Priya leads from Berlin; budget 42k euros; review Thursday.", std::nullopt},
      {"- The design review is on Thursday afternoon.\n- The comments are due with Elena on Friday.\n- The "
       "database is upgraded before the launch.\n- The budget is 42 thousand euros for the first quarter.",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(checks.fault(c.answer)), c.fault) << c.answer;

  // Where a copy is no fault (a template, action items) the rest still holds.
  const SummaryChecks no_copies(summary_prompts(), kPlanningMeeting, Copies::Allowed);
  EXPECT_EQ(reason(no_copies.fault(copied_section)), std::nullopt);
  EXPECT_EQ(reason(no_copies.fault(cases[0].answer)), echo);
  // The action items' prompt offers its own answer unquoted too.
  const SummaryChecks items(std::vector<std::string>{llm::action_items_prompt("")}, "");
  EXPECT_EQ(reason(items.fault("No action items found in this transcript.")), std::nullopt);
  EXPECT_EQ(reason(items.fault("Extract all action items and tasks from this transcript.")), echo);
}

// A real meeting says its short lines again and again; a summary that
// quotes them as often as they were said is no loop, one that says a
// sentence more often than the meeting did is.
TEST(SummaryChecks, WhatTheMeetingRepeatsIsNoLoop) {
  std::string meeting;
  for (int i = 0; i < 4; ++i)
    meeting += "[Speaker 1] I agree with that, let us move on to the next point.\n"
               "[Speaker 2] Thank you very much for the update, Maria.\n"
               "[Speaker 1] The budget for the launch is still open.\n";
  meeting += "[Speaker 2] Tom will send the revised budget on Thursday.\n";
  const SummaryChecks checks(summary_prompts(), meeting);
  struct Case {
    std::string answer;
    std::optional<std::string_view> fault;
  };
  const Case cases[] = {
      {"- Speaker 1 said: I agree with that, let us move on to the next point.\n- Maria was thanked for the "
       "update.\n- Speaker 1 again: I agree with that, let us move on to the next point.\n- Tom will send the "
       "revised budget on Thursday.",
       std::nullopt},
      // Bullets that open alike, each on its own matter.
      {"- The team discussed the need for a revised budget before the launch.\n- The team discussed the need for "
       "Tom to send it on Thursday.\n- The team discussed the need for moving on quickly.",
       std::nullopt},
      // Said more often than the meeting says it.
      {"- Tom will send the revised budget on Thursday.\n- Tom will send the revised budget on Thursday.\n- Tom "
       "will send the revised budget on Thursday.\n- The budget for the launch is still open.\n- Maria gave an "
       "update.\n- The speakers agreed to move on.",
       kLoopFault},
      {"- The team agreed on the budget.\n- The team agreed on the launch.\n- The team agreed on the update.",
       kLoopFault},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(checks.fault(c.answer)), c.fault) << c.answer;
  const auto loop = checks.fault(cases[2].answer);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->evidence, "- Tom will send the revised budget on Thursday.");
}

// The prompt's instruction as a heading over the meeting's lines copied
// one by one, as SmolLM2 answered a short meeting: neither is a summary. A
// heading that names what was asked for, and a few picked lines, are.
TEST(SummaryChecks, AnInstructionHeadingAndTheMeetingListedOutAreRefused) {
  const auto& meeting = kPlanningMeeting;
  const SummaryChecks checks(summary_prompts(), meeting);
  const auto echo = checks.fault(
      "Summarize the key points in 3-5 concise bullet points:\n\n- Priya leads the project.\n- Tom books the room.");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->reason, kEchoFault);
  EXPECT_EQ(echo->evidence, "Summarize the key points in 3-5 concise bullet points:");

  // Every line of the meeting but its long one, out of order, one a bullet.
  std::string listed;
  for (const char* line : {"Tom will book the conference room in Berlin.", "The budget for the first quarter is 42 "
                           "thousand euros.", "Priya Sharma will lead the project from our office in Berlin.",
                           "The design review will take place on Thursday afternoon.",
                           "Please send your comments to Elena before Friday.",
                           "The answer is yes, but only after we upgrade the database.",
                           "We expect the team to grow by 15 percent before the summer."})
    listed += std::string("- ") + line + "\n";
  EXPECT_EQ(reason(checks.fault(listed)), kCopyFault) << listed;
  EXPECT_EQ(reason(checks.fault("## Key points, decisions and action items:\n- Priya Sharma will lead the project "
                                "from our office in Berlin.\n- Tom will book the conference room in Berlin.")),
            std::nullopt);
}

// A summary's numbers, amounts and dates are the meeting's, compared by
// value: another way of writing one is the same fact, another fact is
// refused and named.
TEST(SummaryChecks, NumbersAndDatesAreTheMeetingsByValue) {
  const std::string meeting =
      "Priya said the budget is twelve thousand euros for the first quarter.\n"
      "The review is at three o'clock on Thursday, and we may move it.\n"
      "Support answered 1,200 questions and the team grew by 15 percent.\n"
      "We launch on the fifth of March.";
  const SummaryChecks checks(summary_prompts(), meeting);
  struct Case {
    std::string answer;
    std::optional<std::string_view> fault;
    std::string evidence;
  };
  const Case cases[] = {
      {"- The budget is 12,000 euros for Q1.\n- The review is at 3 pm on Thursday.\n- Support answered 1.2k "
       "questions; the team grew 15%.\n- Launch: March 5th.",
       std::nullopt, ""},
      {"- Three decisions were made.\n- The second point: the review may move.\n1. Budget: \u20ac12k\n2. Growth: "
       "fifteen percent",
       std::nullopt, ""},
      // A long list's numbers, as SmolLM2 wrote one.
      {"10. Tom books the room.\n11. [Speaker 2] The review is on Thursday.\n12. Support answered 1,200.",
       std::nullopt, ""},
      {"- Not enough content to summarize.", std::nullopt, ""},
      {"- The budget is $20,000.\n- The review is on Thursday.", kUnsaidNumberFault,
       "20000 USD in \"- The budget is $20,000.\""},
      {"- Support answered 1000-200 questions.", kUnsaidNumberFault,
       "1000 question in \"- Support answered 1000-200 questions.\""},
      {"- The launch is on January 5.", kUnsaidDateFault, "january in \"- The launch is on January 5.\""},
      {"- The review moves to Monday.", kUnsaidDateFault, "monday in \"- The review moves to Monday.\""},
      {"- The launch moves to June.", kUnsaidDateFault, "june in \"- The launch moves to June.\""},
      {"- The meeting was held on 2024-01-15.", kUnsaidNumberFault,
       "2024 in \"- The meeting was held on 2024-01-15.\""},
  };
  for (const auto& c : cases) {
    const auto fault = checks.fault(c.answer);
    EXPECT_EQ(reason(fault), c.fault) << c.answer;
    if (fault && c.fault) EXPECT_EQ(fault->evidence, c.evidence);
  }
  // "May" is the month where a writer means it; the meeting's "may" above
  // is read as the month too, lest a fair summary be refused for a word.
  const SummaryChecks no_may(summary_prompts(), "The review is at three o'clock on Thursday.");
  EXPECT_EQ(reason(no_may.fault("- The review is in May.")), kUnsaidDateFault);
  EXPECT_EQ(reason(no_may.fault("- May 5 is the review.")), kUnsaidDateFault);
  EXPECT_EQ(reason(no_may.fault("- The review may move from Thursday.")), std::nullopt);
  // Without a meeting to compare with, no fact is refused.
  EXPECT_EQ(SummaryChecks(summary_prompts(), "").fault(cases[3].answer), std::nullopt);
}

// A meeting as the live transcript writes it, with its speakers' labels,
// its greetings and its own lines said again and again ("I agree").
const std::string kLabelledMeeting = ql::test::budget_meeting_turns(30);

// An order about the answer, in words the prompt never used, holds no
// word of the meeting: it is refused however it is worded. A summary that
// names the meeting's matter, in few words or in the prompt's own, stays.
TEST(SummaryChecks, AnInstructionAboutSummariesInWordsOfItsOwnSaysNothingOfTheMeeting) {
  struct Case {
    std::string answer;
    std::optional<std::string_view> fault;
  };
  const std::string_view nothing = kNothingOfTheMeetingFault;
  const Case cases[] = {
      {"Write a brief overview of the discussion, focusing on decisions and next steps.", nothing},
      {"Please provide the key points in bullet form.", nothing},
      {"Give a short recap of what was said, highlighting the main outcomes.", nothing},
      {"I will now summarize the transcript for you in a few bullet points.", nothing},
      {"Here is a concise summary of the meeting:\n\n- The speakers discussed several topics.\n- Decisions were "
       "made.\n- Next steps were set out.",
       nothing},
      {"Here are the key points of the meeting: 1. [Speaker 1] Good morning. 2. [Speaker 2] Good morning. 3. "
       "[Speaker 3] Good morning. I've tried to provide a concise summary of the meeting.",
       nothing},
      // SmolLM2 1.7B: a heading alone, a rule of its own.
      {"Summary:", nothing},
      {"\nThe summary should contain less than 150 words.\n", nothing},
      // SmolLM2 360M, asked for bullet points: a quiz of the meeting.
      {"1. Who found the three bugs in the export tool this week?\n2. When did the bugs get fixed?\n3. What are the "
       "next releases scheduled?\n4. Who is responsible for the bugs?",
       kQuestionsFault},
      // SmolLM2 135M: a line of numbers alone.
      {"2012-08-20 12:15:16.2379007 4000 22.000 22.000 22.000 22.000 22.000 22.000", kUnsaidNumberFault},
      // Summaries.
      {"Not enough content to summarize.", std::nullopt},
      {"- Priya leads the launch.", std::nullopt},
      {"- Can we move the review to Friday? No: Thursday works better for the whole team.\n- Open question: who "
       "checks the outside company's security testing?\n- Tom books the room in Berlin.",
       std::nullopt},
      {"Key points: the Orion budget is twelve thousand euros and the review stays on Thursday.", std::nullopt},
      {"- The budget, the launch and the design review were the main topics.", std::nullopt},
      {"Summary of the discussion: Tom books the room, Elena sends her comments.", std::nullopt},
      // SmolLM2 1.7B, the quick and the detailed summary.
      {"1. Budget for launch: twelve thousand euros.\n2. Priya leads launch from Berlin.\n3. Design review on "
       "Thursday afternoon.\n4. Support answered twelve hundred questions.\n5. Signed contracts with seven new "
       "partners.\n6. Conference room booking in Berlin.\n7. Price of basic plan stays at twelve euros.\n8. "
       "Marketing campaign starts in the second week of June.\n9. Elena will send comments before Friday.\n10. "
       "Security testing will be done by an outside company.",
       std::nullopt},
      {" summary:\nThe meeting discussed the Orion budget, where Speaker 1 stated the budget for the launch is "
       "12,000 euros and the launch will be led by Priya from the office in Berlin. Speaker 2 agreed, and Speaker 3 "
       "also agreed. The design review is scheduled for Thursday afternoon, but Speaker 2 suggested moving it to "
       "Friday. Support answered 1,200 questions last month and signed contracts with seven new partners. Tom will "
       "book a conference room in Berlin, and the price of the basic plan remains at 12 euros. The marketing "
       "campaign starts in the second week of June, and Elena will send comments before then. Security testing "
       "will be done by an outside company.",
       std::nullopt},
  };
  const SummaryChecks checks(summary_prompts(), kLabelledMeeting);
  for (const auto& c : cases) EXPECT_EQ(reason(checks.fault(c.answer)), c.fault) << c.answer;
  // A script that parts no words with spaces: a piece of the meeting's
  // words names it.
  const SummaryChecks japanese(
      summary_prompts(), "[Speaker 1] \u4eca\u65e5\u306f\u4e88\u7b97\u306e\u8a71\u3067\u3059\u3002\n"
                         "[Speaker 2] \u4e88\u7b97\u306f\u56db\u4e07\u30e6\u30fc\u30ed\u3067\u3059\u3002\n"
                         "[Speaker 1] \u30ec\u30d3\u30e5\u30fc\u306f\u6728\u66dc\u65e5\u3067\u3059\u3002");
  EXPECT_EQ(reason(japanese.fault("- \u4e88\u7b97\u306f\u56db\u4e07\u30e6\u30fc\u30ed\u3002\n- "
                                  "\u30ec\u30d3\u30e5\u30fc\u306f\u6728\u66dc\u65e5\u3002")),
            std::nullopt);
  EXPECT_EQ(reason(japanese.fault("Please provide the key points in bullet form.")), nothing);
  // A meeting of greetings alone leaves a summary nothing to be judged by.
  const SummaryChecks greetings(summary_prompts(), "[Speaker 1] Good morning.\n[Speaker 2] Hello, good morning.");
  EXPECT_EQ(reason(greetings.fault("The speakers greeted each other and said nothing else.")), std::nullopt);
}

// SmolLM2 135M's quick summaries that were the transcript nearly word for
// word, under a heading, or its greeting lines under their labels as
// points: no summary. A summary that quotes the meeting, or picks a few
// of its lines, is one, in a meeting whose own lines repeat.
TEST(SummaryChecks, TheTranscriptWithAWordChangedOrItsLabelledLinesAreACopy) {
  struct Case {
    std::string answer;
    std::optional<std::string_view> fault;
  };
  const std::string_view copy = kCopyFault;
  const Case cases[] = {
      {"Transcript:\nGood morning everyone, thank you for joining the Orion planning meeting. Good morning. Good "
       "morning, thank you. The budget for the launch is twelve thousand euros. I agree. I agree with this. Priya "
       "will lead the launch from the office in Berlin. Thank you, Priya. Thank you. The design review is on "
       "Thursday afternoon. I agree. Can we move the meeting to Friday?",
       copy},
      {"Summary:\n[Speaker 1] Good morning all, thank you for joining the Orion budget meeting.\n[Speaker 2] Good "
       "morning.\n[Speaker 3] Good morning, thanks.\n[Speaker 1] The budget for launch is twelve thousand "
       "euros.\n[Speaker 2] I agree.\n[Speaker 3] I agree with it.\n[Speaker 1] Priya will lead the launch from "
       "our offices in Berlin.",
       copy},
      {"Here are the key points of the Orion budget meeting:\n1. [Speaker 1] Good morning everyone, thank you for "
       "joining the Orion budget meeting.\n2. [Speaker 2] Good morning.\n3. [Speaker 3] Good morning, thank "
       "you.\nI've tried to provide a concise summary of the meeting.",
       copy},
      // Summaries.
      {"- The Orion launch budget is twelve thousand euros, and everyone agreed.\n- Priya will lead the launch "
       "from Berlin.\n- The design review stays on Thursday: \"Thursday works better for the whole team.\"\n- Tom "
       "books the conference room; Elena sends comments before Friday.\n- Support answered twelve hundred "
       "questions, and seven new partners signed.",
       std::nullopt},
      {"- Tom will book the conference room in Berlin.\n- Priya will lead the launch from our office in "
       "Berlin.\n- The marketing campaign starts in the second week of June.\n- Security testing will be done by "
       "an outside company.",
       std::nullopt},
      {"- Everyone said \"I agree\" to the budget of twelve thousand euros.\n- \"I agree with that\": the speakers "
       "backed outside security testing.\n- The review stays on Thursday.",
       std::nullopt},
      // SmolLM2 360M: the meeting's lines picked in its order, a word
      // changed in some, its greetings and agreements left out.
      {"Summary:\n\n* The budget for the launch is twelve thousand euros.\n* Priya will lead the launch from her "
       "office in Berlin.\n* The design review is scheduled for Thursday afternoon.\n* Seven new partners have "
       "signed contracts with the company.\n* Tom will book the conference room in Berlin.\n* The price of the "
       "basic plan remains at twelve euros.\n* The marketing campaign starts in the second week of June.\n* Elena "
       "will send the comments before Friday.\n* Security testing will be done by an outside company.",
       std::nullopt},
      // SmolLM2 1.7B: four lines nearly as they were, one after another,
      // then lines picked.
      {"Summarized meeting points:\n1. Priya will lead the launch from our office in Berlin.\n2. The design review "
       "is on Thursday afternoon, and Speaker 2 asked: can we move the review to Friday?\n3. No, Thursday works "
       "better for the whole team.\n4. Support answered twelve hundred questions last month.\n5. Elena will send "
       "the comments before Friday.\n6. Security testing will be done by an outside company, and Tom books the "
       "conference room in Berlin.",
       std::nullopt},
      {"- [Speaker 2] asked to move the review to Friday; it stays on Thursday.\n- [Speaker 1] said Priya leads "
       "the launch from Berlin.\n- [Speaker 3] reported twelve hundred support questions.",
       std::nullopt},
  };
  const SummaryChecks checks(summary_prompts(), kLabelledMeeting);
  for (const auto& c : cases) EXPECT_EQ(reason(checks.fault(c.answer)), c.fault) << c.answer;
  const auto labelled = checks.fault(cases[2].answer);
  ASSERT_TRUE(labelled);
  EXPECT_EQ(labelled->evidence, "[Speaker 1] Good morning everyone, thank you for joining the Orion budget meeting.");
}

// The meeting's greetings and thanks as points, as SmolLM2 360M wrote them
// of a spoken meeting, are no summary; one greeting above the points, or a
// thanks that names someone, is a summary's.
TEST(SummaryChecks, GreetingsAndThanksAsPointsAreNoSummary) {
  const std::string_view greetings = kGreetingsFault;
  const struct {
    std::string answer;
    std::optional<std::string_view> fault;
  } cases[] = {
      {"Summary:\n\n- Good morning everyone!\n- Priya will lead the launch from Berlin.\n- The budget for the "
       "launch is twelve thousand euros.\n- Thank you all, and have a good week.",
       greetings},
      {"* Good morning everyone\n* Thanks and good week\n* Tom will book the conference room in Berlin.", greetings},
      {"- Good morning.\n- The budget for the launch is twelve thousand euros.", greetings},
      {"- Good morning everyone\n- The budget for the launch is twelve thousand euros.\n- Priya leads the launch "
       "from Berlin.\n- Tom books the conference room.",
       std::nullopt},
      {"- The budget for the launch is twelve thousand euros.\n- Priya leads the launch from Berlin; thanks, "
       "Priya.\n- Tom will book the conference room.",
       std::nullopt},
  };
  const SummaryChecks checks(summary_prompts(), kLabelledMeeting);
  for (const auto& c : cases) EXPECT_EQ(reason(checks.fault(c.answer)), c.fault) << c.answer;
}

// SmolLM2 360M on the budget meeting: points said twice over, some with
// the same ending put on other subjects, and a lead-in that is the
// prompt's rule.
TEST(SummaryChecks, PointsSaidTwiceAndTheRuleAsALeadInAreNoSummary) {
  const std::string loop =
      "Summary:\n\n- The budget for the launch is twelve thousand euros.\n- Priya will lead the launch from her "
      "office in Berlin.\n- The design review is scheduled for Thursday afternoon.\n- The design review will be "
      "scheduled for Friday.\n- Support answered twelve hundred questions last month.\n- The design review will "
      "be scheduled for Friday.\n- The marketing campaign starts in the second week of June.\n- The price of the "
      "basic plan stays at twelve euros.\n- The marketing campaign will be scheduled for Friday.\n- The marketing "
      "campaign will be scheduled for Friday.\n- The security testing will be done by an outside company.\n- The "
      "security testing will be done by an outside company.\n- Elena will send the comments before Friday.";
  const std::string rule =
      "Here are the key points summarized in 3-5 concise bullet points:\n\n* The budget for the launch is twelve "
      "thousand euros.\n* Priya will lead the launch from her office in Berlin.\n* Seven new partners signed "
      "contracts.\n* The marketing campaign starts in the second week of June.";
  const SummaryChecks checks(summary_prompts(), kLabelledMeeting);
  EXPECT_EQ(reason(checks.fault(loop)), std::optional<std::string_view>(kLoopFault));
  EXPECT_EQ(reason(checks.fault(rule)), std::optional<std::string_view>(kEchoFault));
}

// SmolLM2 360M looped with a count going up; bullets that share their
// words but name other people and things are a fair list.
TEST(SummaryChecks, ALoopThatCountsIsRefusedSimilarBulletsAreKept) {
  const std::string meeting =
      "[Speaker 1] Alice, can you send the report by Monday?\n"
      "[Speaker 2] Yes, I will send the report.\n"
      "[Speaker 1] Bob will send the invoice to the client.\n"
      "[Speaker 3] And Carol will send the slides after lunch.\n"
      "[Speaker 1] We found three bugs in the export this week.\n"
      "[Speaker 2] All three are fixed now.\n"
      "[Speaker 3] I agree.\n"
      "[Speaker 1] I agree.";
  struct Case {
    std::string answer;
    std::optional<std::string_view> fault;
  };
  const Case cases[] = {
      {"- We found one bug.\n- We found two bugs.\n- We found three bugs.", kLoopFault},
      {"The export had bugs. We found one bug. We found two bugs. We found three bugs. We found four bugs.",
       kLoopFault},
      // SmolLM2 135M ran on naming people after a summary.
      {"Summary:\n\nAlice sends the report, Bob the invoice, Carol the slides.\n\nThis transcript was edited "
       "by:\n\nAisha\n\nRavi\n\nAshley\n\nAshley\n\nAshley\n\nAshley\n\nAshley",
       kLoopFault},
      {"- Alice will send the report.\n- Bob will send the invoice.\n- Carol will send the slides.", std::nullopt},
      {"- The export's three bugs are fixed.\n- I agree.\n- I agree.\n- Alice sends the report.", std::nullopt},
      {"- Alice will send the report by Monday.\n- Bob will send the invoice to the client.\n- Carol will send the "
       "slides after lunch.\n- The three bugs found in the export are fixed.",
       std::nullopt},
  };
  const SummaryChecks checks(summary_prompts(), meeting);
  for (const auto& c : cases) EXPECT_EQ(reason(checks.fault(c.answer)), c.fault) << c.answer;
}

TEST(SummaryChecks, PromptSentencesLeaveOutTheirMarkersQuotesAndConditions) {
  const auto sentences = prompt_sentences(llm::summary_prompt("", std::string("bullets")));
  const auto has = [&](std::string_view text) {
    return std::find(sentences.begin(), sentences.end(), wording::comparison_words(text)) != sentences.end();
  };
  EXPECT_TRUE(has("Summarize the key points in 3-5 concise bullet points."));
  EXPECT_TRUE(has("Only summarize what is EXPLICITLY stated in the transcript."));
  EXPECT_TRUE(has("CRITICAL"));
  EXPECT_FALSE(has("Not enough content to summarize."));
  EXPECT_FALSE(has("If the transcript lacks substantive content, say"));
  for (const auto& s : sentences)
    for (const auto& w : s) EXPECT_EQ(w.find_first_of("<|>"), std::string::npos) << w;
  EXPECT_EQ(offered_answers(llm::summary_prompt("", std::nullopt)),
            (std::vector<Words>{wording::comparison_words("Not enough content to summarize.")}));
  EXPECT_EQ(wording::comparison_words("Let\u2019s meet at 10:30 \u2014 3-5 \u201cbullet\u201d points\u2026"),
            (Words{"let's", "meet", "at", "10", "30", "3", "5", "bullet", "points"}));
}

// ---- through the summaries' own doors, on the local engine ----

class LocalEngineSummaryTest : public SummariesTest {
 protected:
  LocalEngineSummaryTest() {
    const auto file = home.app_data() / "models" / "llm" / "model.gguf";
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(tools::write_llama_model(file, tools::LlamaModelSpec{}));
    setting("summarization_backend", "llama_run");
    setting("llm_enabled", true);
  }
  static constexpr std::string_view kInstruction = "Summarize the key points in 3-5 concise bullet points.";
  static constexpr std::string_view kSummary = "- Priya leads the Orion project from Berlin.\n- Budget: 42k euros.";
};

// No answer of three is a summary: nothing is written over the summary the
// recording had, and the failure says what happened and what to try.
TEST_F(LocalEngineSummaryTest, NoSummaryInThreeAnswersKeepsTheEarlierOneAndSaysWhy) {
  add_recording("rec");
  const auto file = folder_of("rec") / "summary_quick.md";
  write_bytes(file, "# Quick Summary\n\nthe earlier summary");
  model.answer(std::string(kInstruction));
  model.answer(std::string(kInstruction));
  model.answer("Summarize the key points. Summarize the key points. Summarize the key points.");
  auto failed = run(auto_summarize_recording_after_stop(record(), model, "quick", kPlanningMeeting, "rec"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, kLocalModelCouldNotSummarize);
  EXPECT_EQ(model.requests().size(), kSummaryTries);
  EXPECT_EQ(read_bytes(file), "# Quick Summary\n\nthe earlier summary");
  EXPECT_EQ(seen.count("summary-generation-finished"), 0u);
  EXPECT_EQ(logs.lines_with("refused: it repeats the prompt's instructions").size(), 3u);

  // A summary at the second asking is the one saved.
  model.answer(std::string(kInstruction));
  model.answer(std::string(kSummary));
  ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), model, "quick", kPlanningMeeting, "rec")));
  EXPECT_EQ(read_bytes(file), "# Quick Summary\n\n" + std::string(kSummary));
  EXPECT_EQ(model.requests().size(), kSummaryTries + 2);
}

// An instruction about summaries in words of its own, three times: the
// summary fails as any answer that is none does, and the log says why.
TEST_F(LocalEngineSummaryTest, AnOrderAboutTheSummaryInOtherWordsIsNoSummary) {
  add_recording("rec");
  model.answer("Write a brief overview of the discussion, focusing on decisions and next steps.");
  model.answer("Please provide the key points in bullet form.");
  model.answer("Give a short recap of what was said, highlighting the main outcomes.");
  auto failed = run(auto_summarize_recording_after_stop(record(), model, "quick", kLabelledMeeting, "rec"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, kLocalModelCouldNotSummarize);
  EXPECT_EQ(logs.lines_with("refused: it says nothing of the meeting").size(), 3u);
  EXPECT_FALSE(fs::exists(folder_of("rec") / "summary_quick.md"));
}

// The same checks on the summaries the page asks for and saves itself:
// the detailed one that copies the transcript, and the quick one.
TEST_F(LocalEngineSummaryTest, OnDemandSummariesAreAskedAgainAndFailInTheUsersWords) {
  add_recording("rec", kPlanningMeeting);
  const std::string copied = "# Detailed Summary\n\n" + kPlanningMeeting.substr(0, 400);
  for (int i = 0; i < 3; ++i) model.answer(copied);
  auto detailed = run(progressive_summarize(record(), model, "rec"));
  ASSERT_FALSE(detailed);
  EXPECT_EQ(detailed.error().message, kLocalModelCouldNotSummarize);
  EXPECT_EQ(logs.lines_with("refused: it copies the transcript").size(), 3u);

  model.answer(std::string(kInstruction));
  model.answer(std::string(kSummary));
  EXPECT_EQ(run(summarize_transcript(record(), model, "rec", std::string("bullets"))).value(), kSummary);
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_TRUE(requests[3].streamed);
  EXPECT_EQ(requests[3].prompt, requests[4].prompt);
}

}  // namespace
}  // namespace ql::summaries::test
