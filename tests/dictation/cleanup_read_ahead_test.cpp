// The clean-up's instructions read into the kept runner while the user
// speaks, on the real runner and a generated model in TinyLlama's chat
// format whose vocabulary holds English words whole: at key-up the runner
// keeps every token of the opening the clean-up's prompt shares with them
// and reads only the dictation's own lines; after a clean-up, the next
// read-ahead names its application and tone, which leaves only the
// dictation's words; a first dictation's read-ahead names the application
// in front when it is armed.
//
// The kept runner foresees a request's time from the pace its requests
// measure, and a clean-up or read-ahead it foresees past the clean-up's
// limit is not run; on a loaded machine the measured pace would decide
// what these cases see. Their runner assumes a fast machine's pace
// instead, so the read-aheads and clean-ups always run (the gates have
// cases of their own with the fake runner's reported pace).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_values.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation/snippet_cleaner.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "gguf_model_writer.hpp"
#include "llm/chat_format.hpp"
#include "llm/inference.hpp"
#include "llm/llm_fixture.hpp"
#include "llm/model_slot.hpp"
#include "llm/warm_runner.hpp"
#include "support/build_paths.hpp"
#include "support/llm_services.hpp"

namespace ql::dictation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReadAheadSaid =
    "so I think we should move the launch to next Tuesday and tell the whole team";

// The frequent words and every word of `texts`, each once.
std::vector<std::string> read_ahead_vocabulary(const std::vector<std::string>& texts) {
  std::vector<std::string> words = tools::common_english_words();
  std::set<std::string> seen(words.begin(), words.end());
  for (const auto& text : texts) {
    std::string word;
    for (const char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
        word += c;
        continue;
      }
      if (!word.empty() && seen.insert(word).second) words.push_back(word);
      word.clear();
    }
  }
  return words;
}

class CleanupReadAheadTest : public llm::test::LlmTest {
 protected:
  CleanupReadAheadTest() {
    ::ql::test::managed_llm_services(app)->warm_runner = std::make_shared<llm::WarmLocalRunner>(
        llm::RunnerPace{.load_seconds = 0.1,
                        .prompt_seconds_per_token = 0.001,
                        .generation_seconds_per_token = 0.002,
                        .prompt_bytes_per_token = 4});
    use_runner_folder(fs::absolute(::ql::test::beside_test_program(QL_LLAMA_RUN)).parent_path());
    fs::create_directories(llm_dir());
  }
  // A generated model (named as TinyLlama: the runner writes the prompt in
  // its chat format) whose vocabulary holds the words of `texts` whole.
  fs::path tinyllama_model(const std::vector<std::string>& texts) {
    tools::LlamaModelSpec spec;
    spec.shape.n_vocab = 12000;
    spec.words = read_ahead_vocabulary(texts);
    const fs::path model = llm_dir() / "tinyllama-generated.gguf";
    auto written = tools::write_llama_model(model, spec);
    EXPECT_TRUE(written) << written.error().message;
    return model;
  }
  llm::WarmLocalRunner& kept() { return *llm().warm_runner; }
  // Tokens the runner read of `prompt` (those it held from the request
  // before not counted).
  int read_of(std::string_view prompt) {
    const auto answer = kept().run(llm(), llm::LlamaRunRequest{.prompt = prompt, .max_tokens = 2});
    EXPECT_TRUE(answer) << answer.error().message;
    const auto pace = kept().last_request_pace();
    return pace ? pace->read : -1;
  }
};

TEST_F(CleanupReadAheadTest, AtKeyUpTheKeptRunnerReadsOnlyTheDictationsLines) {
  const std::string instructions = dictation_context_prompt("", std::nullopt, std::nullopt, std::nullopt);
  const std::string asked = dictation_context_prompt(kReadAheadSaid, std::string("Slack"), std::nullopt, std::nullopt);
  // The same model twice: under a plain name the runner reads the prompt
  // as given.
  const fs::path tinyllama = tinyllama_model({instructions, asked, "system user assistant"});
  const fs::path plain = llm_dir() / "generated.gguf";
  fs::copy_file(tinyllama, plain);

  // What the two prompts share as text: the chat format's opening up to the
  // target's line, whose name is the dictation's own.
  const std::string formatted = llm::format_chat_prompt(llm::ChatFamily::Zephyr, instructions);
  const std::size_t target = formatted.find("Target app:");
  ASSERT_NE(target, std::string::npos);
  const std::string shared = formatted.substr(0, target + std::string_view("Target app:").size());
  ASSERT_TRUE(llm::format_chat_prompt(llm::ChatFamily::Zephyr, asked).starts_with(shared));
  ASSERT_TRUE(llm::set_llm_model_path(llm(), plain));
  const int shared_tokens = read_of(shared);

  // Armed: the instructions; at key-up: the clean-up's prompt.
  ASSERT_TRUE(llm::set_llm_model_path(llm(), tinyllama));
  const int instruction_tokens = read_of(instructions);
  const int at_key_up = read_of(asked);
  // The same prompt on a runner that holds nothing (a request on another
  // model replaces the runner, and the next one back again).
  ASSERT_TRUE(llm::set_llm_model_path(llm(), plain));
  ASSERT_EQ(read_of(shared), shared_tokens);
  ASSERT_TRUE(llm::set_llm_model_path(llm(), tinyllama));
  const int whole = read_of(asked);
  const auto started = kept().started();

  EXPECT_EQ(started, 4u);
  EXPECT_EQ(whole - at_key_up, shared_tokens) << "the opening kept from the read-ahead";
  EXPECT_GT(shared_tokens, instruction_tokens - 40) << "all but the read-ahead's last lines are shared";
  // The dictation's lines: the target, the style, the transcript's 16 words
  // and the format's close; no instruction among them.
  EXPECT_LT(at_key_up, 60);
  EXPECT_GT(instruction_tokens, 200);
  RecordProperty("tokens", fmt::format("instructions {}, shared {}, at key-up {}, whole {}", instruction_tokens,
                                       shared_tokens, at_key_up, whole));
}

