#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include <fmt/format.h>

#include "gguf_model_writer.hpp"
#include "summaries/auto_summary.hpp"
#include "summaries/checked_summary_model.hpp"
#include "summaries/summary_sections.hpp"
#include "llm/prompt_tokens.hpp"
#include "llm/prompts.hpp"
#include "summaries_fixture.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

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

// A transcript that fits one prompt is summarised by it alone, with no
// synthesis; one long line past that goes through in sections as lines do.
TEST_F(AutoSummaryTest, ShortDetailedTranscriptIsOneCallAndALongLineIsCutIntoSections) {
  add_recording("rec");
  ASSERT_TRUE(summarize("detailed", std::string(10000, 'x')));
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{1024}));
  EXPECT_TRUE(logs.lines_with("Processing chunk").empty());

  std::string line;
  for (int i = 0; i < 2000; ++i) line += "word" + std::to_string(i % 10) + "  ";
  ASSERT_TRUE(summarize("detailed", line));  // 14000 bytes, no line break
  EXPECT_EQ(model.token_limits(), (std::vector<std::uint32_t>{1024, 512, 512, 1024}));
  EXPECT_EQ(logs.lines_with("Processing chunk 2/2").size(), 1u);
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

// ---- a local model of a short trained context ----

// A model that summarises by naming the minutes of the meeting its prompt
// holds ("minute07"), then fills its answer to its whole token limit, as
// a chatty model does, at 4 bytes a token.
class MinuteNamingModel final : public SummaryModel {
 public:
  struct Request {
    std::string prompt;
    std::uint32_t max_tokens = 0;
  };
  Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) override {
    co_return answer(std::move(prompt), max_tokens);
  }
  Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) override {
    co_return answer(std::move(prompt), max_tokens);
  }
  std::vector<Request> requests;

 private:
  std::string answer(std::string prompt, std::uint32_t max_tokens) {
    std::string out;
    for (int m = 1; m <= 10; ++m)
      if (const auto name = minute(m); prompt.find(name) != std::string::npos) out += name + " ";
    requests.push_back({std::move(prompt), max_tokens});
    // Filled up, in one sentence, with a word of the meeting's own matter.
    while (out.size() + 5 <= answer_bytes_per_token * static_cast<std::size_t>(max_tokens)) out += "plan ";
    return out;
  }

 public:
  // The bytes a token of its answers takes.
  std::size_t answer_bytes_per_token = 4;
  static std::string minute(int m) { return fmt::format("minute{:02}", m); }
};

// Ten minutes of a meeting (about 150 words a minute), each minute naming
// itself once; in lines of a few sentences, or as one long line.
std::string ten_minute_meeting(bool one_line) {
  std::string text;
  for (int m = 1; m <= 10; ++m) {
    for (int utterance = 0; utterance < 10; ++utterance) {
      if (!text.empty()) text += one_line ? " " : "\n";
      text += fmt::format("Speaker {}: {} we went through the numbers and agreed on the next step for the plan.",
                          utterance % 3 + 1, utterance == 4 ? MinuteNamingModel::minute(m) : std::string("then"));
    }
  }
  return text;
}

class LocalContextSummaryTest : public AutoSummaryTest {
 protected:
  // The local runner with a model trained on 2048 tokens, as TinyLlama is.
  // No runner is found here to read its vocabulary: the prompts are sized
  // by the estimate of their tokens.
  LocalContextSummaryTest() {
    tools::LlamaModelSpec spec;
    spec.shape.n_ctx_train = kContext;
    // Where a downloaded model lies.
    const auto file = home.app_data() / "models" / "llm" / "model.gguf";
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(tools::write_llama_model(file, spec));
    setting("summarization_backend", "llama_run");
  }
  static constexpr std::uint32_t kContext = 2048;
  MinuteNamingModel minutes;
};

// Every prompt leaves room for its answer in the model's context (at 3
// bytes a token, the most text a token takes less of), and every minute of
// the meeting reaches the last prompt, whatever the shape of the
// transcript and the summary's type.
TEST_F(LocalContextSummaryTest, ATenMinuteMeetingKeepsEveryMinuteWithinTheContext) {
  add_recording("rec");
  for (const bool one_line : {false, true}) {
    for (const std::string type : {"quick", "detailed", "template_meeting-notes"}) {
      SCOPED_TRACE(testing::Message() << type << (one_line ? ", one line" : ", lines"));
      minutes.requests.clear();
      const auto transcript = ten_minute_meeting(one_line);
      ASSERT_GT(transcript.size(), 8000u);
      ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, type, transcript, "rec")));
      ASSERT_GE(minutes.requests.size(), 3u);  // sections, then what combines them
      for (const auto& r : minutes.requests)
        EXPECT_LE(r.prompt.size() / 3 + r.max_tokens, kContext) << r.prompt.size() << " bytes, " << r.max_tokens;
      const auto& last = minutes.requests.back().prompt;
      for (int m = 1; m <= 10; ++m) EXPECT_NE(last.find(MinuteNamingModel::minute(m)), std::string::npos) << m;
    }
  }
  // The detailed summary's sections answered more than one prompt holds:
  // they were combined in a further round.
  EXPECT_FALSE(logs.lines_with("combining section summaries, round 1").empty());
  EXPECT_TRUE(logs.lines_with("cut from").empty());
  // No runner here to read the model's vocabulary: the estimate sized
  // every prompt, as the log said once.
  EXPECT_EQ(logs.lines_with("cannot be read").size(), 1u);
}

