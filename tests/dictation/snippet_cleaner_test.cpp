// The snippet cleaner through the front end's commands, against the fake
// runner, a fake Ollama server and the fake provider APIs: which backend
// and model each call reaches, what it sends, which replies are used, and
// that every failure, refusal and time-out ends in the locally repaired
// text. Then the prewarm that gets the backend ready.

#include "dictation/snippet_cleaner.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/logger.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "llm/local_runs.hpp"
#include "llm/model_slot.hpp"
#include "llm/warm_runner.hpp"
#include "llm/router_fixture.hpp"
#include "models/model_manager.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/signed_in.hpp"
#include "support/temp_dir.hpp"

namespace ql::dictation {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using ::ql::llm::test::FakeOllama;
using ::ql::llm::test::FakeReply;
using ::ql::llm::test::FakeRunner;
using ::ql::llm::test::write_bytes;

constexpr std::string_view kDictation = "lets meet at noon";
constexpr std::string_view kLocalClean = "lets meet at noon";

std::string openai_reply(std::string_view content) {
  return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump();
}
std::string anthropic_reply(std::string_view content) {
  return Json{{"content", {{{"type", "text"}, {"text", content}}}}}.dump();
}

// `n` distinct words, as sentences of five words each.
std::string sentences(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += (out.empty() ? "" : " ") + fmt::format("w{}", i);
    if (i % 5 == 4) out += ".";
  }
  return out;
}

class SnippetCleanerTest : public llm::test::RouterTest {
 protected:
  // Dictation's record as the surface wired it (the commands' own).
  DictationServices dictation() { return *state.try_get<DictationServices>(); }
  Json clean(std::string_view text, Json extra = Json::object()) {
    extra["text"] = text;
    return answer("cleanup_dictation_text", std::move(extra));
  }
  void use_openai() {
    keys.set(providers::CloudProvider::OpenAi, "sk-1");
    setting("snippet_cleaner_backend", "openai");
  }
  Json last_body(const std::string& path) {
    std::vector<net::ServerRequest> seen;
    for (const auto& r : providers.requests())
      if (r.request.path == path) seen.push_back(r.request);
    return seen.empty() ? Json() : Json::parse(seen.back().body);
  }
  // Drives the runtime (no clock movement) until `done` holds; false after
  // 10 s of real time.
  template <class Pred>
  bool drive_until(Pred done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
      runtime->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // The two warnings of a clean-up that fell back.
  void expect_fell_back(std::string_view first) {
    EXPECT_EQ(logged(first), 1u) << first;
    EXPECT_EQ(logged("[Dictation] Cleanup unavailable after "), 1u);
  }
};

TEST_F(SnippetCleanerTest, BlankAndShortUtterancesNeedNoModel) {
  EXPECT_EQ(clean("   "), "");
  EXPECT_EQ(clean(" hello   world "), "Hello world");
  EXPECT_EQ(logged("Cleanup using backend"), 0u);
  EXPECT_TRUE(providers.requests().empty());
}

TEST_F(SnippetCleanerTest, AnOpenAiReplyLosesItsPreambleAndIsUsed) {
  use_openai();
  providers.on(llm::test::ProviderRoute::OpenAiChat,
               FakeReply::json(200, openai_reply("Sure! Here is the cleaned text: Let's meet at noon.")));
  EXPECT_EQ(clean(kDictation, {{"targetApp", "Slack"}, {"extraInstructions", "use bullet points"}}),
            "Let's meet at noon.");

  const Json body = last_body("/v1/chat/completions");
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(body["model"], "gpt-5.4-mini");
  EXPECT_EQ(body["max_completion_tokens"], 160);
  EXPECT_FALSE(body.contains("temperature"));  // a gpt-5 model takes none
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["content"], cleaner_system_prompt());
  const std::string user = body["messages"][1]["content"].get<std::string>();
  EXPECT_TRUE(user.starts_with("System:\n\n\nYou are a dictation assistant.")) << user;
  EXPECT_NE(user.find("Target app: Slack\nStyle: Use natural conversational prose"), std::string::npos) << user;
  EXPECT_NE(user.find("Additional instructions: use bullet points\n\nRaw transcript:\nlets meet at noon\nAssistant:"),
            std::string::npos)
      << user;
  EXPECT_EQ(logged("[Dictation] Cleanup using backend='openai' model=Some(\"gpt-5.4-mini\")"), 1u);
  EXPECT_EQ(logged("[CLEANUP-DBG] cleanup backend=openai input_words=4 took="), 1u);
}

