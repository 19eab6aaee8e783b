// One local run through the fake runner: its exact command line, the prompt
// on its standard input, streamed and cleaned pieces, and every way a run
// ends (time-out on the application's clock, output limit, a failing
// runner, cancellation).

#include <future>
#include <thread>

#include "core/processors.hpp"
#include "llm/inference.hpp"
#include "llm_fixture.hpp"
#include "platform/sim/sim_run_queue_waits.hpp"
#include "support/log_capture.hpp"

namespace ql::llm::test {
namespace {

using namespace std::chrono_literals;

class InferenceTest : public LlmTest {
 protected:
  InferenceTest() { use_runner_folder(runner.dir()); }

  // Starts `request` on a thread of its own (a run blocks its caller).
  std::future<Result<std::string>> start(LlamaRunRequest request) {
    return std::async(std::launch::async, [llm = llm(), request] { return run_llama(llm, request); });
  }
  // Waits (real time, bounded) until the fake runner has started.
  bool wait_started() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!runner.started()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  void advance(Duration d) { runtime->manual_clock()->set_now(runtime->clock().now() + d); }

  FakeRunner runner;
};

TEST(LlamaRunSizing, FollowsThePromptAndTheTokenCount) {
  const struct {
    std::uint32_t n, n_arg;
    std::size_t limit;
    int seconds;
  } cases[] = {{0, 1, 512, 60}, {64, 64, 512, 76}, {100, 100, 800, 85}, {256, 256, 2048, 124}, {960, 960, 7680, 300},
               {5000, 5000, 40000, 300}};
  for (const auto& c : cases) {
    const auto s = size_llama_run(0, c.n);
    EXPECT_EQ(s.max_tokens, c.n_arg) << c.n;
    EXPECT_EQ(s.output_limit, c.limit) << c.n;
    EXPECT_EQ(s.timeout, std::chrono::seconds(c.seconds)) << c.n;
  }
  EXPECT_EQ(size_llama_run(0, 10).context_size, 4096u);
  EXPECT_EQ(size_llama_run(9219, 10).context_size, 4097u);
  EXPECT_EQ(size_llama_run(95231, 10).context_size, 32767u);
  EXPECT_EQ(size_llama_run(95232, 10).context_size, 32768u);
  EXPECT_EQ(size_llama_run(10'000'000, 10).context_size, 32768u);
  EXPECT_EQ(size_llama_run(0, 400, 8s).timeout, 8s);
  EXPECT_EQ(size_llama_run(0, 400, 500s).timeout, 160s);
}

TEST_F(InferenceTest, RunnerGetsFourteenArgumentsAndThePromptOnItsInput) {
  const fs::path model = load_fake_model();
  runner.script({FakeRunner::out(" Hello there ")});
  const std::string prompt(9219, 'p');
  EXPECT_EQ(run_llama_run_collect(llm(), prompt, 0), "Hello there");
  EXPECT_EQ(runner.argv(), (std::vector<std::string>{"-m", model.string(), "-c", "4097", "--temp", "0.7", "-t", std::to_string(llama_runner_threads(usable_processors())), "-n",
                                                     "1", "-no-cnv", "--no-display-prompt", "-f", "-"}));
  EXPECT_EQ(runner.input(), prompt);
  EXPECT_GE(count_logged("Using staged llama-run: \"" + runner.exe().string() + "\", libs: None"), 1);
}

TEST_F(InferenceTest, PiecesStreamCleanedAndTheAnswerComesBackWhole) {
  load_fake_model();
  // "é" (C3 A9) and "<|eot_id|>" each split over two writes.
  runner.script({FakeRunner::out("assistant\n\nCaf\xC3"), FakeRunner::sleep_ms(40), FakeRunner::out("\xA9 for the <|eo"),
                 FakeRunner::sleep_ms(40), FakeRunner::out("t_id|>username")});
  EventRecorder events(this->events);
  const auto answer = run_llama_run(llm(), "prompt", 64, "llm-token");
  EXPECT_EQ(answer, "Caf\xC3\xA9 for the username");
  std::string streamed;
  for (const auto& piece : events.payloads_of("llm-token")) {
    ASSERT_TRUE(piece.is_string());
    EXPECT_EQ(piece.get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);  // no broken character
    streamed += piece.get<std::string>();
  }
  // Split over two pieces the token streams as text (unless both pieces
  // came in one read); the answer never holds it.
  if (auto at = streamed.find("<|eot_id|>"); at != std::string::npos) streamed.erase(at, 10);
  EXPECT_EQ(streamed, "\n\nCaf\xC3\xA9 for the username");
  // Collecting emits nothing.
  events.clear();
  EXPECT_TRUE(run_llama_run_collect(llm(), "prompt", 64));
  EXPECT_EQ(events.count("llm-token"), 0u);
}

// The runner keeps the ends of a prompt its context cannot hold: the
// answer stands, and the log says what was lost.
TEST_F(InferenceTest, APromptTheRunnerCutIsSaidInTheLog) {
  load_fake_model();
  runner.script({FakeRunner::err("llama-run: the prompt has 2452 tokens; keeping its first and its last 1535\n"),
                 FakeRunner::out("A summary")});
  EXPECT_EQ(run_llama_run_collect(llm(), "prompt", 64), "A summary");
  EXPECT_EQ(count_logged("The local model's context did not hold the whole prompt; llama-run: the prompt has 2452 "
                         "tokens; keeping its first and its last 1535"),
            1);
  runner.script({FakeRunner::out("Another")});
  EXPECT_EQ(run_llama_run_collect(llm(), "prompt", 64), "Another");
  EXPECT_EQ(count_logged("did not hold the whole prompt"), 1);
}

TEST_F(InferenceTest, APieceReachesTheFrontEndWhileTheRunnerStillRuns) {
  load_fake_model();
  runner.script({FakeRunner::out("first words"), "hang"});
  std::stop_source stop;
  std::mutex mutex;
  std::vector<std::string> pieces;
  LlamaRunRequest request{.prompt = "p", .max_tokens = 16, .stop = stop.get_token()};
  request.on_piece = [&](const std::string& piece) {
    std::lock_guard lock(mutex);
    pieces.push_back(piece);
  };
  auto run = start(request);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto got = [&] {
    std::lock_guard lock(mutex);
    return !pieces.empty();
  };
  while (!got() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);  // still running
  stop.request_stop();
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(pieces, std::vector<std::string>{"first words"});
}

TEST_F(InferenceTest, ARunnerThatNeverEndsTimesOutOnTheApplicationsClock) {
  load_fake_model();
  runner.script({FakeRunner::out("partial"), "hang"});
  auto run = start({.prompt = "p", .max_tokens = 400, .timeout_cap = 1s});
  ASSERT_TRUE(wait_started());
  advance(1s);  // exactly the time-out: not yet
  EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
  advance(1ns);
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(run.get(), fail("Local AI timed out after 1s. Try a shorter summary, a smaller transcript, or a "
                            "cloud summarization backend."));
  EXPECT_EQ(count_logged("llama-run timed out after 1.0s for max_tokens=400"), 1);
}

// A runner that works but waits for a processor (a machine busy with other
// programs) is slowed, not hung: the wait its runner's threads were told
// to have is left out of its time-out, and the log says the three parts.
TEST_F(InferenceTest, ARunnerKeptWaitingForAProcessorHasThatTimeLeftOutOfItsTimeOut) {
  load_fake_model();
  auto waits = std::dynamic_pointer_cast<platform::SimRunQueueWaits>(llm().run_queue_waits);
  ASSERT_TRUE(waits);
  waits->set(std::vector<platform::ThreadRunQueueWait>{{1, 30s}, {2, 30s}});
  runner.script({FakeRunner::out("partial"), "hang"});
  auto run = start({.prompt = "p", .max_tokens = 400, .timeout_cap = 1s});
  ASSERT_TRUE(wait_started());
  const auto runners = llama_run_children();
  ASSERT_EQ(runners.size(), 1u);
  waits->set(std::vector<platform::ThreadRunQueueWait>{{1, 32s}, {2, 31s}});
  advance(3s);  // 1 s worked
  EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
  advance(1ns);
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(run.get(), fail("Local AI timed out after 1s. Try a shorter summary, a smaller transcript, or a "
                            "cloud summarization backend."));
  EXPECT_EQ(count_logged("llama-run timed out after 1.0s for max_tokens=400 (worked 1.0s, held 0.0s, waited for a "
                         "processor 2.0s)"),
            1);
  EXPECT_EQ(waits->asked(), runners);  // the runner's own threads
}

TEST_F(InferenceTest, OutputAtTheLimitStopsTheRunner) {
  load_fake_model();
  runner.script({FakeRunner::out(std::string(600, 'w')), "hang"});
  auto run = start({.prompt = "p", .max_tokens = 0});
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(run.get(), fail("Local AI output exceeded the configured limit (512 chars for max_tokens=0). Try a "
                            "shorter transcript or a smaller requested response."));
}

TEST_F(InferenceTest, CancellingStopsTheRunner) {
  load_fake_model();
  runner.script({"hang"});
  std::stop_source stop;
  auto run = start({.prompt = "p", .max_tokens = 16, .stop = stop.get_token()});
  ASSERT_TRUE(wait_started());
  stop.request_stop();
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(run.get(), fail("Local AI request was cancelled"));
}

TEST_F(InferenceTest, AFailingRunnerReportsItsStatusAndErrorOutput) {
  // Only this test's lines: another test of the program logs the same error.
  ::ql::test::LogCapture logs;
  load_fake_model();
  const struct {
    std::string stderr_bytes;
    std::string error;
  } cases[] = {
      {"model broke\n", "Local AI failed (llama-run exit code: 3); the log has the details."},
      {" \n\t", "Local AI failed (llama-run exit code: 3); the log has the details."},
      {"", "Local AI failed (llama-run exit code: 3); the log has the details."},
      {"bad \xFF bytes", "Local AI failed (llama-run exit code: 3); the log has the details."},  // not UTF-8: dropped
      // What the runner's library prints, build paths and all, stays in the log.
      {"llama_model_load: error loading model: tensor 'x' data is not within the file bounds\n"
       "llama.cpp/src/llama.cpp:1234: failed\n",
       "Local AI could not load the model file; download it again or choose another model (llama-run exit code: "
       "3); the log has the details."},
      {"ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size 4096 MiB\n",
       "Local AI ran out of memory; close other programs or choose a smaller model (llama-run exit code: 3); the "
       "log has the details."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    runner.script({FakeRunner::out("half an answer"), FakeRunner::err(c.stderr_bytes), FakeRunner::exit_code(3)});
    EXPECT_EQ(run_llama_run_collect(llm(), "p", 16), fail(c.error));
  }
  EXPECT_EQ(logs.lines_with("llama-run stderr: model broke").size(), 1u);
}

TEST_F(InferenceTest, NothingRunsWithoutAModelOrARunner) {
  EXPECT_EQ(run_llama_run_collect(llm(), "p", 16), fail("No LLM model loaded!"));
  EXPECT_EQ(set_llm_model_path(llm(), llm_dir() / "missing \"x\".gguf"),
            fail("Model file not found: \"" + (llm_dir() / "missing \\\"x\\\".gguf").string() + "\""));
  EXPECT_FALSE(is_llm_model_loaded(*llm().model_slot));
  const fs::path model = load_fake_model();
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), model.string());
  fs::remove(runner.exe());
  EXPECT_EQ(run_llama_run_collect(llm(), "p", 16),
            fail("llama-run not found. The LLM binary should be bundled with the app.\nIf you're developing, ensure "
                 "llama-run is in src-shell/binaries/"));
  const int cleared = count_logged("LLM model path cleared");
  clear_llm_model_path(*llm().model_slot);
  clear_llm_model_path(*llm().model_slot);
  EXPECT_EQ(count_logged("LLM model path cleared"), cleared + 1);
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), std::nullopt);
}

