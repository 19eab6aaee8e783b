// The runner kept loaded between short requests: the real runner serves
// one request after another on one loaded model, a request that does not
// end whole ends it, a changed model or an idle spell replaces or ends it,
// and it takes turns across threads.

#include "llm/warm_runner.hpp"

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

#include "gguf_model_writer.hpp"
#include "llm/inference.hpp"
#include "llm/local_runs.hpp"
#include "llm_fixture.hpp"
#include "platform/sim/sim_run_queue_waits.hpp"
#include "support/log_capture.hpp"
#include "support/real_app.hpp"

namespace ql::llm::test {
namespace {

using namespace std::chrono_literals;

std::size_t kept_runner_words(const std::string& text) {
  static const std::regex word("w[0-9]+");
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), word),
                                                std::sregex_iterator()));
}

// Waits (real time, bounded) until `done` holds.
template <class Pred>
bool kept_runner_wait(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class KeptRunnerTest : public LlmTest {
 protected:
  void advance(Duration d) { runtime->manual_clock()->set_now(runtime->clock().now() + d); }
  WarmLocalRunner& kept() { return *llm().warm_runner; }
  fs::path generated_model(const std::string& name) {
    const fs::path model = llm_dir() / name;
    fs::create_directories(llm_dir());
    auto written = tools::write_llama_model(model, {});
    EXPECT_TRUE(written) << written.error().message;
    return model;
  }
  void use_real_runner() {
    use_runner_folder(fs::absolute(::ql::test::beside_test_program(QL_LLAMA_RUN)).parent_path());
  }
  Result<std::string> ask(std::string_view prompt, std::uint32_t tokens, std::stop_token stop = {}) {
    return kept().run(llm(), LlamaRunRequest{.prompt = prompt, .max_tokens = tokens, .stop = stop});
  }
};

TEST_F(KeptRunnerTest, OneLoadedRunnerAnswersOneRequestAfterAnother) {
  use_real_runner();
  ASSERT_TRUE(set_llm_model_path(llm(), generated_model("generated.gguf")));
  ASSERT_TRUE(kept().prewarm(llm()));
  ASSERT_TRUE(kept().warm_for(llm()));
  const auto pid = kept().process_id();
  ASSERT_TRUE(pid);

  // The same opening and a different ending, as two clean-ups have: each
  // answer is its own, of its own length.
  const auto first = ask("<|begin_of_text|>w1 w2 w3 w4 w5", 8);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(kept_runner_words(*first), 8u) << *first;
  const auto second = ask("<|begin_of_text|>w1 w2 w3 w9", 5);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(kept_runner_words(*second), 5u) << *second;
  EXPECT_EQ(kept().process_id(), pid);
  EXPECT_EQ(kept().started(), 1u);

  // Another model: a runner of its own replaces this one.
  ASSERT_TRUE(set_llm_model_path(llm(), generated_model("other.gguf")));
  EXPECT_FALSE(kept().warm_for(llm()));
  const auto third = ask("<|begin_of_text|>w4", 3);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(kept_runner_words(*third), 3u);
  EXPECT_EQ(kept().started(), 2u);
  EXPECT_NE(kept().process_id(), pid);
}

// The pace the real runner reports foresees what a request costs: nothing
// before it has measured, less for a prompt whose opening it holds than for
// one it must read whole, and more for a larger reply cap.
TEST_F(KeptRunnerTest, ItsMeasuredPaceForeseesWhatARequestCosts) {
  use_real_runner();
  ASSERT_TRUE(set_llm_model_path(llm(), generated_model("generated.gguf")));
  ASSERT_TRUE(kept().prewarm(llm()));
  auto words = [](int from, int count) {
    std::string out = "<|begin_of_text|>";
    for (int i = from; i < from + count; ++i) out += fmt::format(" w{}", i);
    return out;
  };
  const std::string opening = words(1, 40);
  const std::string first = opening + " w41 w42";
  const LlamaRunRequest asked{.prompt = first, .max_tokens = 8};
  EXPECT_FALSE(kept().expected_time(llm(), asked));
  ASSERT_TRUE(kept().run(llm(), asked));

  const std::string same_opening = opening + " w43 w44";
  const std::string other_opening = words(50, 42);
  const auto held = kept().expected_time(llm(), {.prompt = same_opening, .max_tokens = 8});
  const auto whole = kept().expected_time(llm(), {.prompt = other_opening, .max_tokens = 8});
  const auto longer = kept().expected_time(llm(), {.prompt = same_opening, .max_tokens = 64});
  ASSERT_TRUE(held && whole && longer);
  EXPECT_LT(*held, *whole);
  EXPECT_LT(*held, *longer);
  // A closed runner answers nothing, so it foresees nothing.
  kept().close();
  EXPECT_FALSE(kept().expected_time(llm(), {.prompt = same_opening, .max_tokens = 8}));
}

// English words held whole read as one token a word (and the space before
// punctuation as one), where the numbered vocabulary spells them out byte by
// byte; either way only numbered words come out, one a token.
TEST_F(KeptRunnerTest, AWordVocabularyReadsEnglishAtOneTokenAWord) {
  use_real_runner();
  fs::create_directories(llm_dir());
  tools::LlamaModelSpec spec;
  spec.shape.n_vocab = 8192;
  spec.words = tools::common_english_words();
  ASSERT_TRUE(tools::write_llama_model(llm_dir() / "words.gguf", spec));
  spec.words.clear();
  ASSERT_TRUE(tools::write_llama_model(llm_dir() / "numbered.gguf", spec));

  // 16 words: the begin token and one a word.
  constexpr std::string_view kSaid = "so I think we should move the launch to next Tuesday and tell the whole team";
  struct Case {
    const char* model;
    std::string prompt;
    int at_least, at_most;
  } cases[] = {
      // Each model change starts a runner of its own.
      {"words.gguf", std::string(kSaid), 17, 17},
      // Each space is three byte tokens, each letter one.
      {"numbered.gguf", std::string(kSaid), 100, 200},
      {"words.gguf", "Thanks . Yes", 5, 5},  // "▁Thanks", "▁", ".", "▁Yes" and the begin token
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.model, c.prompt));
    ASSERT_TRUE(set_llm_model_path(llm(), llm_dir() / c.model));
    const auto answer = ask(c.prompt, 6);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(kept_runner_words(*answer), 6u) << *answer;
    const auto pace = kept().last_request_pace();
    ASSERT_TRUE(pace);
    EXPECT_GE(pace->read, c.at_least);
    EXPECT_LE(pace->read, c.at_most);
  }

  // A vocabulary too small for the words is refused, not cut short.
  spec.shape.n_vocab = 400;
  spec.words = tools::common_english_words();
  const auto refused = tools::write_llama_model(llm_dir() / "small.gguf", spec);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("the vocabulary needs more than"), std::string::npos);
}