TEST_F(SnippetCleanerTest, ExtraInstructionsAndTheSettingAreCombined) {
  use_openai();
  setting("snippet_cleaner_instructions", "  no emoji ");
  providers.on(llm::test::ProviderRoute::OpenAiChat, FakeReply::json(200, openai_reply("Lets meet at noon.")));
  EXPECT_EQ(clean(kDictation, {{"extraInstructions", " use bullet points "}}), "Lets meet at noon.");
  const std::string user = last_body("/v1/chat/completions")["messages"][1]["content"].get<std::string>();
  EXPECT_NE(user.find("Additional instructions: use bullet points\n\nCustom cleaner instructions: no emoji\n"),
            std::string::npos)
      << user;
  EXPECT_EQ(combine_cleanup_instructions(std::nullopt, std::string(" x ")), "x");
  EXPECT_EQ(combine_cleanup_instructions(std::string("  "), std::nullopt), std::nullopt);
}

TEST_F(SnippetCleanerTest, EveryBackendFailureEndsInTheLocalText) {
  struct Case {
    std::string backend;
    std::string failure;
  };
  ollama_down();
  const std::vector<Case> cases{
      {"openai", "OpenAI key is not configured"},
      {"anthropic", "Anthropic key is not configured"},
      {"groq", "Groq key is not configured"},
      {"ollama", "Ollama is not running"},
      {"llama_run", "No local LLM model installed for snippet cleaner"},
      {"apple_foundation", "Apple Foundation Models not available: Apple Intelligence requires macOS"},
      {"ql_agent", "Not authenticated with Quillory"},
  };
  for (const auto& c : cases) {
    ::ql::test::LogCapture seen;
    setting("snippet_cleaner_backend", c.backend);
    EXPECT_EQ(clean("lets  meet at noon ."), "lets meet at noon.") << c.backend;
    EXPECT_EQ(seen.lines_with(fmt::format("[Dictation] Snippet cleaner backend '{}' failed: {}. Returning the "
                                          "authoritative transcript.",
                                          c.backend, c.failure))
                  .size(),
              1u)
        << c.backend;
    EXPECT_EQ(seen.lines_with("[Dictation] Cleanup unavailable after ").size(), 1u) << c.backend;
  }
  // The cloud agent has no model: its setting is not even read.
  EXPECT_EQ(logged("backend='ql_agent' model=None"), 1u);
}

TEST_F(SnippetCleanerTest, AReplyThatTalksAboutTheTranscriptIsRejectedWithoutLoggingIt) {
  use_openai();
  providers.on(llm::test::ProviderRoute::OpenAiChat,
               FakeReply::json(200, openai_reply("I need more of the transcript to help.")));
  EXPECT_EQ(clean(kDictation), kLocalClean);
  expect_fell_back("[Dictation] Cleaner backend 'openai' returned invalid/meta output; falling back. check=meta_talk "
                   "preview_chars=38");
  // With the debug switch on, the words that made the check refuse it,
  // not the reply nor the dictation.
  EXPECT_EQ(logged("[Dictation] The clean-up was refused by check=meta_talk for: i need more ... transcript"), 1u);
  EXPECT_EQ(logged("I need more"), 0u);
  EXPECT_EQ(logged("to help"), 0u);
  EXPECT_EQ(logged("lets meet at noon"), 0u);
}

