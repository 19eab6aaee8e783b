#include <gtest/gtest.h>

#include <string>

#include "llm/llm_readiness.hpp"
#include "summaries/on_demand.hpp"
#include "summaries_fixture.hpp"

namespace ql::summaries::test {
namespace {

// `lines` lines of 99 letters and a line feed: 100 bytes each.
std::string lines_of_100(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += std::string(99, 'w') + "\n";
  return text;
}

TEST(CleanTitle, QuotesLinesAndLength) {
  const std::string sixty(60, 't');
  const std::string sixty_one = std::string(57, 'a') + "bcde";
  struct Case {
    std::string answer;
    std::string title;
  };
  const Case cases[] = {
      {"\"Weekly Sync\"", "Weekly Sync"},
      {"'Weekly Sync'", "Weekly Sync"},
      {"\"'Weekly Sync'\"", "Weekly Sync"},
      {"  Weekly Sync\nBecause the team met weekly", "Weekly Sync"},
      {sixty, sixty},
      {sixty_one, std::string(57, 'a') + "..."},
      // Characters, not bytes: 61 two-byte letters.
      {[] { std::string s; for (int i = 0; i < 61; ++i) s += "\u00e9"; return s; }(),
       [] { std::string s; for (int i = 0; i < 57; ++i) s += "\u00e9"; return s + "..."; }()},
      {"\"\"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.answer), c.title) << c.answer;
}

// Answers of real small chat models (SmolLM2 135M and 360M) to the title
// prompt: the title is what follows their lead-in, label or remark, and an
// answer that holds none leaves the recording's title as it was.
TEST(CleanTitle, LeadInsLabelsAndRemarksOfSmallModelsGo) {
  struct Case {
    std::string answer;
    std::string title;
  };
  const Case cases[] = {
      {"Here is a short, descriptive title for the meeting:\n\n\"Weekly Planning Meeting for Orion\"",
       "Weekly Planning Meeting for Orion"},
      {"Recording: Meeting Title: Weekly Planning Meeting for Orion", "Weekly Planning Meeting for Orion"},
      {"Title: Daily Planner Meeting", "Daily Planner Meeting"},
      {"**Title:** Budget Review", "Budget Review"},
      {"Title: Weekly Planning Meet: Tuesday at 10:00 AM", "Weekly Planning Meet: Tuesday at 10:00 AM"},
      {"Here's a title: Orion Budget Review", "Orion Budget Review"},
      {"Orion Budget Review\n\nThis title effectively captures the main topic of the meeting.", "Orion Budget Review"},
      {"This title effectively captures the main topic of the meeting, the budget.", ""},
      {"Here is a short, descriptive title for the meeting:", ""},
      {"Title:", ""},
      // A title of its own that holds a colon stays whole.
      {"Q3 Roadmap: Berlin Team Handover", "Q3 Roadmap: Berlin Team Handover"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.answer), c.title) << c.answer;
}

// Both ways: what the small models answered that is no title (a rule of
// the prompt, a sentence about the meeting, a reply to the request), and
// titles that begin with the words such replies begin with.
TEST(CleanTitle, PromptRulesAndRemarksOnTheMeetingGoTitlesThatBeginSoStay) {
  struct Case {
    std::string answer;
    std::string title;
  };
  const Case cases[] = {
      // The models' own answers.
      {"- Output ONLY the title, nothing else", ""},
      {"- Output ONLY the title, nothing else\n- Keep titles under 50 characters\nOrion Trip Planning",
       "Orion Trip Planning"},
      {"This meeting is a skill-trip planning call that requires ...", ""},
      {"This meeting is a skill-trip planning call that requires ...\nSki Trip Planning", "Ski Trip Planning"},
      {"Create a short, descriptive title for this meeting", ""},
      {"Use title case (capitalize important words)", ""},
      {"- Orion Budget Review", "Orion Budget Review"},
      {"1. Orion Budget Review", "Orion Budget Review"},
      {"Okay, here is the title: Orion Budget Review", "Orion Budget Review"},
      {"Sure! The title for this meeting is: Orion Budget Review", "Orion Budget Review"},
      {"Certainly! Here's a title:\n\n\"Orion Budget Review\"", "Orion Budget Review"},
      {"Sure here is a title: Orion Budget Review", "Orion Budget Review"},
      {"Okay.", ""},
      {"The meeting discussed the Orion budget and the launch.", ""},
      {"The title effectively captures the meeting.", ""},
      {"Suggested title: Orion Budget Review", "Orion Budget Review"},
      {"I would suggest: Orion Budget Review", "Orion Budget Review"},
      // Titles.
      {"The Title Fight Rematch Planning", "The Title Fight Rematch Planning"},
      {"Okay Corral Trip Planning", "Okay Corral Trip Planning"},
      {"Sure-Fire Launch Plan", "Sure-Fire Launch Plan"},
      {"Certainly Not a Drill: Fire Safety Review", "Certainly Not a Drill: Fire Safety Review"},
      {"The Meeting Room Booking Review", "The Meeting Room Booking Review"},
      {"This Week's Orion Sync", "This Week's Orion Sync"},
      {"Recording Test Audio", "Recording Test Audio"},
      {"Great Lakes Shipping Forecast", "Great Lakes Shipping Forecast"},
      {"2024 Budget Review", "2024 Budget Review"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.answer), c.title) << c.answer;
}

// What SmolLM2 135M and 360M answered the automatic title with: a rule of
// the prompt in words of its own, and the live transcript's line with its
// speaker's label. A title never holds either; a title of its own that
// shares a word with them stays.
TEST(CleanTitle, RulesInOtherWordsAndSpeakerLabelsAreNoTitle) {
  struct Case {
    std::string answer;
    std::string title;
  };
  const Case cases[] = {
      {"Output the title immediately", ""},
      {"Output the title", ""},
      {"Output: Orion Budget Review", "Orion Budget Review"},
      {"Keep it under 50 characters", ""},
      {"No quotes, no explanation", ""},
      {"Capitalize important words", ""},
      {"Short descriptive title", ""},
      {"Title should be short and descriptive", ""},
      {"Output the title immediately\nOrion Budget Review", "Orion Budget Review"},
      {"-", ""},
      {"If the", ""},
      {"-\n**\nOrion Budget Review", "Orion Budget Review"},
      {"[Speaker 1] Good morning everyone, thank you for joining the Orion planning meeting.", ""},
      {"[Speaker 1] Orion Planning Meeting", "Orion Planning Meeting"},
      {"\"[Speaker 2] Orion Planning Meeting\"", "Orion Planning Meeting"},
      {"Speaker 1: Orion Planning Meeting", "Orion Planning Meeting"},
      {"[You] Title: Orion Budget Review", "Orion Budget Review"},
      {"[Speaker 1] So let us start with the budget\nOrion Budget Kick-off", "Orion Budget Kick-off"},
      // The transcript's first line behind a label the model put before it.
      {"Title: [Speaker 1] Good morning, good morning. I'm pleased to have you all here.", ""},
      {"Meeting Title: [Speaker 1] Good morning, good morning.", ""},
      {"# [Speaker 1] Good morning, good morning. I'm pleased to have you all here.", ""},
      {"**[Speaker 1]** Good morning, good morning. I'm pleased to have you all here.", ""},
      {"[Speaker 1]: Good morning, good morning. I'm pleased to have you all here.", ""},
      {"> [Speaker 1] Good morning, good morning. I'm pleased to have you all here.", ""},
      {"Title: [Speaker 1] Orion Planning Meeting", "Orion Planning Meeting"},
      {"[Spe", ""},
      {"[Speaker 1", ""},
      {"[Spe\nOrion Budget Review", "Orion Budget Review"},
      // Titles.
      {"Use Cases for the Orion Launch", "Use Cases for the Orion Launch"},
      {"Focus Group Results", "Focus Group Results"},
      {"Create a Budget Plan", "Create a Budget Plan"},
      {"Orion Title Sponsorship Deal", "Orion Title Sponsorship Deal"},
      {"No-Code Tools Review", "No-Code Tools Review"},
      {"Speaker Lineup for the Berlin Summit", "Speaker Lineup for the Berlin Summit"},
      {"[Draft] Orion Budget", "Orion Budget"},
      {"[Speaker 1] \u4e88\u7b97\u4f1a\u8b70", "\u4e88\u7b97\u4f1a\u8b70"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.answer), c.title) << c.answer;
}

// A meeting as the live transcript writes it.
const std::string kUseCaseMeeting =
    "[Speaker 1] Good morning, let's start the use case review for the Q3 budget.\n"
    "[Speaker 2] I think we can roadmap the export feature for October.\n"
    "[Speaker 1] The budget is forty thousand euros.\n"
    "[Speaker 3] Priya will send the numbers on Friday.";

// Titles judged by the meeting they were asked of: a fair title of what
// was said stays, in the meeting's words or its own, a speaker's label
// taken from wherever it stands; a remark, a sentence, an order about the
// answer, a number or a date nobody said, or a name of nothing in the
// meeting is no title, and the next line that holds one is taken.
TEST(CleanTitle, ATitleNamesWhatTheMeetingSaid) {
  struct Case {
    std::string answer;
    std::string title;
  };
  const Case cases[] = {
      // Fair titles.
      {"Use Case Review", "Use Case Review"},
      {"I Think We Can Roadmap", "I Think We Can Roadmap"},
      {"Q3 Budget Review [Speaker 1]", "Q3 Budget Review"},
      {"Q3 Budget Review (Speaker 2)", "Q3 Budget Review"},
      {"Q3 Budget Review - Speaker 1", "Q3 Budget Review"},
      {"Export Roadmap [Speaker 2] for October", "Export Roadmap for October"},
      {"Budget Planning for the Export Feature", "Budget Planning for the Export Feature"},
      {"Forty Thousand Euro Budget", "Forty Thousand Euro Budget"},
      {"Title: Q3 Budget and Export Roadmap", "Q3 Budget and Export Roadmap"},
      // SmolLM2 1.7B, 360M and 135M, asked in their own chat format.
      {"Meeting: Q3 Budget - Use Case Review", "Q3 Budget - Use Case Review"},
      {"[Title: Export Feature Roadmap for October]", "Export Feature Roadmap for October"},
      {"A: \"Introduction to the Q3 Budget\"", "Introduction to the Q3 Budget"},
      {"CAREER MARKETING COMMISSION: PRIYA SHARMA, ZUS-2000\n\nPriya will send the numbers on Friday, says the "
       "team.\n\nThe budget for the",
       ""},
      {"What is the main topic of this meeting?\nA) The Q3 Budget\nB) The export feature", "The Q3 Budget"},
      // A remark about the meeting, a sentence.
      {"This is a concise summary of a meeting that will take place on Friday.", ""},
      {"It was a short call about the budget.", ""},
      {"the team talked about the budget and the export feature and what priya will send", ""},
      {"The speaker will be Priya.", ""},
      {"Question: What is the name of the meeting?\nAnswer: The meeting is called \"Recording\".", ""},
      // A year, a count and a date nobody said.
      {"15th October 2022, 3 weeks, 40 thousand euros", ""},
      {"Q3 Budget Review 2022", ""},
      {"Budget Review on March 3", ""},
      // Names of nothing in the meeting.
      {"Recording", ""},
      {"Meeting Transcript", ""},
      {"Meeting Summary", ""},
      {"\"Recording\"", ""},
      {"Meeting Transcript\nQ3 Budget Review", "Q3 Budget Review"},
      // The transcript read out, its last line cut by the token limit.
      {"A: Good morning, let's start the use case review for the Q3 budget.\nI think we can roadmap the export "
       "feature for October.\nPriya",
       ""},
      {"A: Good morning, let's start the use case review for the Q3 budget.\nUse Case Review", "Use Case Review"},
      {"**Q3 Budget Meeting Transcript: Good Morning, Let's Start the Use Case Review for the Q3 Budget**", ""},
      {"Use Case Review for the Q3 Budget", "Use Case Review for the Q3 Budget"},
      {"[Speaker 1] Good morning, let's start the use case review for the Q3 budget.\nQ3 Budget Review",
       "Q3 Budget Review"},
      // SmolLM2 1.7B on fresh meetings: speakers' labels listed after the
      // name, a time nobody said, the name of nothing beside a fair part.
      {"Recording: Q3 Budget Meeting, [Speaker 1], [Speaker 2], [Speaker 3], [Speaker 4], [Speaker 5]",
       "Q3 Budget Meeting"},
      {"Q3 Budget Meeting - Fridays at 1:45", ""},
      {"Q3 Budget Review, Meeting Transcript, Export Roadmap", "Q3 Budget Review, Export Roadmap"},
      {"Q3 Budget Meeting: Live Transcript", "Q3 Budget Meeting"},
      {"Q3 Budget Meeting, Transcript", "Q3 Budget Meeting"},
      {"Q3 Budget Meeting Transcript", "Q3 Budget Meeting"},
      {"Use Case Review Recording", "Use Case Review"},
      {"Meeting Recording - Use Case Review", "Use Case Review"},
      // Orders about the answer in words of their own.
      {"Summarize the meeting in a few words", ""},
      {"Provide a short title for the recording", ""},
      {"Output the title immediately", ""},
      {"Write a heading for this audio", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.answer, kUseCaseMeeting), c.title) << c.answer;
  // A script that parts no words with spaces: a piece of the meeting's
  // words names it.
  const std::string japanese = "[Speaker 1] \u304a\u306f\u3088\u3046\u3002\u4eca\u65e5\u306f\u4e88\u7b97\u306e"
                               "\u8a71\u3067\u3059\u3002\n[Speaker 2] \u4f1a\u8b70\u306f\u6728\u66dc\u65e5\u3002";
  EXPECT_EQ(clean_title("\u4e88\u7b97\u4f1a\u8b70", japanese), "\u4e88\u7b97\u4f1a\u8b70");
  EXPECT_EQ(clean_title("Recording", japanese), "");
}

TEST(ProgressiveBudget, ByBackend) {
  using K = llm::LlmBackendKind;
  // The single pass never exceeds what the summary prompt keeps (30000).
  EXPECT_EQ(progressive_budget(K::OpenAi).single_pass_bytes, 30000u);
  EXPECT_EQ(progressive_budget(K::OpenAi).part_bytes, 40000u);
  EXPECT_EQ(progressive_budget(K::Ollama).single_pass_bytes, 30000u);
  EXPECT_EQ(progressive_budget(K::Ollama).part_bytes, 12000u);
  EXPECT_EQ(progressive_budget(K::AppleFoundation).single_pass_bytes, 16000u);
  EXPECT_EQ(progressive_budget(K::AppleFoundation).part_bytes, 6400u);
  EXPECT_EQ(progressive_budget(std::nullopt).single_pass_bytes, 8000u);
  EXPECT_EQ(progressive_budget(std::nullopt).part_bytes, 3200u);
}

class OnDemandTest : public SummariesTest {};

TEST_F(OnDemandTest, ProgressiveOnOllamaSplitsPastItsBudget) {
  add_recording("fits", lines_of_100(300));  // 30000 bytes before trimming
  ASSERT_TRUE(run(progressive_summarize(record(), model, "fits")));
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{1024}));
  EXPECT_EQ(seen.count("llm-progress"), 0u);

  // 30001 bytes after trimming: parts of at most 12000 bytes.
  add_recording("long", lines_of_100(300) + "x");
  seen.clear();
  RecordingModel parts;
  auto summary = run(progressive_summarize(record(), parts, "long"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, "answer 4");
  EXPECT_EQ(parts.token_limits(), (std::vector<std::uint32_t>{400, 400, 400, 1024}));
  const auto requests = parts.requests();
  EXPECT_NE(requests[0].prompt.find("This is part 1 of 3 of a meeting transcript."), std::string::npos);
  EXPECT_NE(requests[0].prompt.find(std::string(99, 'w') + "\n" + std::string(99, 'w')), std::string::npos);
  EXPECT_FALSE(requests[0].streamed);
  EXPECT_TRUE(requests[3].streamed);
  EXPECT_NE(requests[3].prompt.find("## Part 1 of 3\nanswer 1\n\n## Part 2 of 3\nanswer 2\n\n## Part 3 of 3\nanswer 3"),
            std::string::npos);
  std::vector<std::string> stages;
  for (const auto& [name, payload] : seen.events()) {
    if (name == "llm-progress") stages.push_back(payload.at("stage").get<std::string>() + " " + payload.at("current").dump());
    if (name == "llm-chunk-complete") stages.push_back("chunk " + payload.at("chunk").dump());
    if (name == "llm-synthesis-start") stages.push_back("synthesis-start " + payload.at("total").dump());
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"chunking 0", "summarizing 1", "chunk 1", "summarizing 2", "chunk 2",
                                              "summarizing 3", "chunk 3", "synthesizing 3", "synthesis-start 3"}));
  EXPECT_EQ(seen.payload_texts_of("llm-synthesis-start"),
            (std::vector<std::string>{R"({"recording_id":"long","total":3})"}));
}

TEST_F(OnDemandTest, ProgressiveStopsAtAFailingPart) {
  add_recording("long", lines_of_100(300) + "x");
  model.answer("first");
  model.failure("part two failed");
  auto failed = run(progressive_summarize(record(), model, "long"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "part two failed");
  EXPECT_EQ(model.requests().size(), 2u);
  EXPECT_EQ(seen.count("llm-chunk-complete"), 1u);
  EXPECT_EQ(seen.count("llm-synthesis-start"), 0u);
}

TEST_F(OnDemandTest, TitleNeedsFiftyBytesAndIsCleaned) {
  add_recording("short", std::string(49, 'x'));
  auto refused = run(generate_recording_title(record(), model, "short"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Transcript is too short to generate a meaningful title");
  EXPECT_TRUE(model.requests().empty());

  add_recording("enough", "Orion " + std::string(44, 'x'));
  model.answer("\"Orion " + std::string(55, 'T') + "\"");
  EXPECT_EQ(run(generate_recording_title(record(), model, "enough")).value(), "Orion " + std::string(51, 'T') + "...");
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{64}));
  EXPECT_FALSE(model.requests()[0].streamed);
}

// A small model served by Ollama, answering the title prompt as small
// models do: an answer that holds no title is asked for again, up to the
// summaries' bound; a blank answer is not.
TEST_F(OnDemandTest, ATitleFromASmallModelOnOllamaIsAskedAgainUntilItIsOne) {
  add_recording("rec", "[Speaker 1] Good morning everyone, thank you for joining the Orion planning meeting.\n"
                       "[Speaker 2] The budget for the first quarter is 42 thousand euros.");
  const auto answers = [&](std::vector<std::string> texts) {
    for (const auto& text : texts)
      ollama.server().enqueue("POST", "/api/generate", FakeOllama::stream({FakeOllama::chunk(text, true)}));
  };
  const auto asked = [&] { return ollama.requests_to("POST", "/api/generate").size(); };
  answers({"Output the title immediately",
           "[Speaker 1] Good morning everyone, thank you for joining the Orion planning meeting.",
           "[Speaker 1] Orion Planning Meeting"});
  EXPECT_EQ(answer("generate_recording_title", {{"recordingId", "rec"}}), "Orion Planning Meeting");
  EXPECT_EQ(asked(), 3u);

  // A title waits past the bound.
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("Orion Budget", true)}));
  answers({"Output the title", "Keep it under 50 characters", "Output the title immediately"});
  EXPECT_EQ(answer("generate_recording_title", {{"recordingId", "rec"}}), "");
  EXPECT_EQ(asked(), 6u) << "asked past the bound";
  EXPECT_EQ(logs.lines_with("held no title").size(), 5u);

  ollama.server().enqueue("POST", "/api/generate", FakeOllama::stream({FakeOllama::chunk("\"\"", true)}));
  EXPECT_EQ(answer("generate_recording_title", {{"recordingId", "rec"}}), "");
  EXPECT_EQ(asked(), 7u) << "a blank answer was asked again";
}