TEST_F(KeptRunnerTest, ARequestThatDoesNotEndWholeEndsTheRunner) {
  FakeRunner runner;
  use_runner_folder(runner.dir());
  load_fake_model();
  runner.script({FakeRunner::out("Let's meet"), FakeRunner::out(" at noon.")});
  ASSERT_EQ(ask("prompt", 16), "Let's meet at noon.");
  EXPECT_EQ(runner.input(), "prompt");
  const auto argv = runner.argv();
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--serve"), argv.end());

  // Cancelled by its caller.
  std::stop_source stop;
  stop.request_stop();
  runner.script({FakeRunner::hang()});
  const auto cancelled = ask("prompt", 16, stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, kLocalRunCancelled);
  EXPECT_FALSE(kept().process_id());

  // Past its time limit on the runtime's clock (advanced once the runner
  // has the request, so after the request's start), less the time the
  // runner waited for a processor in the request (what it waited before,
  // loading, is not the request's).
  auto waits = std::dynamic_pointer_cast<platform::SimRunQueueWaits>(llm().run_queue_waits);
  ASSERT_TRUE(waits);
  waits->set(std::vector<platform::ThreadRunQueueWait>{{1, 40s}});
  const std::string served = runner.exe().string() + ".served";
  fs::remove(served);
  auto late = std::async(std::launch::async, [&] {
    return kept().run(llm(), LlamaRunRequest{.prompt = "prompt", .max_tokens = 16, .timeout_cap = Duration(8s)});
  });
  ASSERT_TRUE(kept_runner_wait([&] { return fs::exists(served); }));
  const auto serving = kept().process_id();
  ASSERT_TRUE(serving);
  waits->set(std::vector<platform::ThreadRunQueueWait>{{1, 42s}});
  advance(9s);  // 7 s worked
  EXPECT_EQ(late.wait_for(300ms), std::future_status::timeout);
  advance(2s);
  const auto timed_out = late.get();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().message.starts_with("Local AI timed out after 8s.")) << timed_out.error().message;
  EXPECT_FALSE(kept().process_id());
  EXPECT_EQ(count_logged("llama-run timed out after 8.0s for max_tokens=16 (worked 9.0s, held 0.0s, waited for a "
                         "processor 2.0s)"),
            1);
  EXPECT_EQ(waits->asked().back(), *serving);
  waits->set(std::nullopt);

  // The runner fails: one sentence for the user, its own words in the log.
  ::ql::test::LogCapture log;
  runner.script({FakeRunner::err("llama-run: cannot load the model /build/cache/x.gguf\n"), FakeRunner::exit_code(3)});
  const auto failed = ask("prompt", 16);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.find("/build/cache"), std::string::npos) << failed.error().message;
  EXPECT_EQ(log.lines_with("cannot load the model /build/cache/x.gguf").size(), 1u);
  EXPECT_FALSE(kept().process_id());

  // Each of those started a fresh runner; the next one answers again.
  runner.script({FakeRunner::out("Fine.")});
  EXPECT_EQ(ask("prompt", 16), "Fine.");
  EXPECT_EQ(kept().started(), 4u);
}

