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
TEST(SummaryChecks, TheSmallModelsNonSummariesAreRefusedAndSummariesKept) {
  const SummaryChecks checks(summary_prompts(), kPlanningMeeting);
  struct Case {
    std::string answer;
    std::optional<std::string_view> fault;
  };
  const std::string_view echo = "it repeats the prompt's instructions";
  const std::string_view loop = "its sentences repeat";
  const std::string_view copy = "it copies the transcript";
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
       loop},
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
      {"- The design review is on Thursday afternoon.\n- The next meeting is on Monday morning.\n- The marketing "
       "campaign starts in June.\n- The price of the basic plan stays at 12 euros.",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checks.fault(c.answer), c.fault) << c.answer;

  // Without the transcript (a template, action items) a copy is no fault.
  const SummaryChecks no_copies(summary_prompts(), "");
  EXPECT_EQ(no_copies.fault(copied_section), std::nullopt);
  EXPECT_EQ(no_copies.fault(cases[0].answer), echo);
  // The action items' prompt offers its own answer unquoted too.
  const SummaryChecks items(std::vector<std::string>{llm::action_items_prompt("")}, "");
  EXPECT_EQ(items.fault("No action items found in this transcript."), std::nullopt);
  EXPECT_EQ(items.fault("Extract all action items and tasks from this transcript."), echo);
}

TEST(SummaryChecks, PromptSentencesLeaveOutTheirMarkersQuotesAndConditions) {
  const auto sentences = prompt_sentences(llm::summary_prompt("", std::string("bullets")));
  const auto has = [&](std::string_view text) {
    return std::find(sentences.begin(), sentences.end(), comparison_words(text)) != sentences.end();
  };
  EXPECT_TRUE(has("Summarize the key points in 3-5 concise bullet points."));
  EXPECT_TRUE(has("Only summarize what is EXPLICITLY stated in the transcript."));
  EXPECT_TRUE(has("CRITICAL"));
  EXPECT_FALSE(has("Not enough content to summarize."));
  EXPECT_FALSE(has("If the transcript lacks substantive content, say"));
  for (const auto& s : sentences)
    for (const auto& w : s) EXPECT_EQ(w.find_first_of("<|>"), std::string::npos) << w;
  EXPECT_EQ(offered_answers(llm::summary_prompt("", std::nullopt)),
            (std::vector<Words>{comparison_words("Not enough content to summarize.")}));
  EXPECT_EQ(comparison_words("Let\u2019s meet at 10:30 \u2014 3-5 \u201cbullet\u201d points\u2026"),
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