// A small model served by Ollama answers with words of its own around
// what the user said, or makes their question a statement: the raw text
// is pasted. With the debug switch on (the info level) the log says which
// check refused each reply and the words that made it refuse; at the
// default level only the check's name is written, never the user's words.
TEST_F(SnippetCleanerTest, AReplyThatChangesTheMeaningIsRefusedAndTheDebugLogSaysForWhichWords) {
  ollama_up();
  setting("snippet_cleaner_backend", "ollama");
  struct Case {
    std::string dictation;
    std::string reply;
    std::string pasted;
    std::string check;
    std::string words;
  };
  const std::vector<Case> cases{
      {"Don't walk the hotel until Monday.", "I would say, \"Don't walk the hotel until Monday.\"",
       "Don't walk the hotel until Monday.", "lead_in", "i would say"},
      {"Is the workshop on the seventh or the eighth of May.", "The workshop on the seventh or the eighth of May.",
       "Is the workshop on the seventh or the eighth of May.", "lost_question",
       "is the workshop on the seventh or the ..."},
      {"The booking system is new on the first on April.", "The booking system was new on the first of April.",
       "The booking system is new on the first on April.", "changed_tense", "\"was\" written for \"is\""},
  };
  for (const auto& c : cases) {
    ::ql::test::LogCapture seen;  // the debug switch on
    ollama.on_generate(FakeOllama::stream({FakeOllama::chunk(c.reply, true)}));
    EXPECT_EQ(clean(c.dictation), c.pasted) << c.reply;
    EXPECT_EQ(seen.lines_with(fmt::format("[Dictation] Cleaner backend 'ollama' returned invalid/meta output; "
                                          "falling back. check={} preview_chars=",
                                          c.check))
                  .size(),
              1u)
        << c.reply;
    EXPECT_EQ(seen.lines_with(fmt::format("[Dictation] The clean-up was refused by check={} for: {}", c.check, c.words))
                  .size(),
              1u)
        << c.reply;
  }
  // The fair clean-up is pasted.
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("Is the workshop on the seventh or the eighth of May?", true)}));
  EXPECT_EQ(clean("Is the workshop on the seventh or the eighth of May."),
            "Is the workshop on the seventh or the eighth of May?");

  // The default level (warn): the check's name, none of the words.
  ::ql::test::ScopedEnv env;
  env.unset("QL_RECORDER_LOG_LEVEL");
  ::ql::test::LogCapture seen;
  log::set_debug_logging(false);
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk(cases[0].reply, true)}));
  EXPECT_EQ(clean(cases[0].dictation), cases[0].pasted);
  EXPECT_EQ(seen.lines_with("check=lead_in preview_chars=").size(), 1u);
  EXPECT_EQ(seen.lines_with("The clean-up was refused").size(), 0u);
  EXPECT_EQ(seen.lines_with("would say").size(), 0u);
}

TEST_F(SnippetCleanerTest, OversizedAndContextLimitedUtterancesSkipTheModel) {
  use_openai();
  // Distinct words: a text that repeats itself would be halved first.
  std::string big;
  for (int i = 0; big.size() < 12980; ++i) big += fmt::format("w{} ", i);
  big += std::string(13000 - big.size(), 'x');
  EXPECT_EQ(clean(big), big);
  EXPECT_EQ(logged("Skipping model cleanup for oversized utterance bytes=13000 words="), 1u);
  clean(sentences(901));
  EXPECT_EQ(logged("Skipping model cleanup for oversized utterance bytes="), 2u);
  EXPECT_TRUE(providers.requests().empty());

  setting("snippet_cleaner_backend", "apple_foundation");
  clean(sentences(200));
  EXPECT_EQ(logged("Skipping stitched cleanup for context-limited backend='apple_foundation' chunks=2"), 1u);
  clean(sentences(50));
  EXPECT_EQ(logged("backend 'apple_foundation' failed: Apple Foundation Models not available"), 1u);
}

TEST_F(SnippetCleanerTest, OllamaGetsThePlainPromptForTheServersFirstModel) {
  ollama_up({FakeOllama::model("llama3.2:3b"), FakeOllama::model("qwen3")});
  setting("snippet_cleaner_backend", "ollama");
  ollama.on_generate(
      FakeOllama::stream({FakeOllama::chunk("Let's meet", false), FakeOllama::chunk(" at noon.", true)}));
  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
  const auto requests = ollama.requests_to("POST", "/api/generate");
  ASSERT_EQ(requests.size(), 1u);
  const Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "llama3.2:3b");
  EXPECT_FALSE(body.contains("system"));
  EXPECT_TRUE(body["prompt"].get<std::string>().starts_with("System:\n\n\nYou are a dictation assistant."));

  ollama.set_models({});
  EXPECT_EQ(clean(kDictation), kLocalClean);
  expect_fell_back("backend 'ollama' failed: No Ollama models available.");
}

TEST_F(SnippetCleanerTest, TheLocalRunnerRunsOnlyAModelFileInsideTheModelFolder) {
  const auto outside = home.app_data() / "models" / "outside.gguf";
  write_bytes(outside, "GGUF");
  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  setting("snippet_cleaner_backend", "llama_run");
  runner.script({FakeRunner::out("Let's meet at noon.")});
  for (const std::string requested : {"../outside.gguf", "/etc/passwd", "missing.gguf"}) {
    ::ql::test::LogCapture seen;
    setting("snippet_cleaner_model", requested);
    EXPECT_EQ(clean(kDictation), "Let's meet at noon.") << requested;
    EXPECT_EQ(seen.lines_with(fmt::format("Requested snippet cleaner model '{}' not found.", requested)).size(), 1u);
    EXPECT_EQ(llm::get_llm_model_path(*llm().model_slot), models::path_text(llm_dir() / "mine.gguf")) << requested;
  }
  // The chat-template prompt goes to the runner as it is, with the reply
  // cap of a clip of four words.
  EXPECT_TRUE(runner.input().starts_with("<|begin_of_text|><|start_header_id|>system<|end_header_id|>"));
  const auto argv = runner.argv();
  const auto n = std::find(argv.begin(), argv.end(), "-n");
  ASSERT_NE(n, argv.end());
  EXPECT_EQ(*(n + 1), "24");

  write_bytes(llm_dir() / "other.gguf", "GGUF");
  setting("snippet_cleaner_model", "other.gguf");
  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
  EXPECT_EQ(llm::get_llm_model_path(*llm().model_slot), models::path_text(llm_dir() / "other.gguf"));
}