// Work that goes first holds the kept runner still: one started while a
// hold is in force is stopped as it starts, a request on it waits without
// an answer, and it goes on when the last of the nested holds ends.
TEST_F(KeptRunnerTest, AHeldRunnerStaysStoppedUntilTheLastHoldEnds) {
  FakeRunner runner;
  use_runner_folder(runner.dir());
  load_fake_model();
  runner.script({FakeRunner::out("ok")});
  std::optional<WarmLocalRunner::Hold> first = kept().hold_still();
  ASSERT_TRUE(kept().prewarm(llm()));
  const pid_t pid = *kept().process_id();
  ASSERT_TRUE(kept_runner_wait([&] { return process_state_letter(pid) == 'T'; })) << process_state_letter(pid);

  const std::string served = runner.exe().string() + ".served";
  auto answer = std::async(std::launch::async, [&] { return ask("prompt", 4); });
  std::optional<WarmLocalRunner::Hold> second = kept().hold_still();
  first.reset();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(process_state_letter(pid), 'T') << "the second hold keeps it stopped";
  EXPECT_FALSE(fs::exists(served));
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(kept().held_still());

  second.reset();
  EXPECT_FALSE(kept().held_still());
  EXPECT_EQ(answer.get(), "ok");
  EXPECT_NE(process_state_letter(pid), 'T');

  // A held runner that ends is let go and ends; nothing is held after.
  { auto again = kept().hold_still(); kept().close(); }
  EXPECT_FALSE(kept().process_id());
  EXPECT_TRUE(kept_runner_wait([&] { return process_state_letter(pid) == 0 || process_state_letter(pid) == 'Z'; }));
}

TEST_F(KeptRunnerTest, AnIdleRunnerEndsAndAClosedOneNeverStarts) {
  FakeRunner runner;
  use_runner_folder(runner.dir());
  load_fake_model();
  runner.script({FakeRunner::out("ok")});
  ASSERT_TRUE(kept().prewarm(llm()));
  ASSERT_EQ(ask("prompt", 4), "ok");
  const Instant used = runtime->clock().now();
  EXPECT_FALSE(kept().end_if_idle(used + kWarmRunnerIdle - 1s));
  EXPECT_TRUE(kept().process_id());
  // The idle check the request scheduled ends it on the runtime's clock.
  advance(kWarmRunnerIdle);
  runtime->run_until_idle();
  EXPECT_FALSE(kept().process_id());

  kept().close();
  const auto refused = kept().prewarm(llm());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kLocalRunsClosed);
  EXPECT_FALSE(ask("prompt", 4));
  EXPECT_EQ(kept().started(), 1u);
}