// The tokens a Llama-family tokenizer may give a prompt, counted as the
// budget counts them: 3 bytes a token of ASCII words, a token for each
// digit and for each byte outside ASCII.
std::size_t conservative_tokens(std::string_view prompt) {
  std::size_t words = 0, fine = 0;
  for (const char c : prompt) ((static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9')) ? fine : words)++;
  return words / 3 + fine;
}

// A meeting in Russian: twice the bytes of its English letters, a token
// each or so. At 3 bytes a token its sections ran past the context; now
// every prompt fits by the finer count and every minute reaches the end.
TEST_F(LocalContextSummaryTest, AMeetingInAnotherScriptIsSplitByTheFinerCount) {
  add_recording("rec");
  std::string transcript;
  for (int m = 1; m <= 10; ++m)
    for (int utterance = 0; utterance < 10; ++utterance) {
      if (!transcript.empty()) transcript += "\n";
      transcript += fmt::format("Спикер: {} мы обсудили цифры и договорились о следующем шаге плана.",
                                utterance == 4 ? MinuteNamingModel::minute(m) : std::string("затем"));
    }
  ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, "quick", transcript, "rec")));
  ASSERT_GE(minutes.requests.size(), 3u);
  for (const auto& r : minutes.requests)
    EXPECT_LE(conservative_tokens(r.prompt) + r.max_tokens, kContext) << r.prompt.size() << " bytes";
  const auto& last = minutes.requests.back().prompt;
  for (int m = 1; m <= 10; ++m) EXPECT_NE(last.find(MinuteNamingModel::minute(m)), std::string::npos) << m;
}

TEST(PromptBytesPerToken, EnglishWordsDigitsAndOtherScripts) {
  struct Case {
    std::string text;
    double bytes_per_token;
  };
  const Case cases[] = {
      {"", 3},
      {"we agreed on the plan", 3},
      {"1234", 1},
      {"Привет", 1},                 // 12 bytes, 12 tokens at most
      {"abc123", 6.0 / 4},           // 1 token of letters, 3 of digits
      {"\xe4\xbd\xa0\xe5\xa5\xbd", 1},  // two Chinese characters
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(summaries::prompt_bytes_per_token(c.text), c.bytes_per_token) << c.text;
  // The budget's text shrinks in step; the frame is counted as English.
  const auto frames = summaries::estimated_frames(300, 300, 300);
  const auto english = summaries::section_budget(2048, 30000, 512, frames);
  const auto russian = summaries::section_budget(2048, 30000, 512, frames, 1);
  EXPECT_EQ(english.single_bytes, (2048u - 512 - 64) * 3 - 300);
  EXPECT_EQ(russian.single_bytes, (2048u - 512 - 64) - 100);
}

// A meeting that fits one prompt of the model is one call, with the
// summary's own style and answer, and action items of a long one keep every
// section's list.
TEST_F(LocalContextSummaryTest, AShortMeetingIsOnePromptAndActionItemsKeepEverySection) {
  add_recording("rec");
  ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, "quick", "We met and agreed.", "rec")));
  ASSERT_EQ(minutes.requests.size(), 1u);
  EXPECT_EQ(minutes.requests[0].max_tokens, 512u);
  EXPECT_TRUE(logs.lines_with("Processing chunk").empty());

  minutes.requests.clear();
  ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, "action_items", ten_minute_meeting(false),
                                                      "rec")));
  ASSERT_GE(minutes.requests.size(), 2u);
  for (const auto& r : minutes.requests) EXPECT_LE(r.prompt.size() / 3 + r.max_tokens, kContext);
  const auto file = read_bytes(folder_of("rec") / "summary_action_items.md");
  for (int m = 1; m <= 10; ++m) EXPECT_NE(file.find(MinuteNamingModel::minute(m)), std::string::npos) << m;
}

// ---- the same model, its prompts counted by its own tokenizer ----