TEST(LocateLlamaRun, BesideTheProgramThenTheWorkspaceInDevelopmentBuilds) {
  ::ql::test::TempDir root;
  auto touch = [](const fs::path& p) { write_bytes(p, "#!/bin/sh\n"); };
  const fs::path program = root.path() / "ws" / "build" / "bin";
  fs::create_directories(program);
  fs::create_directories(root.path() / "ws" / "libs" / "llama");
  touch(root.path() / "ws" / "binaries" / "llama-run");
  const fs::path cwd = root.path() / "elsewhere";
  touch(cwd / "src-shell" / "binaries" / "llama-run-x86_64-unknown-linux-gnu");

  // A release build: beside the program only.
  EXPECT_FALSE(locate_llama_run_binary({program, cwd, false}));
  // A development build: the workspace above the program, with its libraries.
  EXPECT_EQ(locate_llama_run_binary({program, cwd, true}),
            (LlamaRunLocation{root.path() / "ws" / "binaries" / "llama-run", root.path() / "ws" / "libs" / "llama"}));
  // ... or above the working folder.
  EXPECT_EQ(locate_llama_run_binary({root.path() / "none", cwd, true}),
            (LlamaRunLocation{cwd / "src-shell" / "binaries" / "llama-run-x86_64-unknown-linux-gnu", std::nullopt}));
  // Beside the program wins, the more specific name first.
  touch(program / "llama-run");
  touch(program / "llama-run-x86_64-unknown-linux-gnu");
  EXPECT_EQ(locate_llama_run_binary({program, cwd, false}),
            (LlamaRunLocation{program / "llama-run-x86_64-unknown-linux-gnu", std::nullopt}));
  fs::create_directories(program / "libs" / "llama");
  EXPECT_EQ(locate_llama_run_binary({program, cwd, false})->libs, program / "libs" / "llama");
}

}  // namespace
}  // namespace ql::llm::test