// Through the command and Ollama: the small models' names of nothing
// and remarks are asked again; a fair title of the meeting's own words is
// the recording's name.
TEST_F(OnDemandTest, ATitleNamingNothingOfTheMeetingIsAskedAgainAFairOneKept) {
  add_recording("rec", kUseCaseMeeting);
  for (const char* text : {"Meeting Transcript", "This is a concise summary of a meeting that will take place on "
                           "Friday.", "Use Case Review"})
    ollama.server().enqueue("POST", "/api/generate", FakeOllama::stream({FakeOllama::chunk(text, true)}));
  EXPECT_EQ(answer("generate_recording_title", {{"recordingId", "rec"}}), "Use Case Review");
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate").size(), 3u);
  EXPECT_EQ(logs.lines_with("held no title").size(), 2u);
}

TEST_F(OnDemandTest, EmptyInputsAndAnswersAreRefused) {
  add_recording("rec", "We talked about the budget.");
  auto notes = run(enhance_notes(record(), model, "ghost", "   "));
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().message, "No notes to enhance. Write some notes first!");

  model.answer("  ");
  auto summary = run(summarize_transcript(record(), model, "rec", std::nullopt));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().message, "No summary output was generated");
  model.answer("\n");
  auto items = run(extract_action_items(record(), model, "rec"));
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().message, "No action item output was generated");

  ASSERT_TRUE(run(enhance_notes(record(), model, "rec", "budget")));
  const auto last = model.requests().back();
  EXPECT_TRUE(last.streamed);
  EXPECT_EQ(last.max_tokens, 1024u);
  EXPECT_NE(last.prompt.find("Original notes:\nbudget\n\nMeeting transcript:\nWe talked about the budget."),
            std::string::npos);
}