// Ten minutes of a meeting in Russian, each minute naming itself once.
std::string russian_meeting() {
  std::string transcript;
  for (int m = 1; m <= 10; ++m)
    for (int utterance = 0; utterance < 10; ++utterance) {
      if (!transcript.empty()) transcript += "\n";
      transcript += fmt::format("Спикер: {} мы обсудили цифры и договорились о следующем шаге плана.",
                                utterance == 4 ? MinuteNamingModel::minute(m) : std::string("затем"));
    }
  return transcript;
}

// The model's vocabulary holds whole every word of the meetings (English
// and Russian), of the prompts and of the answers, as a real model's holds
// a language's frequent words; the real runner counts the prompts.
class CountedContextSummaryTest : public LocalContextSummaryTest {
 protected:
  CountedContextSummaryTest() {
    tools::LlamaModelSpec spec;
    spec.shape.n_vocab = 16000;
    spec.shape.n_ctx_train = kContext;
    spec.words = tools::common_english_words();
    std::set<std::string> seen(spec.words.begin(), spec.words.end());
    std::string word;
    const std::string texts = ten_minute_meeting(false) + " " + russian_meeting() + " " +
                              llm::summary_prompt("", std::string("bullets")) + " " +
                              llm::summary_prompt("", std::nullopt) + " " + llm::action_items_prompt("") + " " +
                              synthesis_prompt({}) + " more";
    for (const char c : texts + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'' || static_cast<unsigned char>(c) >= 0x80) {
        word += c;
        continue;
      }
      if (!word.empty() && seen.insert(word).second) spec.words.push_back(word);
      word.clear();
    }
    EXPECT_TRUE(tools::write_llama_model(model_file(), spec));
    ::ql::test::use_runner_folder(llm(), fs::absolute(::ql::test::beside_test_program(QL_LLAMA_RUN)).parent_path());
    // Its answers as a model of this vocabulary writes them: "more." is
    // two tokens.
    minutes.answer_bytes_per_token = 3;
  }
  fs::path model_file() { return home.app_data() / "models" / "llm" / "model.gguf"; }
  // The prompt's tokens as the runner reads it.
  std::size_t counted(const std::string& prompt) {
    const auto tokens = llm::local_prompt_tokens(llm(), model_file(), prompt);
    EXPECT_TRUE(tokens);
    return tokens.value_or(0);
  }
  // Every prompt with its answer within the context by the runner's count;
  // true when some prompt held more than `estimate` lets through.
  bool every_prompt_fits(std::size_t (*estimate)(std::string_view)) {
    bool past_the_estimate = false;
    for (const auto& r : minutes.requests) {
      EXPECT_LE(counted(r.prompt) + r.max_tokens, kContext) << r.prompt.size() << " bytes, " << r.max_tokens;
      if (estimate(r.prompt) + r.max_tokens > kContext) past_the_estimate = true;
    }
    return past_the_estimate;
  }
  static void every_minute_in(const std::string& text) {
    for (int m = 1; m <= 10; ++m) EXPECT_NE(text.find(MinuteNamingModel::minute(m)), std::string::npos) << m;
  }
};

std::size_t three_bytes_a_token(std::string_view prompt) { return prompt.size() / 3; }

// English held whole takes about 5 bytes a token: the sections are sized by
// that count, not by 3 bytes a token, so they are fewer and hold more than
// the estimate lets through, and every prompt still fits by the count.
TEST_F(CountedContextSummaryTest, SectionsAreSizedByTheTokenizersCount) {
  add_recording("rec");
  for (const bool one_line : {false, true}) {
    for (const std::string type : {"quick", "detailed", "template_meeting-notes"}) {
      SCOPED_TRACE(testing::Message() << type << (one_line ? ", one line" : ", lines"));
      minutes.requests.clear();
      const auto transcript = ten_minute_meeting(one_line);
      ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, type, transcript, "rec")));
      ASSERT_GE(minutes.requests.size(), 3u);
      EXPECT_TRUE(every_prompt_fits(three_bytes_a_token));
      every_minute_in(minutes.requests.back().prompt);
    }
  }
  // The estimate's plan of the same meeting has more sections.
  const SectionPrompts prompts{[](std::string_view t) { return llm::summary_prompt(t, std::string("bullets")); },
                               [](std::string_view t) { return llm::summary_prompt(t, std::nullopt); },
                               synthesis_prompt({})};
  const auto estimated = run(plan_sections(nullptr, kContext, 30000, 512, prompts, ten_minute_meeting(false)));
  minutes.requests.clear();
  ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, "quick", ten_minute_meeting(false), "rec")));
  EXPECT_LT(minutes.requests.size() - 1, estimated.chunks.size());
  EXPECT_TRUE(logs.lines_with("cannot be read").empty());
}