TEST_F(CleanupReadAheadTest, AfterACleanUpTheNextReadAheadNamesItsApplicationAndTone) {
  const std::string later_said = "tell the team we should move the launch";
  const fs::path model = tinyllama_model(
      {dictation_context_prompt(kReadAheadSaid, std::string("Slack"), std::string("casual"), std::nullopt), later_said,
       "system user assistant"});
  ASSERT_TRUE(app::write_settings_value(app.settings, "snippet_cleaner_backend", nlohmann::json("llama_run")));
  ASSERT_TRUE(llm::set_llm_model_path(llm(), model));
  DictationServices services = *state.try_get<DictationServices>();
  auto clean_in_slack = [&](std::string_view said) {
    const auto cleaned = runtime->block_on(
        clean_dictation_text(services, std::string(said), std::string("Slack"), std::string("casual"), std::nullopt));
    EXPECT_TRUE(cleaned) << cleaned.error().message;
    const auto pace = kept().last_request_pace();
    return pace ? pace->read : -1;
  };

  // The first arming knows no application: the runner holds the lines
  // before its name.
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(services)));
  const int first = clean_in_slack(kReadAheadSaid);
  // The runner idles out; the next arming reads the instructions for Slack
  // in the casual tone.
  ASSERT_TRUE(kept().end_if_idle(runtime->clock().now() + llm::kWarmRunnerIdle + std::chrono::seconds(1)));
  ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(services)));
  EXPECT_EQ(kept().started(), 2u);
  const int later = clean_in_slack(later_said);

  // Left at key-up: the 8 words and the format's close (8 tokens).
  EXPECT_LE(later, 20);
  EXPECT_GE(first - later, 15) << "the application's and the tone's lines were held";
  RecordProperty("tokens", fmt::format("first {}, later {}", first, later));
}

// A first dictation, armed with the application in front known: the
// read-ahead names it and the cleaner's instructions setting, so at key-up
// the runner reads the dictation's words alone. Armed again with another
// application in front, the warm runner reads that one's lines ahead; a
// dictation released into yet another application still reads every line
// from its application's name on (the runner keeps only what the two
// prompts share), as it did when no application was named.
TEST_F(CleanupReadAheadTest, AFirstDictationsReadAheadNamesTheApplicationInFrontAtArming) {
  constexpr std::string_view kRules = "Keep British spelling.";
  const std::string later_said = "tell the team we should move the launch";
  std::vector<std::string> texts{"system user assistant", std::string(kReadAheadSaid)};
  for (const char* app : {"Slack", "Mail", "Notes"})
    texts.push_back(
        dictation_context_prompt(later_said, std::string(app), std::string("default"), std::string(kRules)));
  const fs::path model = tinyllama_model(texts);
  ASSERT_TRUE(app::write_settings_value(app.settings, "snippet_cleaner_backend", nlohmann::json("llama_run")));
  ASSERT_TRUE(app::write_settings_value(app.settings, "snippet_cleaner_instructions", nlohmann::json(kRules)));
  ASSERT_TRUE(llm::set_llm_model_path(llm(), model));
  DictationServices services = *state.try_get<DictationServices>();
  // Key-down with `front` in front (the tracker's record: no display here).
  auto armed_in = [&](const char* front) {
    services.frontmost->remember(FrontmostApp{.name = front});
    ASSERT_TRUE(runtime->block_on(prewarm_snippet_cleaner_task(services)));
  };
  // Key-up: the clean-up as the front end asks for it; the tokens read.
  auto released_in = [&](const char* target, std::string_view said) {
    const auto cleaned = runtime->block_on(
        clean_dictation_text(services, std::string(said), std::string(target), std::string("default"), std::nullopt));
    EXPECT_TRUE(cleaned && !cleaned->empty()) << (cleaned ? *cleaned : cleaned.error().message);
    const auto pace = kept().last_request_pace();
    return pace ? pace->read : -1;
  };

  armed_in("Slack");
  // The 16 words and the format's close (8 tokens).
  const int first = released_in("Slack", kReadAheadSaid);
  EXPECT_LE(first, 28);
  armed_in("Mail");
  const int into_mail = released_in("Mail", later_said);
  EXPECT_LE(into_mail, 20);
  EXPECT_EQ(kept().started(), 1u);

  armed_in("Slack");
  const int moved = released_in("Notes", later_said);
  // The same dictation after a read-ahead that names no application.
  ASSERT_GT(read_of(dictation_context_prompt("", std::nullopt, std::nullopt, std::string(kRules))), 0);
  const int unnamed = released_in("Notes", later_said);
  EXPECT_EQ(moved, unnamed);
  EXPECT_GE(moved - into_mail, 15) << "the application's, the tone's and the instructions' lines read again";
  RecordProperty("tokens", fmt::format("first {}, into Mail {}, moved to Notes {}", first, into_mail, moved));
}