// A dictation never queues behind a summary on the local model: with the
// model busy the clean-up is given up at once and the local text pasted.
TEST_F(SnippetCleanerTest, WithTheLocalModelBusyTheCleanUpIsSkippedAtOnce) {
  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  setting("snippet_cleaner_backend", "llama_run");
  runner.script({FakeRunner::out("Let's meet at noon.")});
  auto summary = llm().local_runs->try_admit();  // a summary holds the model
  ASSERT_TRUE(summary && *summary);
  const auto before = runtime->clock().now();
  EXPECT_EQ(clean(kDictation), kLocalClean);
  EXPECT_EQ(runtime->clock().now(), before);  // no wait for the 8 s limit
  EXPECT_FALSE(runner.started());
  expect_fell_back("[Dictation] Snippet cleaner backend 'llama_run' failed: The local model is busy with another "
                   "request.");
  summary->reset();
  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
}

// Armed, the dictation starts a runner that keeps the model loaded: every
// clean-up after it is answered there instead of loading the model again.
TEST_F(SnippetCleanerTest, APrewarmedLocalRunnerStaysLoadedForEveryCleanUp) {
  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  setting("snippet_cleaner_backend", "llama_run");
  runner.script({FakeRunner::out("Let's meet at noon.")});
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
  const auto& kept = *llm().warm_runner;
  ASSERT_TRUE(kept.process_id());

  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
  EXPECT_EQ(clean("lets meet by noon"), "Let's meet at noon.");
  EXPECT_EQ(kept.started(), 1u);
  // Read once it has answered: it writes its arguments as it starts.
  const auto argv = runner.argv();
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--serve"), argv.end());
  // The instructions were read ahead on arming, then both requests reached
  // the one runner, in the model's format, with the reply cap of a clip of
  // four words.
  EXPECT_EQ(llm::test::read_bytes(runner.exe().string() + ".served"), "8\n24\n24\n");
  EXPECT_TRUE(runner.input().starts_with("<|begin_of_text|><|start_header_id|>system<|end_header_id|>"));
  EXPECT_NE(runner.input().find("lets meet by noon"), std::string::npos);
  EXPECT_EQ(logged("[Dictation] Cleanup unavailable after "), 0u);
}