TEST_F(OnDemandTest, NotReadyBackendStopsBeforeTheTranscript) {
  setting("summarization_backend", "llama_run");
  add_recording("rec", "We talked.");
  auto refused = run(summarize_transcript(record(), model, "rec", "bullets"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, llm::kLocalAiOff);
  EXPECT_TRUE(model.requests().empty());
}

// Through the command and the real router: each token names the request.
TEST_F(OnDemandTest, StreamedTokensCarryTheRequestId) {
  add_recording("rec", "We talked about the budget at length.");
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("Bud", false), FakeOllama::chunk("get", true)}));
  EXPECT_EQ(answer("summarize_transcript", {{"recordingId", "rec"}, {"requestId", "req-1"}}), "Budget");
  EXPECT_EQ(seen.payload_texts_of("llm-token"),
            (std::vector<std::string>{R"({"requestId":"req-1","token":"Bud"})", R"({"requestId":"req-1","token":"get"})"}));
  EXPECT_EQ(seen.payload_texts_of("llm-complete"), (std::vector<std::string>{R"({"requestId":"req-1"})"}));
  seen.clear();
  EXPECT_EQ(answer("extract_action_items", {{"recordingId", "rec"}}), "Budget");
  EXPECT_EQ(seen.payload_texts_of("llm-token"), (std::vector<std::string>{R"("Bud")", R"("get")"}));
  EXPECT_EQ(seen.payload_texts_of("llm-complete"), (std::vector<std::string>{"null"}));
}

}  // namespace
}  // namespace ql::summaries::test
