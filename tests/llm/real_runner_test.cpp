// The real runner, llama-run, on a generated model: tokens stream as they
// are generated, -n stops it, and the time-out and cancellation stop it.
// With QL_LLM_TEST_MODEL naming a real GGUF model, one more test runs it.

#include <cstdlib>
#include <future>
#include <regex>
#include <thread>

#include "core/text.hpp"
#include "gguf_model_writer.hpp"
#include "llm/gguf_file.hpp"
#include "llm/inference.hpp"
#include "llm/prompts.hpp"
#include "llm_fixture.hpp"

namespace ql::llm::test {
namespace {

using namespace std::chrono_literals;

// Runs the llama-run program itself on small generated model files and checks what the inference
// calls return and stream. The constructor points the runner search at the folder beside the test
// program. The streaming and stopping tests first call load_generated_model, which writes a model
// and selects it, since a run uses the selected model. The header test writes its own files and
// expects the selection to be refused, and the last test takes its model from the environment.
class RealRunnerTest : public LlmTest {
 protected:
  RealRunnerTest() {
    use_runner_folder(fs::absolute(::ql::test::beside_test_program(QL_LLAMA_RUN)).parent_path());
  }
  // The assertions need a void function, and a failed one leaves only this helper: the calling
  // test goes on.
  void load_generated_model() {
    const fs::path model = llm_dir() / "generated.gguf";
    fs::create_directories(llm_dir());
    auto written = tools::write_llama_model(model, {});
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_TRUE(set_llm_model_path(llm(), model));
  }
  // Words " w<n>" as the generated model's vocabulary has them.
  static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    // Static, so it is built once. The iterators keep a pointer to it, so it must outlive the
    // loop.
    static const std::regex word("w[0-9]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
      out.push_back(it->str());
    return out;
  }
};

TEST_F(RealRunnerTest, AHeaderTheRunnerWouldAbortOnNeverReachesIt) {
  const fs::path model = llm_dir() / "generated.gguf";
  fs::create_directories(llm_dir());
  ASSERT_TRUE(tools::write_llama_model(model, {}));
  // The generated file is sound, and every tensor lies inside it.
  const auto summary = read_gguf_summary(model);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->architecture, "llama");
  EXPECT_EQ(summary->block_count, 2u);
  // The two bounds catch a computed end that lies past the file as well as one that misses most of
  // the tensor data.
  EXPECT_LE(summary->data_end, fs::file_size(model));
  EXPECT_GT(summary->data_end, fs::file_size(model) / 2);

  // The same file with its layer count set to what makes the runner abort.
  std::string bytes = read_bytes(model);
  const std::string key = "llama.block_count";
  const auto at = bytes.find(key);
  ASSERT_NE(at, std::string::npos);
  // In a GGUF header the key's text is followed by the value's type and then the value. The key is
  // 17 bytes long, so a key found at offset 100 has its value at 121.
  const std::size_t value_at = at + key.size() + 4;  // past the key and its 32-bit type
  for (const std::uint32_t layers : {0u, 0xffffffffu}) {
    SCOPED_TRACE(layers);
    // GGUF numbers are little-endian, so the lowest byte goes first. Both rounds overwrite the
    // same four bytes.
    for (int i = 0; i < 4; ++i) bytes[value_at + i] = static_cast<char>((layers >> (8 * i)) & 0xff);
    const fs::path damaged = llm_dir() / "damaged.gguf";
    write_bytes(damaged, bytes);
    const auto refused = set_llm_model_path(llm(), damaged);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The local model file damaged.gguf cannot be used: its layer count is " +
                                           std::to_string(layers) + ". Download it again or choose another model.");
    // No sound model was selected before, so the slot has to be still empty after the refusal.
    EXPECT_FALSE(is_llm_model_loaded(*llm().model_slot));
  }
}

TEST_F(RealRunnerTest, TokensStreamAndTheTokenCountStopsTheRun) {
  load_generated_model();
  EventRecorder events(this->events);
  const auto answer = run_llama_run(llm(), "<|begin_of_text|>w1 w2 w3 w4", 8, "llm-token");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(words(*answer).size(), 8u) << *answer;
  // One word and seven more, each after a space: 8 in all, as many as the token limit.
  EXPECT_TRUE(std::regex_match(*answer, std::regex("w[0-9]+( w[0-9]+){7}"))) << *answer;
  std::string streamed;
  for (const auto& piece : events.payloads_of("llm-token")) streamed += piece.get<std::string>();
  EXPECT_GE(events.count("llm-token"), 1u);
  // The pieces carry the white space the tokens have, and the answer is the same text trimmed.
  EXPECT_EQ(text::trim_white_space(streamed), *answer);
}

TEST_F(RealRunnerTest, TheTimeOutAndCancellationStopAGeneration) {
  load_generated_model();
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "timed out");
    // Atomic, because the run's thread counts while this one reads.
    std::atomic<int> pieces{0};
    std::stop_source stop;
    // Enough tokens to run for minutes: only the time-out or the cancel ends it.
    LlamaRunRequest request{.prompt = "w1 w2", .max_tokens = 100000, .stop = stop.get_token()};
    request.on_piece = [&](const std::string&) { ++pieces; };
    // The services are copied into the lambda, but the request is used by reference. The future is
    // declared last and waits in its destructor, so the request and the counter outlive the run
    // even when an assertion leaves early.
    auto run = std::async(std::launch::async, [&, llm = llm()] { return run_llama(llm, request); });
    // Real time, unlike the runtime's clock, which is moved by hand below. Waiting for a first
    // piece makes sure that a generation under way is what gets stopped.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pieces == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_GT(pieces, 0);
    if (cancel) {
      stop.request_stop();
    } else {
      // One second past the 300-second limit, without waiting for it.
      runtime->manual_clock()->set_now(runtime->clock().now() + 301s);
    }
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    const auto result = run.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, cancel ? "Local AI request was cancelled"
                                             : "Local AI timed out after 300s. Try a shorter summary, a smaller "
                                               "transcript, or a cloud summarization backend.");
  }
}

TEST_F(RealRunnerTest, ARealModelAnswers) {
  const char* model = std::getenv("QL_LLM_TEST_MODEL");
  // Unset and empty both skip the test.
  if (!model || !*model) GTEST_SKIP() << "QL_LLM_TEST_MODEL names no real GGUF model";
  ASSERT_TRUE(set_llm_model_path(llm(), model));
  const auto answer = run_llama_run_collect(
      llm(), llama3_frame("You are a helpful assistant.", "Say hello in one short sentence."), 32);
  ASSERT_TRUE(answer) << answer.error().message;
  // A real model's words cannot be foretold, so any text will do.
  EXPECT_FALSE(answer->empty());
}

}  // namespace
}  // namespace ql::llm::test