// Arming reads the clean-up's fixed instructions into the kept runner, so
// that at key-up only the dictation's own lines are left to read; the pace
// the runner reports then decides, before anything is sent, whether the
// clean-up can answer within its limit. One that cannot is skipped at once
// (no request, no wait on the clock) and the log says why in one line.
TEST_F(SnippetCleanerTest, TheKeptRunnersPaceDecidesAtOnceWhetherTheCleanUpCanAnswerInTime) {
  setting("snippet_cleaner_backend", "llama_run");
  const std::string served = runner.exe().string() + ".served";
  struct Case {
    const char* model;
    double answer_seconds_per_8_tokens;
    bool cleaned;
  };
  // A reply cap of 24 tokens: at 0.5 s a token that takes 12 s, past the
  // 8 s limit. Each case has a model of its own, so a runner of its own
  // and a pace of its own.
  for (const Case c : {Case{"slow.gguf", 4.0, false}, Case{"fast.gguf", 0.4, true}}) {
    SCOPED_TRACE(c.model);
    write_bytes(llm_dir() / c.model, "GGUF");
    setting("snippet_cleaner_model", c.model);
    std::filesystem::remove(served);
    const auto read_ahead = logged("[Dictation] The kept llama-run has read the clean-up's instructions");
    const auto skipped = logged("[Dictation] Skipping the clean-up: The local model cannot answer in time");
    runner.script({FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 8.0, c.answer_seconds_per_8_tokens)});
    ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
    EXPECT_EQ(runner.input(), dictation_context_prompt("", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(logged("[Dictation] The kept llama-run has read the clean-up's instructions"), read_ahead + 1);

    runner.script({FakeRunner::out("Let's meet at noon.")});
    const auto before = runtime->clock().now();
    EXPECT_EQ(clean(kDictation), c.cleaned ? "Let's meet at noon." : std::string(kLocalClean));
    EXPECT_EQ(runtime->clock().now(), before);
    EXPECT_EQ(llm::test::read_bytes(served), c.cleaned ? "8\n24\n" : "8\n");
    EXPECT_EQ(logged("[Dictation] Skipping the clean-up: The local model cannot answer in time"),
              skipped + (c.cleaned ? 0u : 1u));
    // Armed again for other instructions while that pace is current: where
    // a clean-up cannot answer in time they are not read (the processor is
    // the dictation's), where it can they are.
    constexpr std::string_view kNotRead = "[Dictation] The clean-up's instructions were not read ahead: a clean-up "
                                          "would take about";
    const auto not_read = logged(kNotRead);
    setting("snippet_cleaner_instructions", "Keep it short.");
    ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
    EXPECT_EQ(llm::test::read_bytes(served), c.cleaned ? "8\n24\n8\n" : "8\n");
    EXPECT_EQ(logged(kNotRead), not_read + (c.cleaned ? 0u : 1u));
    setting("snippet_cleaner_instructions", "");
    // After the runner's idle end its pace is forgotten: the next arming
    // reads them and measures the machine as it is then.
    ASSERT_TRUE(llm().warm_runner->end_if_idle(runtime->clock().now() + 10min));
    ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
    EXPECT_EQ(llm::test::read_bytes(served), c.cleaned ? "8\n24\n8\n8\n" : "8\n8\n");
    EXPECT_EQ(logged(kNotRead), not_read + (c.cleaned ? 0u : 1u));
  }
  EXPECT_EQ(logged("[Dictation] Cleanup unavailable after "), 0u);
  EXPECT_EQ(logged("Snippet cleaner backend"), 0u);
}

// One read-ahead measured on a loaded machine (8 tokens in 12 s) must not
// turn the clean-up off for the session: a dictation it refuses is pasted
// as said and the bar is told why; once that measure has aged, the next
// clean-up runs and measures the machine as it is, and the ordinary
// clean-ups after it run.
TEST_F(SnippetCleanerTest, ASlowMeasureAgesAndTheCleanUpsAfterItRun) {
  setting("snippet_cleaner_backend", "llama_run");
  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  const std::string served = runner.exe().string() + ".served";
  EventRecorder recorded(events);
  const std::vector<std::string> skipped{R"({"reason":"the local model is too slow on this computer right now"})"};
  runner.script({FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 8.0, 12.0)});
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
  runner.script({FakeRunner::out("Let's meet at noon."), FakeRunner::pace(30, 24, 0.1, 0.6)});
  EXPECT_EQ(clean(kDictation), kLocalClean);
  EXPECT_EQ(recorded.payload_texts_of(kCleanupSkippedEvent), skipped);

  // Within the measure's lifetime the clean-up is still judged by it.
  runtime->advance(llm::kRunnerPaceLifetime - 1s);
  EXPECT_EQ(clean(kDictation), kLocalClean);
  EXPECT_EQ(llm::test::read_bytes(served), "8\n");
  EXPECT_EQ(recorded.count(kCleanupSkippedEvent), 2u);

  runtime->advance(2s);
  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
  EXPECT_EQ(clean("lets meet by noon"), "Let's meet at noon.");
  EXPECT_EQ(llm::test::read_bytes(served), "8\n24\n24\n");
  EXPECT_EQ(recorded.count(kCleanupSkippedEvent), 2u);
  EXPECT_EQ(llm().warm_runner->started(), 1u);
}

// The read-ahead runs while the user speaks, and the dictation's speech
// step holds the runner still meanwhile: what that run reports of its
// pace is the hold's, and the clean-up at key-up is not judged by it.
TEST_F(SnippetCleanerTest, AReadAheadHeldStillForTheSpeechStepDoesNotRefuseTheCleanUp) {
  ::ql::test::managed_llm_services(app)->processors = 4;
  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  setting("snippet_cleaner_backend", "llama_run");
  const std::string served = runner.exe().string() + ".served";
  runner.script({FakeRunner::sleep_ms(300), FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 0.4, 12.0)});
  ASSERT_TRUE(start_snippet_cleaner_prewarm(dictation()));
  ASSERT_TRUE(drive_until([&] { return llm::test::read_bytes(served) == "8\n"; }));
  { const auto speech_first = llm().warm_runner->hold_still(); }
  ASSERT_TRUE(drive_until([&] { return !dictation().cleaner_prewarm->kept_runner_preparing(); }));
  ASSERT_EQ(logged("[Dictation] The kept llama-run has read the clean-up's instructions"), 1u);
  runner.script({FakeRunner::out("Let's meet at noon.")});
  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
  EXPECT_EQ(llm::test::read_bytes(served), "8\n24\n");
  EXPECT_EQ(logged("[Dictation] Skipping the clean-up"), 0u);
}

