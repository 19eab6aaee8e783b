// Counting prompts' tokens with the local model's own tokenizer: the real
// runner counts what a run reads, one counting runner serves every count
// for its model until it idles or another model is asked about, a
// vocabulary that cannot be read is said once, and a long prompt's run is
// sized by its count.

#include "llm/prompt_tokens.hpp"

#include <atomic>
#include <set>
#include <thread>

#include "gguf_model_writer.hpp"
#include "llm/inference.hpp"
#include "llm/warm_runner.hpp"
#include "llm_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/real_app.hpp"

namespace ql::llm::test {
namespace {

using namespace std::chrono_literals;

// Words of the texts below, held whole by the generated vocabulary: English
// and Russian words, and numbers.
const std::vector<std::string>& held_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w = tools::common_english_words();
    for (const char* extra : {"2026", "1234", "agreed", "plan", "budget", "next", "meeting", "Спикер", "мы", "обсудили", "цифры", "и", "договорились",
                              "о", "следующем", "шаге", "плана"})
      w.push_back(extra);
    return w;
  }();
  return words;
}

// A generated model whose vocabulary holds `held_words` whole.
Result<void> write_word_model(const fs::path& file, std::uint32_t trained = 4096) {
  tools::LlamaModelSpec spec;
  spec.shape.n_vocab = 12000;
  spec.shape.n_ctx_train = trained;
  spec.words = held_words();
  fs::create_directories(file.parent_path());
  return tools::write_llama_model(file, spec);
}

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() + piece.size() <= bytes) text += piece;
  return text;
}

class PromptTokensTest : public LlmTest {
 protected:
  PromptTokensTest() { use_runner_folder(fs::absolute(::ql::test::beside_test_program(QL_LLAMA_RUN)).parent_path()); }
  PromptTokenCounter& counter() { return *llm().prompt_tokens; }
  fs::path word_model(const std::string& name = "words.gguf", std::uint32_t trained = 4096) {
    const fs::path file = llm_dir() / name;
    auto written = write_word_model(file, trained);
    EXPECT_TRUE(written) << written.error().message;
    return file;
  }
  ::ql::test::LogCapture logs;
};

// The count is the one a run reads (a fresh kept runner reads all of its
// first prompt), and it is far from what bytes would say: a held word is a
// token, a word the vocabulary lacks falls apart into byte tokens.
TEST_F(PromptTokensTest, CountsAreTheTokensARunReads) {
  const auto model = word_model();
  ASSERT_TRUE(set_llm_model_path(llm(), model));
  struct Case {
    std::string prompt;
    double least_bytes_a_token;  // bytes / count at least
    double most_bytes_a_token;   // and at most
  };
  const Case cases[] = {
      {repeated("we agreed on the plan and the budget for the next meeting. ", 600), 3.5, 8},
      {repeated("Спикер: мы обсудили цифры и договорились о следующем шаге плана. ", 600), 6, 16},
      {repeated("1234 2026 ", 300), 3.5, 6},
      {repeated("zqxv ", 300), 0.5, 1.5},  // no word of it is held
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt.substr(0, 20));
    const auto counted = counter().count(llm(), model, c.prompt);
    ASSERT_TRUE(counted);
    const double bytes_a_token = static_cast<double>(c.prompt.size()) / static_cast<double>(*counted);
    EXPECT_GE(bytes_a_token, c.least_bytes_a_token);
    EXPECT_LE(bytes_a_token, c.most_bytes_a_token);
    const auto fresh = std::make_shared<WarmLocalRunner>();
    ASSERT_TRUE(fresh->run(llm(), LlamaRunRequest{.prompt = c.prompt, .max_tokens = 1}));
    ASSERT_TRUE(fresh->last_request_pace());
    EXPECT_EQ(static_cast<std::size_t>(fresh->last_request_pace()->read), *counted);
    fresh->close();
  }
  EXPECT_EQ(counter().started(), 1u) << "one counting runner for every count of the model";
}

TEST_F(PromptTokensTest, OneCountingRunnerUntilItIdlesOrAnotherModelIsAsked) {
  const auto first = word_model("first.gguf");
  const auto second = word_model("second.gguf");
  ASSERT_TRUE(counter().count(llm(), first, "the plan"));
  const auto pid = counter().process_id();
  ASSERT_TRUE(pid);
  ASSERT_TRUE(counter().count(llm(), first, "the budget"));
  EXPECT_EQ(counter().process_id(), pid);

  ASSERT_TRUE(counter().count(llm(), second, "the plan"));
  EXPECT_EQ(counter().started(), 2u);
  EXPECT_NE(counter().process_id(), pid);

  // Idle for its whole spell, it ends by itself.
  runtime->manual_clock()->set_now(runtime->clock().now() + kPromptCounterIdle);
  runtime->run_until_idle();
  EXPECT_FALSE(counter().process_id());
  ASSERT_TRUE(counter().count(llm(), second, "the plan"));
  EXPECT_EQ(counter().started(), 3u);

  counter().close();
  EXPECT_FALSE(counter().process_id());
  EXPECT_FALSE(counter().count(llm(), second, "the plan"));
}