// A meeting in another script whose words the vocabulary holds: a word of
// some 12 bytes is a token, where the estimate counts a token a byte. The
// count sizes its sections too, and every minute still reaches the end.
TEST_F(CountedContextSummaryTest, AnotherScriptHeldWholeIsSizedByItsCount) {
  add_recording("rec");
  const auto transcript = russian_meeting();
  ASSERT_LT(counted(transcript) * 3, conservative_tokens(transcript));
  ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, "quick", transcript, "rec")));
  ASSERT_GE(minutes.requests.size(), 3u);
  EXPECT_TRUE(every_prompt_fits(conservative_tokens));
  every_minute_in(minutes.requests.back().prompt);

  // Action items keep every section's list.
  minutes.requests.clear();
  ASSERT_TRUE(run(auto_summarize_recording_after_stop(record(), minutes, "action_items", transcript, "rec")));
  ASSERT_GE(minutes.requests.size(), 2u);
  EXPECT_TRUE(every_prompt_fits(conservative_tokens));
  every_minute_in(read_bytes(folder_of("rec") / "summary_action_items.md"));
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

// A small model served by Ollama answers as small models do: its
// instruction back, then an amount the meeting never had. Each answer is
// asked again, up to the bound; none kept, the summary fails in words that
// name Ollama, not Local AI, and the summary saved before stays. With the
// Settings debug switch on, the log names what refused each and the words
// that showed it; at the default level it says neither.
TEST_F(AutoSummarizeCommandTest, ASmallModelOnOllamaIsCheckedAsTheLocalOneIs) {
  const std::string meeting =
      "Priya said the budget for the launch is twelve thousand euros.\nTom will book the room for Thursday.\n"
      "Elena agreed and will send the notes.";
  add_recording("rec", meeting);
  const auto file = folder_of("rec") / "summary_quick.md";
  write_bytes(file, "# Quick Summary\n\nthe earlier summary");
  const auto answers = [&](std::vector<std::string> texts) {
    for (const auto& text : texts)
      ollama.server().enqueue("POST", "/api/generate", FakeOllama::stream({FakeOllama::chunk(text, true)}));
  };
  const auto asked = [&] { return ollama.requests_to("POST", "/api/generate").size(); };
  // The debug switch as Settings sets it (the fixture's log capture).
  ASSERT_EQ(log::logger()->level(), log::Level::Info);

  answers({"Summarize the key points in 3-5 concise bullet points.",
           "- The budget is $20,000.\n- Tom books the room for Thursday.",
           "Summarize the key points in 3-5 concise bullet points."});
  const auto error = refusal("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "quick"}});
  EXPECT_EQ(error, could_not_summarize(llm::LlmBackendKind::Ollama));
  EXPECT_TRUE(error.starts_with("Ollama could not summarize this meeting")) << error;
  EXPECT_EQ(error.find("Local AI"), std::string::npos);
  EXPECT_EQ(asked(), kSummaryTries);
  EXPECT_EQ(read_bytes(file), "# Quick Summary\n\nthe earlier summary");
  const auto failed = seen.payloads_of("summary-generation-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("error"), error);
  EXPECT_EQ(logs.lines_with("refused: it repeats the prompt's instructions").size(), 2u);
  EXPECT_EQ(logs.lines_with("refused: it gives a number the meeting did not say").size(), 1u);
  EXPECT_EQ(logs.lines_with("refused for: 20000 USD in \"- The budget is $20,000.\"").size(), 1u);
  EXPECT_EQ(logs.lines_with("refused for: Summarize the key points in 3-5 concise bullet points.").size(), 2u);

  // At the default level nothing of the refusals is written.
  {
    ::ql::test::ScopedEnv level;
    level.unset("QL_RECORDER_LOG_LEVEL");
    ::ql::test::LogCapture quiet;
    log::set_debug_logging(false);
    answers({"Summarize the key points in 3-5 concise bullet points.", "- The budget is \u20ac12,000."});
    EXPECT_EQ(answer("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "quick"}}), nullptr);
    EXPECT_TRUE(quiet.lines_with("refused").empty());
    EXPECT_EQ(asked(), kSummaryTries + 2);
  }

  // The amount as the meeting said it, written otherwise, is kept.
  answers({"- The budget is \u20ac12,000.", "- The budget is 12,000 euros; Tom books the room for Thursday."});
  EXPECT_EQ(answer("auto_summarize_recording", {{"recordingId", "rec"}, {"summaryType", "quick"}}), nullptr);
  EXPECT_EQ(read_bytes(file), "# Quick Summary\n\n- The budget is \u20ac12,000.");
  EXPECT_EQ(asked(), kSummaryTries + 3);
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