// A pace is the machine's at one moment: it foresees requests for
// kRunnerPaceLifetime on the runtime's clock and then nothing, so the next
// request runs and measures afresh; the runner's idle end forgets it.
TEST_F(KeptRunnerTest, AMeasuredPaceForeseesForItsLifetimeAndGoesWithTheIdleEnd) {
  EXPECT_EQ(kRunnerPaceLifetime, 2min);
  FakeRunner runner;
  use_runner_folder(runner.dir());
  load_fake_model();
  runner.script({FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 0.4, 0.8)});
  const LlamaRunRequest asked{.prompt = "prompt", .max_tokens = 24};
  ASSERT_TRUE(kept().prewarm(llm()));
  EXPECT_FALSE(kept().expected_time(llm(), asked));
  ASSERT_EQ(ask("prompt", 8), "Ok.");
  ASSERT_TRUE(kept().expected_time(llm(), asked));

  advance(kRunnerPaceLifetime);
  EXPECT_TRUE(kept().expected_time(llm(), asked)) << "still within its lifetime";
  advance(1s);
  EXPECT_FALSE(kept().expected_time(llm(), asked)) << "a stale measure foresees nothing";

  // The next request measures the machine as it is now.
  runner.script({FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 0.4, 1.6)});
  ASSERT_EQ(ask("another prompt", 8), "Ok.");
  const auto fresh = kept().expected_time(llm(), asked);
  ASSERT_TRUE(fresh);
  EXPECT_GT(*fresh, 24 * 0.2s) << "24 tokens at the new 0.2 s a token";

  ASSERT_TRUE(kept().end_if_idle(runtime->clock().now() + kWarmRunnerIdle));
  EXPECT_FALSE(kept().expected_time(llm(), asked)) << "the next runner measures afresh";
}

// A request let through for want of a current measure that then runs out
// of time measured the machine too: the same request is foreseen past its
// limit, so the next ones are refused at once instead of each waiting the
// limit out.
TEST_F(KeptRunnerTest, ARequestThatRunsOutOfTimeRenewsTheMeasureAsSlow) {
  FakeRunner runner;
  use_runner_folder(runner.dir());
  load_fake_model();
  runner.script({FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 0.4, 0.8)});
  ASSERT_EQ(ask("prompt", 8), "Ok.");
  advance(kRunnerPaceLifetime + 1s);
  const LlamaRunRequest asked{.prompt = "another prompt", .max_tokens = 24, .timeout_cap = Duration(8s)};
  ASSERT_FALSE(kept().expected_time(llm(), asked));

  const std::string served = runner.exe().string() + ".served";
  fs::remove(served);
  runner.script({FakeRunner::hang()});
  auto late = std::async(std::launch::async, [&] { return kept().run(llm(), asked); });
  ASSERT_TRUE(kept_runner_wait([&] { return fs::exists(served); }));
  advance(9s);
  const auto timed_out = late.get();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().message.starts_with("Local AI timed out after 8s.")) << timed_out.error().message;
  const auto expected = kept().expected_time(llm(), asked);
  ASSERT_TRUE(expected);
  EXPECT_GE(*expected, 9s) << "at least the time it worked";
}

// A request during which the runner was held still (the dictation's
// speech step goes first) reports the hold in its own timings: a read-ahead
// of 8 tokens held 12 s is no pace of 1.5 s a token, and sets none.
TEST_F(KeptRunnerTest, ARequestDuringWhichTheRunnerWasHeldStillMeasuresNothing) {
  FakeRunner runner;
  use_runner_folder(runner.dir());
  load_fake_model();
  const LlamaRunRequest asked{.prompt = "prompt", .max_tokens = 24};
  const std::string served = runner.exe().string() + ".served";
  runner.script({FakeRunner::sleep_ms(300), FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 0.4, 12.0)});
  ASSERT_TRUE(kept().prewarm(llm()));
  auto answer = std::async(std::launch::async, [&] { return ask("prompt", 8); });
  ASSERT_TRUE(kept_runner_wait([&] { return fs::exists(served); }));
  {
    const auto hold = kept().hold_still();
    advance(12s);
  }
  ASSERT_EQ(answer.get(), "Ok.");
  ASSERT_TRUE(kept().last_request_pace());
  EXPECT_EQ(kept().last_request_pace()->answer_seconds, 12.0) << "still reported";
  EXPECT_FALSE(kept().expected_time(llm(), asked));

  // Not held: its pace is kept.
  runner.script({FakeRunner::out("Ok."), FakeRunner::pace(400, 8, 0.4, 0.8)});
  ASSERT_EQ(ask("another prompt", 8), "Ok.");
  const auto expected = kept().expected_time(llm(), asked);
  ASSERT_TRUE(expected);
  EXPECT_LT(*expected, 8s);
}