// A short dictation is released while its arming still reads the
// instructions into the kept runner: the clean-up waits for that and is
// answered there, instead of being refused as busy (or loading the model
// into a runner of its own). Nothing waits on the runtime's clock.
TEST_F(SnippetCleanerTest, ADictationReleasedWhileItsArmingReadsAheadWaitsForTheKeptRunner) {
  ::ql::test::managed_llm_services(app)->processors = 4;
  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  setting("snippet_cleaner_backend", "llama_run");
  const std::string served = runner.exe().string() + ".served";
  // Every request takes 300 ms of real time.
  runner.script({FakeRunner::sleep_ms(300), FakeRunner::out("Let's meet at noon.")});
  ASSERT_TRUE(start_snippet_cleaner_prewarm(dictation()));
  // The read-ahead has reached the runner.
  ASSERT_TRUE(drive_until([&] { return llm::test::read_bytes(served) == "8\n"; }));
  const auto before = runtime->clock().now();
  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
  EXPECT_EQ(runtime->clock().now(), before);
  EXPECT_EQ(llm::test::read_bytes(served), "8\n24\n");
  EXPECT_EQ(llm().warm_runner->started(), 1u);
  EXPECT_EQ(logged("[Dictation] The kept llama-run has read the clean-up's instructions"), 1u);
  EXPECT_EQ(logged("[Dictation] Cleanup unavailable after "), 0u);
  EXPECT_EQ(logged("[Dictation] The kept llama-run was not ready"), 0u);
}

// On 2 cores the arming is far from done when the clip has been
// transcribed: the raw text goes out at once, nothing is asked of the kept
// runner, and the arming goes on for the next dictation.
TEST_F(SnippetCleanerTest, OnTwoCoresADictationReleasedWhileItsArmingRunsGetsTheRawTextAtOnce) {
  ::ql::test::managed_llm_services(app)->processors = 2;
  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  setting("snippet_cleaner_backend", "llama_run");
  const std::string served = runner.exe().string() + ".served";
  // The read-ahead takes 2 s of real time.
  runner.script({FakeRunner::sleep_ms(2000), FakeRunner::out("Let's meet at noon.")});
  ASSERT_TRUE(start_snippet_cleaner_prewarm(dictation()));
  ASSERT_TRUE(drive_until([&] { return llm::test::read_bytes(served) == "8\n"; }));
  ASSERT_TRUE(dictation().cleaner_prewarm->kept_runner_preparing());
  EXPECT_EQ(clean(kDictation), kLocalClean);
  EXPECT_EQ(logged("[Dictation] Skipping the clean-up: The kept local runner is still getting ready"), 1u);
  EXPECT_EQ(logged("[Dictation] Cleanup unavailable after "), 0u) << "an expected outcome, not a warning";
  // The arming ends as before; the next dictation is cleaned on its runner.
  ASSERT_TRUE(drive_until([&] { return !dictation().cleaner_prewarm->kept_runner_preparing(); }));
  EXPECT_EQ(logged("[Dictation] The kept llama-run has read the clean-up's instructions"), 1u);
  runner.script({FakeRunner::out("Let's meet at noon.")});
  EXPECT_EQ(clean(kDictation), "Let's meet at noon.");
  EXPECT_EQ(llm::test::read_bytes(served), "8\n24\n");
  EXPECT_EQ(llm().warm_runner->started(), 1u);
}

// A provider that answers only once the test lets it, so the reply's
// arrival sits at a chosen point of the runtime's (manual) clock. The
// server's thread shares the state: a request whose client gave up is
// still waking up in it when the test has moved on.
class HeldReply {
 public:
  explicit HeldReply(std::string body) : state_(std::make_shared<State>(std::move(body))) {}
  ~HeldReply() { release(); }
  ::ql::test::FakeResponder responder() {
    return [state = state_](const net::ServerRequest&) {
      state->arrived = true;
      state->released.wait_for(30s);
      return FakeReply::json(200, state->body);
    };
  }
  bool arrived() const { return state_->arrived; }
  void release() {
    if (!state_->done.exchange(true)) state_->release.set_value();
  }