// What the arming guesses, in each case the memory can be in.
TEST(LikelyCleanupContext, TheLastCleanUpsForTheSameApplicationElseTheOneInFrontWithTheSettings) {
  const std::optional<std::string> none;
  const CleanupContext slack{"Slack", "casual", "Old rules"};
  struct Case {
    const char* what;
    CleanupContext last;
    std::optional<std::string> front;
    CleanupContext likely;
  };
  const Case cases[] = {
      {"a first dictation", {}, "Mail", {"Mail", none, "Rules"}},
      {"the same application, named with spaces", slack, " Slack ", slack},
      {"another application: the usual tone, today's rules", slack, "Mail", {"Mail", "casual", "Rules"}},
      {"nothing in front", slack, none, slack},
      {"nothing in front before any clean-up", {}, "  ", {none, none, "Rules"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(likely_cleanup_context(c.last, c.front, std::string("Rules")), c.likely);
  }
}

// Clean-ups remember their context while prewarms read it and read ahead,
// on the runtime's threads: every read is one context written whole.
TEST(CleanupContextStress, RememberedAndReadFromManyThreads) {
  SnippetCleanerPrewarmFlag state;
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  auto whole = [](const CleanupContext& seen) {
    return seen.target_app && seen.profile == *seen.target_app + " tone" &&
           seen.instructions == *seen.target_app + " rules";
  };
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const std::string app = fmt::format("app {}", t);
      for (int i = 0; i < 2000; ++i) {
        state.remember({app, app + " tone", app + " rules"});
        const CleanupContext seen = state.last_context();
        if (!seen.target_app || seen.profile != *seen.target_app + " tone" ||
            seen.instructions != *seen.target_app + " rules")
          ++torn;
        // An arming for this thread's application: the last context when
        // it names it, else one made for it (in the last one's tone).
        const CleanupContext likely = likely_cleanup_context(state.last_context(), app, std::nullopt);
        if (likely.target_app != app || !likely.profile || !likely.profile->ends_with(" tone")) ++torn;
        if (i % 2) state.read_ahead(likely);
        const auto held = state.held_by_kept_runner();
        if (!held || !held->target_app || !held->profile || !held->profile->ends_with(" tone")) ++torn;
        // Made for an application (no rules set) or a clean-up's whole.
        if (held && held->instructions && !whole(*held)) ++torn;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
}

// Armings get the kept runner ready while clean-ups wait for them, on the
// multi-threaded runtime with the real clock: every wait ends, none misses
// the end of the last preparation, and one against a preparation that does
// not end gives up at its deadline.
TEST(KeptRunnerReadyStress, CleanUpsWaitForArmingsOnManyThreads) {
  Runtime rt(RuntimeOptions{.workers = 4, .blocking_threads = 2});
  auto flag = std::make_shared<SnippetCleanerPrewarmFlag>();
  Clock& clock = rt.clock();
  std::atomic<int> ready{0};
  std::atomic<int> early{0};
  std::atomic<int> preparing{0};
  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 3; ++i) {
      // Counted before the round's waiters start, as an arming begins
      // before its dictation's key-up.
      flag->preparing(true);
      ++preparing;
      tasks.push_back(spawn(rt.executor(), [flag, &clock, &preparing]() -> Task<void> {
        co_await sleep_for(clock, std::chrono::microseconds(200));
        --preparing;
        flag->preparing(false);
      }));
    }
    for (int i = 0; i < 3; ++i)
      tasks.push_back(spawn(rt.executor(), [flag, &clock, &ready, &early, &preparing]() -> Task<void> {
        if (co_await flag->kept_runner_ready(clock, clock.now() + std::chrono::seconds(30))) ++ready;
        if (preparing.load() != 0) ++early;
      }));
    for (auto& task : tasks) rt.block_on(task.join(), std::chrono::seconds(60));
  }
  EXPECT_EQ(ready.load(), kRounds * 3);
  EXPECT_EQ(early.load(), 0);

  flag->preparing(true);
  const Instant asked = clock.now();
  EXPECT_FALSE(rt.block_on(flag->kept_runner_ready(clock, asked + std::chrono::milliseconds(20)),
                           std::chrono::seconds(60)));
  EXPECT_GE(clock.now() - asked, std::chrono::milliseconds(20));
  flag->preparing(false);
  EXPECT_TRUE(rt.block_on(flag->kept_runner_ready(clock, clock.now()), std::chrono::seconds(60)));
  rt.stop();
}

}  // namespace
}  // namespace ql::dictation
