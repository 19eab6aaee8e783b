#include <gtest/gtest.h>

#include <string>

#include "summaries/auto_summary.hpp"
#include "summaries_fixture.hpp"

namespace ql::summaries::test {
namespace {

// 2001 lines of nine letters: chunks of 1000, 1000 and 1 lines at 10000 bytes.
std::string long_transcript() {
  std::string text;
  for (int i = 0; i < 2001; ++i) {
    if (i > 0) text += '\n';
    text += "abcdefghi";
  }
  return text;
}

class AutoSummaryTest : public SummariesTest {
 protected:
  Result<void> summarize(const std::string& type, const std::string& transcript, const std::string& id = "rec") {
    return run(auto_summarize_recording_after_stop(record(), model, type, transcript, id));
  }
};

TEST_F(AutoSummaryTest, QuickSummaryIsWrittenAndAnnounced) {
  add_recording("rec");
  model.answer("  A  ");
  ASSERT_TRUE(summarize("quick", "We met and decided things."));
  EXPECT_EQ(read_bytes(folder_of("rec") / "summary_quick.md"), "# Quick Summary\n\n  A  ");
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_FALSE(model.requests()[0].streamed);
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{512}));
  EXPECT_EQ(seen.payload_texts_of("summary-generation-finished"),
            (std::vector<std::string>{R"({"recording_id":"rec","summary_type":"quick","error":null})"}));
  EXPECT_EQ(seen.payload_texts_of("summary-auto-generated"),
            (std::vector<std::string>{R"({"recording_id":"rec","summary_type":"quick"})"}));
}

TEST_F(AutoSummaryTest, LongDetailedTranscriptIsChunkedThenSynthesised) {
  add_recording("rec");
  model.answer("one");
  model.answer("two");
  model.answer("three");
  model.answer("whole");
  ASSERT_TRUE(summarize("detailed", long_transcript()));
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{512, 512, 512, 1024}));
  for (const char* line : {"Auto-summarize: Processing chunk 1/3", "Auto-summarize: Processing chunk 2/3",
                           "Auto-summarize: Processing chunk 3/3"})
    EXPECT_EQ(logs.lines_with(line).size(), 1u) << line;
  const auto requests = model.requests();
  EXPECT_NE(requests[3].prompt.find("Section summaries:\none\n\n---\n\ntwo\n\n---\n\nthree\n\n"), std::string::npos);
  EXPECT_EQ(read_bytes(folder_of("rec") / "summary_detailed.md"), "# Detailed Summary\n\nwhole");
}

TEST_F(AutoSummaryTest, FailingChunkStopsWithItsErrorAndWritesNothing) {
  add_recording("rec");
  model.answer("one");
  model.failure("Ollama is not running");
  auto failed = summarize("detailed", long_transcript());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Ollama is not running");
  EXPECT_EQ(model.requests().size(), 2u);
  EXPECT_TRUE(files_below(folder_of("rec")).empty());
  EXPECT_EQ(seen.count("summary-generation-finished"), 0u);
}

TEST_F(AutoSummaryTest, ShortDetailedTranscriptIsOneCall) {
  add_recording("rec");
  ASSERT_TRUE(summarize("detailed", std::string(20000, 'x')));  // one long line
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{1024}));
  EXPECT_TRUE(logs.lines_with("Processing chunk").empty());
}

TEST_F(AutoSummaryTest, UnknownTemplateFallsBackToQuick) {
  add_recording("rec");
  ASSERT_TRUE(summarize("template_", "We met."));
  ASSERT_TRUE(summarize("template_no-such-template", "We met."));
  EXPECT_EQ(files_below(folder_of("rec")), (std::vector<std::string>{"summary_quick.md"}));
  EXPECT_EQ(read_bytes(folder_of("rec") / "summary_quick.md").substr(0, 16), "# Quick Summary\n");
  EXPECT_EQ(logs.lines_with("Template no-such-template not found for auto-summary. Falling back to quick summary.")
                .size(),
            1u);
  for (const auto& p : seen.payloads_of("summary-auto-generated")) EXPECT_EQ(p.at("summary_type"), "quick");
}

TEST_F(AutoSummaryTest, BuiltInTemplateShapesThePromptAndNamesTheFile) {
  add_recording("rec");
  ASSERT_TRUE(summarize("template_meeting-notes", "We met."));
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{1024}));
  EXPECT_NE(model.requests()[0].prompt.find("Template: Meeting Notes"), std::string::npos);
  EXPECT_EQ(read_bytes(folder_of("rec") / "summary_template_meeting-notes.md").substr(0, 16), "# Meeting Notes\n");
}