// A file the runner cannot load and a runner that cannot be found: no
// count, said once in the log for each model, and nothing started again
// for it; a readable model counts again.
TEST_F(PromptTokensTest, AVocabularyThatCannotBeReadIsSaidOnce) {
  const auto broken = llm_dir() / "broken.gguf";
  write_bytes(broken, "GGUF and nothing more");
  EXPECT_FALSE(counter().count(llm(), broken, "the plan"));
  EXPECT_FALSE(counter().count(llm(), broken, "the budget"));
  EXPECT_EQ(counter().started(), 1u);
  const auto said = logs.lines_with("cannot be read");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("broken.gguf"), std::string::npos) << said[0];

  const auto model = word_model();
  EXPECT_TRUE(counter().count(llm(), model, "the plan"));

  // A record whose runner search finds no runner.
  ::ql::test::TempDir empty;
  const auto nowhere = ::ql::test::llm_services(app);
  ::ql::test::use_runner_folder(nowhere, empty.path());
  EXPECT_FALSE(nowhere.prompt_tokens->count(nowhere, model, "the plan"));
  EXPECT_FALSE(nowhere.prompt_tokens->count(nowhere, model, "the plan"));
  EXPECT_EQ(nowhere.prompt_tokens->started(), 0u);
  EXPECT_EQ(logs.lines_with("cannot be read").size(), 2u);
}

// A long prompt's run is sized by its count: English held whole takes a
// smaller context than its bytes / 3, letters the vocabulary lacks a larger
// one (at bytes / 3 the runner would have cut its middle); a prompt past
// the model's training is said before the run. A short prompt fits
// whatever its vocabulary, and is not counted.
TEST_F(PromptTokensTest, ALongPromptsRunIsSizedByItsCount) {
  ASSERT_TRUE(set_llm_model_path(llm(), word_model("wide.gguf", 32768)));
  const auto english = repeated("we agreed on the plan and the budget for the next meeting. ", 30000);
  const auto unheld = repeated("Здравствуйте, друзья! ", 12000);
  for (const auto& prompt : {english, unheld}) {
    const auto prepared = prepare_llama_run(llm(), LlamaRunRequest{.prompt = prompt, .max_tokens = 512});
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(prepared->prompt_tokens);
    EXPECT_EQ(prepared->sizing.context_size, std::max<std::size_t>(*prepared->prompt_tokens, 3072) + 1024);
    EXPECT_LE(*prepared->prompt_tokens + 512, prepared->sizing.context_size);
  }
  EXPECT_LT(*prepare_llama_run(llm(), {.prompt = english, .max_tokens = 512})->prompt_tokens, english.size() / 3);
  EXPECT_GT(*prepare_llama_run(llm(), {.prompt = unheld, .max_tokens = 512})->prompt_tokens, unheld.size() / 3 + 1024);
  EXPECT_TRUE(logs.lines_with("The prompt has").empty());

  const auto started = counter().started();
  const auto short_one = prepare_llama_run(llm(), LlamaRunRequest{.prompt = "the plan", .max_tokens = 512});
  ASSERT_TRUE(short_one);
  EXPECT_FALSE(short_one->prompt_tokens);
  EXPECT_EQ(counter().started(), started);

  ASSERT_TRUE(set_llm_model_path(llm(), word_model("narrow.gguf", 2048)));
  const auto cut = prepare_llama_run(llm(), LlamaRunRequest{.prompt = unheld, .max_tokens = 512});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->sizing.context_size, 2048u);
  EXPECT_EQ(logs.lines_with("The prompt has").size(), 1u);
}

TEST(PromptTokenCounterStress, CountsFromManyThreadsWhileModelsChangeAndIdle) {
  ::ql::test::RealApp world(RuntimeOptions{.workers = 2, .blocking_threads = 4});
  const auto llm = ::ql::test::llm_services(world.app);
  ::ql::test::use_runner_folder(llm, fs::absolute(::ql::test::beside_test_program(QL_LLAMA_RUN)).parent_path());
  const fs::path first = world.home.app_data() / "first.gguf", second = world.home.app_data() / "second.gguf";
  ASSERT_TRUE(write_word_model(first));
  ASSERT_TRUE(write_word_model(second));
  const std::string prompt = "we agreed on the plan and the budget";
  const auto expected = llm.prompt_tokens->count(llm, first, prompt);
  ASSERT_TRUE(expected);

  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      (void)llm.prompt_tokens->end_if_idle(world.runtime->clock().now(), 0s);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> callers;
  std::atomic<int> counted{0};
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&, i] {
      for (int n = 0; n < 6; ++n) {
        const auto tokens = llm.prompt_tokens->count(llm, (i + n) % 2 ? first : second, prompt);
        EXPECT_EQ(tokens, expected);
        if (tokens) ++counted;
      }
    });
  for (auto& c : callers) c.join();
  done = true;
  churn.join();
  EXPECT_EQ(counted, 24);
  llm.prompt_tokens->close();
}

}  // namespace
}  // namespace ql::llm::test