 private:
  struct State {
    explicit State(std::string b) : body(std::move(b)), released(release.get_future().share()) {}
    std::string body;
    std::promise<void> release;
    std::shared_future<void> released;
    std::atomic<bool> arrived{false};
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

TEST_F(SnippetCleanerTest, EachProviderHasItsOwnTimeLimitOnTheRuntimeClock) {
  EXPECT_EQ(kAnthropicCleanupLimit, 11s);
  EXPECT_EQ(kOpenAiCleanupLimit, 10s);
  EXPECT_EQ(kGroqCleanupLimit, 10s);
  struct Case {
    providers::CloudProvider provider;
    std::string backend;
    std::string path;
    std::string body;
    std::optional<std::string> timed_out;
  };
  const std::vector<Case> cases{
      {providers::CloudProvider::Anthropic, "anthropic", "/v1/messages", anthropic_reply("Let's meet at noon."),
       std::nullopt},
      {providers::CloudProvider::OpenAi, "openai", "/v1/chat/completions", openai_reply("Let's meet at noon."),
       "OpenAI cleanup timed out"},
      {providers::CloudProvider::Groq, "groq", "/openai/v1/chat/completions", openai_reply("Let's meet at noon."),
       "Groq cleanup timed out"},
  };
  for (const auto& c : cases) {
    ::ql::test::LogCapture seen;
    keys.set(c.provider, "key-1");
    setting("snippet_cleaner_backend", c.backend);
    HeldReply held(c.body);
    providers.server().on("POST", c.path, held.responder());
    auto rx = shell.invoke("cleanup_dictation_text", Json{{"text", kDictation}}, "main");
    ASSERT_TRUE(drive_until([&] { return held.arrived(); })) << c.backend;
    runtime->advance(10500ms);  // the reply arrives 10.5 s after the request
    held.release();
    std::optional<platform::Reply> reply;
    ASSERT_TRUE(drive_until([&] {
      if (auto got = rx.try_recv()) reply = *got;
      return reply.has_value();
    })) << c.backend;
    ASSERT_TRUE(reply->success) << reply->body;
    EXPECT_EQ(Json::parse(reply->body), c.timed_out ? kLocalClean : "Let's meet at noon.") << c.backend;
    if (c.timed_out)
      EXPECT_EQ(seen.lines_with(*c.timed_out).size(), 1u) << c.backend;
    else
      EXPECT_EQ(seen.lines_with("[CLEANUP-DBG] cleanup backend=anthropic input_words=4 took=10500ms").size(), 1u);
  }
}

TEST_F(SnippetCleanerTest, BackendNamesAndTheTokenBudget) {
  EXPECT_EQ(normalize_cleaner_backend_name(" OpenAI "), "openai");
  EXPECT_EQ(normalize_cleaner_backend_name("ollama:mistral"), "ollama");
  EXPECT_TRUE(is_ql_agent_backend(" QL_Agent"));
  EXPECT_FALSE(is_ql_agent_backend("ollama:ql_agent"));
  EXPECT_EQ(cleanup_output_token_budget(4), 160u);
  EXPECT_EQ(cleanup_output_token_budget(100), 396u);
  EXPECT_EQ(cleanup_output_token_budget(2000), 4096u);
  EXPECT_EQ(cleanup_output_token_budget(std::uint64_t{1} << 31), 160u);  // 3 x words overflows 32 bits
  // The local runner's cap follows the clip, within the budget.
  EXPECT_EQ(local_cleanup_reply_tokens(4), 24u);
  EXPECT_EQ(local_cleanup_reply_tokens(13), 42u);
  EXPECT_EQ(local_cleanup_reply_tokens(100), 216u);
  EXPECT_EQ(local_cleanup_reply_tokens(2000), 4016u);
  EXPECT_EQ(local_cleanup_reply_tokens(std::uint64_t{1} << 31), 160u);
}

// ---- the prewarm ----

TEST_F(SnippetCleanerTest, TwoPrewarmsInQuickSuccessionLoadTheOllamaModelOnce) {
  ollama_up();
  setting("snippet_cleaner_backend", "ollama");
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("ok", true)}));
  auto first = shell.invoke("prewarm_snippet_cleaner", Json::object(), "main");
  auto second = shell.invoke("prewarm_snippet_cleaner", Json::object(), "main");
  std::optional<platform::Reply> a, b;
  ASSERT_TRUE(drive_until([&] {
    if (auto got = first.try_recv()) a = *got;
    if (auto got = second.try_recv()) b = *got;
    return a && b && logged("[Dictation][Timing] prewarm took=") == 1;
  }));
  EXPECT_EQ(a->body, "null");
  EXPECT_EQ(b->body, "null");
  const auto generated = ollama.requests_to("POST", "/api/generate");
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0].body, R"({"model":"llama3.2","prompt":"ok","stream":true})");
  EXPECT_EQ(logged("[Dictation] Prewarmed Ollama snippet cleaner (llama3.2)"), 1u);

  // Once it has ended, the next start runs again.
  EXPECT_TRUE(start_snippet_cleaner_prewarm(dictation()));
  ASSERT_TRUE(drive_until([&] { return logged("[Dictation][Timing] prewarm took=") == 2; }));
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate").size(), 2u);
}