TEST_F(AutoSummaryTest, FailuresWriteNothing) {
  add_recording("rec");
  struct Case {
    std::string type;
    std::optional<std::string> answer;  // none: the model is not asked
    std::string error;
  };
  const Case cases[] = {
      {"Quick", std::nullopt, "Invalid summary type: Quick"},
      {"quick ", std::nullopt, "Invalid summary type: quick "},
      {"quick", " \n\t", "No summary output was generated"},
      {"action_items", "## Action Items", "No summary output was generated"},
  };
  for (const auto& c : cases) {
    if (c.answer) model.answer(*c.answer);
    auto failed = summarize(c.type, "We met.");
    ASSERT_FALSE(failed) << c.type;
    EXPECT_EQ(failed.error().message, c.error);
  }
  EXPECT_EQ(model.requests().size(), 2u);
  EXPECT_TRUE(files_below(folder_of("rec")).empty());
  EXPECT_EQ(seen.count("summary-generation-finished"), 0u);
}

TEST_F(AutoSummaryTest, RecordingIdThatCouldClimbOutIsRefused) {
  for (const std::string id : {"../x", "..", ".", "", "a/b"}) {
    auto refused = summarize("quick", "We met.", id);
    EXPECT_FALSE(refused) << id;
  }
  for (const auto& f : files_below(home.root())) EXPECT_EQ(f.find("summary_"), std::string::npos) << f;
  // A recording without a row gets its folder under the data folder.
  ASSERT_TRUE(summarize("quick", "We met.", "no-row"));
  EXPECT_TRUE(fs::exists(home.app_data() / "recordings" / "no-row" / "summary_quick.md"));
}

TEST(NormalizeActionItems, HeadingsBulletsAndLineEnds) {
  struct Case {
    std::string answer;
    std::string list;
  };
  const Case cases[] = {
      {"## action items\n- Send notes", "- Send notes"},
      {"Tasks: \u2022 Send notes \u2022 Book room", "- Send notes \n- Book room"},
      {"\r\n  first\r\nsecond\rthird  ", "first\nsecond\nthird"},
      {"# ACTION ITEMS", ""},
      {"Action Items:\n- x", "Action Items:\n- x"},
      {"\u2022\n\n  a\n\u2022b", "- a\n- b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_action_items(c.answer), c.list) << c.answer;
}

class AutoSummarizeCommandTest : public SummariesTest {};

TEST_F(AutoSummarizeCommandTest, ShortTranscriptIsRefusedWithoutEvents) {
  add_recording("rec", std::string(49, 'x'));
  EXPECT_EQ(refusal("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "quick"}}),
            "Transcript is too short for summarization");
  EXPECT_EQ(seen.count("summary-generation-started"), 0u);
}

TEST_F(AutoSummarizeCommandTest, SummaryFromTheConfiguredBackendIsStoredAndAnnounced) {
  add_recording("rec", "We agreed to ship the release on Friday after the review.");
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("Ship ", false), FakeOllama::chunk("Friday", true)}));
  EXPECT_EQ(answer("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "template_"}}), nullptr);
  EXPECT_EQ(read_bytes(folder_of("rec") / "summary_quick.md"), "# Quick Summary\n\nShip Friday");
  std::vector<std::string> announced;
  for (const auto& [name, payload] : seen.events())
    if (name.starts_with("summary-")) announced.push_back(name + " " + payload.at("summary_type").get<std::string>());
  EXPECT_EQ(announced, (std::vector<std::string>{"summary-generation-started template_",
                                                 "summary-generation-finished quick", "summary-auto-generated quick"}));
  EXPECT_EQ(seen.count("llm-token"), 0u) << "the automatic summary streams nothing";
}

TEST_F(AutoSummarizeCommandTest, RouterFailureIsAnnouncedAndReplied) {
  add_recording("rec", std::string(60, 'x'));
  ollama.on_generate(::ql::test::FakeReply{500, {}, "boom"});
  const auto error = refusal("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "quick"}});
  EXPECT_FALSE(error.empty());
  const auto started = seen.payload_texts_of("summary-generation-started");
  EXPECT_EQ(started, (std::vector<std::string>{R"({"recording_id":"rec","summary_type":"quick","error":null})"}));
  const auto failed = seen.payloads_of("summary-generation-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("error"), error);
}

}  // namespace
}  // namespace ql::summaries::test