// Requests through the gate: the one asking for the kept runner gets it
// while it is warm, the others start their own.
TEST_F(KeptRunnerTest, OnlyARunThatAsksForItUsesTheKeptRunner) {
  FakeRunner runner;
  use_runner_folder(runner.dir());
  load_fake_model();
  runner.script({FakeRunner::out("ok")});
  auto through_gate = [&](bool warm) {
    auto outcome = runtime->block_on(run_local_model(llm(), LocalModelRun{.prompt = "p", .max_tokens = 4,
                                                                          .on_warm_runner = warm}));
    return outcome.run && *outcome.run ? **outcome.run : std::string("failed");
  };
  // Not warm yet: a runner of its own, and none is kept.
  EXPECT_EQ(through_gate(true), "ok");
  EXPECT_EQ(kept().started(), 0u);
  ASSERT_TRUE(kept().prewarm(llm()));
  EXPECT_EQ(through_gate(false), "ok");
  EXPECT_FALSE(fs::exists(runner.exe().string() + ".served"));
  EXPECT_EQ(through_gate(true), "ok");
  EXPECT_EQ(read_bytes(runner.exe().string() + ".served"), "4\n");
}

TEST(KeptRunnerStress, RequestsPrewarmsAndIdleChecksFromManyThreads) {
  ::ql::test::RealApp world(RuntimeOptions{.workers = 2, .blocking_threads = 4});
  FakeRunner runner;
  const auto llm = ::ql::test::llm_services(world.app);
  ::ql::test::use_runner_folder(llm, runner.dir());
  runner.script({FakeRunner::out("one "), FakeRunner::sleep_ms(2), FakeRunner::out("two"),
                 FakeRunner::pace(400, 8, 0.4, 0.8)});
  const fs::path model = world.home.app_data() / "model.gguf";
  write_bytes(model, "GGUF");
  ASSERT_TRUE(set_llm_model_path(llm, model));
  auto& kept = *llm.warm_runner;

  // Three callers each until they have two answers (a busy runner is
  // tried again a moment later), while a fourth starts and ends runners
  // (forgetting their pace) and foresees requests by the pace the others
  // measure, and two more hold it still for a moment at a time (nested
  // holds, which the requests' pace checks read).
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      (void)kept.prewarm(llm);
      (void)kept.expected_time(llm, LlamaRunRequest{.prompt = "another prompt", .max_tokens = 8});
      (void)kept.end_if_idle(world.runtime->clock().now(), 0s);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i)
    holders.emplace_back([&] {
      while (!done) {
        {
          const auto hold = kept.hold_still();
          std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(2ms);
      }
    });
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&] {
      int mine = 0;
      const auto give_up = std::chrono::steady_clock::now() + 60s;
      while (mine < 2 && std::chrono::steady_clock::now() < give_up) {
        const auto answer = kept.run(llm, LlamaRunRequest{.prompt = "prompt", .max_tokens = 8});
        if (answer) {
          EXPECT_EQ(*answer, "one two");
          ++mine;
        } else {
          EXPECT_EQ(answer.error().message, kWarmRunnerBusy);
          std::this_thread::sleep_for(1ms);
        }
      }
      answered += mine;
    });
  for (auto& c : callers) c.join();
  done = true;
  churn.join();
  for (auto& h : holders) h.join();
  EXPECT_EQ(answered, 6);
  EXPECT_FALSE(kept.held_still());
  kept.close();
  EXPECT_FALSE(kept.process_id());
}

}  // namespace
}  // namespace ql::llm::test