TEST_F(SnippetCleanerTest, PrewarmSelectsTheLocalModelOrSaysThereIsNone) {
  setting("snippet_cleaner_backend", "llama_run");
  auto none = runtime->block_on(prewarm_snippet_cleaner_task(dictation()));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no local LLM model installed");

  write_bytes(llm_dir() / "mine.gguf", "GGUF");
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
  EXPECT_EQ(llm::get_llm_model_path(*llm().model_slot), models::path_text(llm_dir() / "mine.gguf"));
  EXPECT_EQ(logged("[Dictation] Prewarmed llama-run snippet cleaner"), 1u);
  // Loaded, and no model asked for: nothing to do (a removed file is no
  // longer loaded, so the file stays here).
  setting("snippet_cleaner_model", "  ");
  EXPECT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
}

TEST_F(SnippetCleanerTest, PrewarmOpensAProviderConnectionOnlyWithAKey) {
  setting("snippet_cleaner_backend", "openai");
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
  EXPECT_TRUE(providers.requests().empty());
  EXPECT_EQ(logged("Prewarmed OpenAI cleanup connection"), 0u);

  keys.set(providers::CloudProvider::Anthropic, "sk-ant-1");
  providers.accept_key("anthropic", "sk-ant-1");
  setting("snippet_cleaner_backend", "anthropic");
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
  const auto sent = providers.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host, "api.anthropic.com");
  EXPECT_EQ(sent[0].request.method, "GET");
  EXPECT_EQ(sent[0].request.path, "/v1/models");
  EXPECT_EQ(sent[0].request.headers.get("x-api-key"), "sk-ant-1");
  EXPECT_EQ(sent[0].request.headers.get("anthropic-version"), "2023-06-01");
  EXPECT_EQ(logged("[Dictation] Prewarmed Anthropic cleanup connection"), 1u);
}

TEST_F(SnippetCleanerTest, TheCloudAgentCleansThroughTheCloudsTransform) {
  ::ql::test::FakeCloud fake;
  fake.accept_any_token();
  cloud::ScopedCloudHttpClients cloud_clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
  ::ql::test::sign_in(app, "tok", "ws-1");
  setting("snippet_cleaner_backend", "ql_agent");
  EXPECT_EQ(clean("lets  meet at noon"), "Lets meet at noon.");
  const auto sent = fake.requests_to("/v3/rest/recorder/transform");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body)["text"], "lets  meet at noon");
  EXPECT_EQ(logged("[QLTransform] token=cached"), 1u);
}

TEST_F(SnippetCleanerTest, PrewarmOfTheCloudAgentLogsOnlyTheTokensLength) {
  ::ql::test::FakeCloud fake;
  cloud::ScopedCloudHttpClients cloud_clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
  setting("snippet_cleaner_backend", "ql_agent");
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
  EXPECT_EQ(logged("[QLTransform] prewarm auth resolved"), 0u);
  EXPECT_EQ(logged("[Dictation] Prewarmed Quillory cleanup connection"), 1u);

  ::ql::test::sign_in(app, "secret-token-1", "ws-1");
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(dictation())));
  EXPECT_EQ(logged("[QLTransform] prewarm auth resolved (14 char token cached)"), 1u);
  EXPECT_EQ(logged("secret-token-1"), 0u);
  EXPECT_EQ(logged("[Dictation] Prewarmed Quillory cleanup connection"), 2u);
  // The connection is opened with a cross-origin preflight of the transform.
  const auto preflight = fake.requests_to("/v3/rest/recorder/transform");
  ASSERT_EQ(preflight.size(), 1u);
  EXPECT_EQ(preflight[0].method, "OPTIONS");
  EXPECT_EQ(preflight[0].headers.get("Access-Control-Request-Method"), std::optional<std::string_view>("POST"));
}

}  // namespace
}  // namespace ql::dictation
