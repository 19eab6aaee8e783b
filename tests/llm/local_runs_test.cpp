// The gate of the local runner's runs: one run at a time on a small
// machine, in arrival order, a waiting caller told so, a caller that gives
// up leaving the queue (and its runner stopped), and the program's exit
// stopping every run.

#include "llm/local_runs.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>

#include "core/child_process.hpp"
#include "core/processors.hpp"
#include "llm/inference.hpp"
#include "llm/router.hpp"
#include "llm/router_legs.hpp"
#include "llm/warm_runner.hpp"
#include "providers/chat_events.hpp"
#include "router_fixture.hpp"
#include "support/real_app.hpp"

namespace ql::llm::test {
namespace {

using namespace std::chrono_literals;

TEST(LocalRunGate, AdmitsOneRunForEachFourProcessorsAndAtLeastOne) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {7, 1}, {8, 2}, {15, 3}, {16, 4}};
  for (const auto& [cores, runs] : cases) EXPECT_EQ(LocalRunGate::capacity_for_cores(cores), runs) << cores;
  EXPECT_EQ(LocalRunGate(0).capacity(), 1u);
}

// Beside the recordings' transcriptions (two threads each) a runner needs
// four threads of its own: on a small machine no run goes beside one.
TEST(LocalRunGate, BesideTranscriptionsAdmitsOneRunForEachFourProcessorsLeftAndPossiblyNone) {
  struct Case {
    unsigned cores, busy;
    std::size_t runs;
  };
  const Case cases[] = {{2, 0, 1}, {2, 2, 0}, {1, 2, 0}, {4, 2, 0}, {5, 2, 0}, {6, 2, 1},
                        {8, 2, 1}, {8, 4, 1}, {8, 6, 0}, {16, 2, 3}, {16, 4, 3}, {0, 0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(LocalRunGate::capacity_beside(c.cores, c.busy), c.runs) << c.cores << " cores, " << c.busy << " busy";
}

// Under a CPU set of 2 processors a runner gets 2 threads, never 4 that
// would wait on each other's turns.
TEST(LocalRunGate, ARunnerHasAThreadForEachUsableProcessorUpToFour) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {15, 4}};
  for (const auto& [usable, threads] : cases) EXPECT_EQ(llama_runner_threads(usable), threads) << usable;
  const auto args = build_llama_serve_args("model.gguf", 4096);
  const auto t = std::find(args.begin(), args.end(), "-t");
  ASSERT_NE(t, args.end());
  EXPECT_EQ(*std::next(t), std::to_string(llama_runner_threads(usable_processors())));
}

class LocalRunGateTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  // A caller that takes a place and keeps it until told to go.
  struct Caller {
    JoinHandle<void> task;
    std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(0);  // 1 admitted, 2 refused
    std::shared_ptr<std::optional<std::size_t>> told_ahead = std::make_shared<std::optional<std::size_t>>();
    // Everything it was told, in order.
    std::shared_ptr<std::vector<LocalRunWait>> told = std::make_shared<std::vector<LocalRunWait>>();
    std::shared_ptr<OneShotSender<bool>> go;
  };
  Caller start(const std::shared_ptr<LocalRunGate>& gate, std::vector<int>* order = nullptr, int id = 0) {
    Caller c;
    auto [tx, rx] = make_oneshot<bool>();
    c.go = std::make_shared<OneShotSender<bool>>(std::move(tx));
    c.task = spawn(runtime->executor(),
                   [gate, state = c.state, ahead = c.told_ahead, told = c.told, rx = std::move(rx), order,
                    id]() mutable -> Task<void> {
                     auto ticket = co_await gate->admit([ahead, told](const LocalRunWait& w) {
                       *ahead = w.ahead;
                       told->push_back(w);
                     });
                     if (!ticket) {
                       *state = 2;
                       co_return;
                     }
                     *state = 1;
                     if (order) order->push_back(id);
                     (void)co_await rx.recv();
                   });
    runtime->run_until_idle();
    return c;
  }
};

TEST_F(LocalRunGateTest, CallersGoInArrivalOrderAndTheOnesThatWaitAreToldHowManyAreAhead) {
  auto gate = std::make_shared<LocalRunGate>(1);
  std::vector<int> order;
  auto first = start(gate, &order, 1);
  auto second = start(gate, &order, 2);
  auto third = start(gate, &order, 3);
  EXPECT_EQ(*first.state, 1);
  EXPECT_FALSE(first.told_ahead->has_value());  // it never waited
  EXPECT_EQ(*second.told_ahead, 1u);
  EXPECT_EQ(*third.told_ahead, 2u);
  EXPECT_EQ(gate->running(), 1u);
  EXPECT_EQ(gate->waiting(), 2u);
  // The second gives up while waiting: the third is next, not stuck.
  second.task.cancel();
  runtime->run_until_idle();
  EXPECT_EQ(gate->waiting(), 1u);
  first.go->send(true);
  runtime->run_until_idle();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  third.go->send(true);
  runtime->run_until_idle();
  EXPECT_EQ(gate->running(), 0u);
  EXPECT_EQ(gate->waiting(), 0u);
}

TEST_F(LocalRunGateTest, ClosingStopsTheRunningAndRefusesTheWaitingAndEveryLaterCaller) {
  auto gate = std::make_shared<LocalRunGate>(1);
  auto ticket = runtime->block_on(gate->admit());
  ASSERT_TRUE(ticket);
  const auto stop = ticket->stop_token();
  auto waiting = start(gate);
  EXPECT_EQ(*waiting.state, 0);
  EXPECT_FALSE(stop.stop_requested());
  EXPECT_EQ(gate->close(), 1u);
  runtime->run_until_idle();
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_EQ(*waiting.state, 2);
  EXPECT_EQ(runtime->block_on(gate->admit()), fail(std::string(kLocalRunsClosed)));
  EXPECT_EQ(gate->try_admit(), fail(std::string(kLocalRunsClosed)));
}

TEST_F(LocalRunGateTest, TryAdmitTakesOnlyAFreePlaceWithNobodyWaiting) {
  auto gate = std::make_shared<LocalRunGate>(1);
  auto held = gate->try_admit();
  ASSERT_TRUE(held && *held);
  auto busy = gate->try_admit();
  ASSERT_TRUE(busy);
  EXPECT_FALSE(*busy);
  auto waiting = start(gate);
  held->reset();  // the waiter takes the place before any newcomer
  runtime->run_until_idle();
  EXPECT_EQ(*waiting.state, 1);
  EXPECT_FALSE(*gate->try_admit());
  waiting.go->send(true);
  runtime->run_until_idle();
  EXPECT_TRUE(*gate->try_admit());
}

// A gate of a two-processor machine while recordings transcribe: no run
// beside a transcription, the waiting caller told that this is why (and
// told again when what holds it back changes), a run already under way
// held in its place, and the place given when the last transcription ends.
TEST_F(LocalRunGateTest, OnTwoProcessorsARunWaitsForTheTranscriptionsToEndAndIsToldWhy) {
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<LocalRunGate>(2u, transcriptions);
  using enum LocalRunWaitReason;

  auto live = transcriptions->begin();
  EXPECT_FALSE(*gate->try_admit());  // a caller that will not wait does without
  auto held = start(gate);
  EXPECT_EQ(*held.state, 0);
  EXPECT_EQ(*held.told, (std::vector<LocalRunWait>{{0, Transcription}}));
  // A second transcription (the stop's, before the live one ends) and the
  // live one's end change nothing for it.
  auto stop = transcriptions->begin();
  live.release();
  runtime->run_until_idle();
  EXPECT_EQ(*held.state, 0);
  EXPECT_EQ(held.told->size(), 1u);
  stop.release();
  runtime->run_until_idle();
  EXPECT_EQ(*held.state, 1);

  // Admitted before the recording began: it keeps its place, held; the one
  // behind it waited for it, and now for the transcription.
  auto behind = start(gate);
  EXPECT_EQ(*behind.told, (std::vector<LocalRunWait>{{1, OtherRuns}}));
  auto recording = transcriptions->begin();
  runtime->run_until_idle();
  EXPECT_EQ(gate->running(), 1u);
  EXPECT_EQ(gate->held(), 1u);
  EXPECT_EQ(held.told->back(), (LocalRunWait{0, Transcription}));
  EXPECT_EQ(*behind.told, (std::vector<LocalRunWait>{{1, OtherRuns}, {1, Transcription}}));
  held.go->send(true);
  runtime->run_until_idle();
  EXPECT_EQ(*behind.state, 0);
  EXPECT_EQ(behind.told->size(), 2u);
  recording.release();
  runtime->run_until_idle();
  EXPECT_EQ(*behind.state, 1);
  behind.go->send(true);
  runtime->run_until_idle();
  EXPECT_EQ(gate->running(), 0u);
  EXPECT_EQ(transcriptions->in_progress(), 0u);
}

// A caller that gives up while a transcription holds it leaves the queue,
// and the exit refuses the ones still held.
TEST_F(LocalRunGateTest, ACallerHeldForATranscriptionCanGiveUpAndTheExitRefusesTheRest) {
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<LocalRunGate>(2u, transcriptions);
  auto live = transcriptions->begin();
  auto leaving = start(gate);
  auto staying = start(gate);
  leaving.task.cancel();
  runtime->run_until_idle();
  EXPECT_EQ(gate->waiting(), 1u);
  EXPECT_EQ(gate->close(), 0u);
  runtime->run_until_idle();
  EXPECT_EQ(*staying.state, 2);
  EXPECT_EQ(gate->waiting(), 0u);
}

// A child that sleeps, standing for a runner's process.
ChildProcess local_runs_sleeper() {
  ChildSpec spec;
  spec.argv = {"sleep", "60"};
  auto child = ChildProcess::start(spec);
  EXPECT_TRUE(child) << child.error().message;
  return std::move(*child);
}

// Waits (real time, bounded) until the process's state is, or is not, `state`.
bool local_runs_state_becomes(pid_t pid, char state, bool is = true) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while ((process_state_letter(pid) == state) != is)
    if (std::chrono::steady_clock::now() > give_up) return false;
    else std::this_thread::sleep_for(1ms);
  return true;
}

// On two processors a run already under way when a recording starts to
// transcribe is held in its place: its runner stopped, its caller told
// that the transcription is why it waits, the time held left out of its own
// limit and its caller's; the stop's pass that begins before the live one
// ends keeps it held, and it goes on once the last has ended. A runner it
// starts while held is stopped as it starts.
TEST_F(LocalRunGateTest, OnTwoProcessorsARunUnderWayIsHeldStillWhileATranscriptionRunsToldWhyItsTimeLeftOut) {
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<LocalRunGate>(2u, transcriptions);
  auto command = std::make_shared<HeldTime>(runtime->clock());
  std::vector<LocalRunWait> told;
  auto ticket = runtime->block_on(gate->admit(LocalRunCaller{
      .on_wait = [&told](const LocalRunWait& w) { told.push_back(w); },
      .held_time = command,
      .clock = &runtime->clock()}));
  ASSERT_TRUE(ticket);
  const auto& run = ticket->run();
  auto runner = local_runs_sleeper();
  auto process = std::make_shared<HoldableProcess>();
  process->set(runner.pid());
  auto on_process = run->runs_on(process);
  runtime->advance(1min);
  EXPECT_EQ(run->held_for(), 0s);
  EXPECT_TRUE(told.empty());

  auto live = transcriptions->begin();
  EXPECT_TRUE(run->held());
  EXPECT_EQ(told, (std::vector<LocalRunWait>{{0, LocalRunWaitReason::Transcription}}));
  ASSERT_TRUE(local_runs_state_becomes(runner.pid(), 'T'));
  runtime->advance(20min);
  EXPECT_EQ(run->held_for(), 20min);
  EXPECT_EQ(command->total(), 20min);
  auto final_pass = transcriptions->begin();
  live.release();
  EXPECT_TRUE(run->held());
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(process_state_letter(runner.pid()), 'T');
  final_pass.release();
  EXPECT_FALSE(run->held());
  EXPECT_EQ(gate->held(), 0u);
  ASSERT_TRUE(local_runs_state_becomes(runner.pid(), 'T', false));
  runtime->advance(1min);
  EXPECT_EQ(run->held_for(), 20min);
  EXPECT_EQ(command->total(), 20min);

  // Held between two runners: the next one is stopped as it is named.
  on_process = {};
  auto retranscription = transcriptions->begin();
  auto next = local_runs_sleeper();
  auto next_process = std::make_shared<HoldableProcess>();
  next_process->set(next.pid());
  on_process = run->runs_on(next_process);
  EXPECT_TRUE(local_runs_state_becomes(next.pid(), 'T'));
  EXPECT_NE(process_state_letter(runner.pid()), 'T');
  EXPECT_EQ(told.size(), 2u);
  // Its place given back while held: nothing holds it or its caller after.
  ticket->release();
  EXPECT_FALSE(run->held());
  EXPECT_FALSE(command->held());
  EXPECT_EQ(gate->running(), 0u);
  EXPECT_TRUE(local_runs_state_becomes(next.pid(), 'T', false));
}

// A run whose caller would rather do without than wait (the dictation's
// clean-up) is stopped when a transcription takes its place, not held
// until the recording ends; the exit lets a held run go on to its stop.
TEST_F(LocalRunGateTest, ARunThatWouldNotWaitIsStoppedAndTheExitLetsAHeldRunGoOnToItsStop) {
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<LocalRunGate>(2u, transcriptions);
  auto cleanup = gate->try_admit();
  ASSERT_TRUE(cleanup && *cleanup);
  const auto cleanup_stop = (*cleanup)->stop_token();
  auto live = transcriptions->begin();
  EXPECT_TRUE(cleanup_stop.stop_requested());
  EXPECT_EQ(gate->held(), 0u);
  cleanup->reset();
  live.release();

  auto summary = runtime->block_on(gate->admit());
  ASSERT_TRUE(summary);
  live = transcriptions->begin();
  EXPECT_EQ(gate->held(), 1u);
  EXPECT_EQ(gate->close(), 1u);
  EXPECT_EQ(gate->held(), 0u);
  EXPECT_TRUE(summary->stop_token().stop_requested());
}

// On a larger machine a transcription takes some of the places: the runs
// past those it leaves (the later admitted) are held, and go on as places
// come back, whether a run ends or the transcription does.
TEST_F(LocalRunGateTest, PastThePlacesATranscriptionLeavesTheLaterRunsAreHeldUntilAPlaceComesBack) {
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<LocalRunGate>(8u, transcriptions);
  ASSERT_EQ(gate->capacity(), 2u);
  std::vector<LocalRunWait> first_told, second_told;
  auto first = runtime->block_on(gate->admit([&](const LocalRunWait& w) { first_told.push_back(w); }));
  auto second = runtime->block_on(gate->admit([&](const LocalRunWait& w) { second_told.push_back(w); }));
  ASSERT_TRUE(first && second);
  using enum LocalRunWaitReason;

  auto live = transcriptions->begin();  // one place left beside it
  EXPECT_FALSE(first->run()->held());
  EXPECT_TRUE(second->run()->held());
  EXPECT_EQ(second_told, (std::vector<LocalRunWait>{{1, Transcription}}));
  first->release();
  EXPECT_FALSE(second->run()->held());
  auto other = transcriptions->begin();  // still one place
  EXPECT_FALSE(second->run()->held());
  auto third = transcriptions->begin();  // none
  EXPECT_TRUE(second->run()->held());
  EXPECT_EQ(second_told, (std::vector<LocalRunWait>{{1, Transcription}, {0, Transcription}}));
  third.release();
  EXPECT_FALSE(second->run()->held());
  EXPECT_TRUE(first_told.empty());
}

// The legs through the gate, with the fake runner: the second summary
// waits for the first, says so, and the first caller that gives up ends its
// runner (the place comes back only once the runner has ended).
class LocalRunnerQueueTest : public RouterTest {
 protected:
  // Polls (bounded) until `done` while the manual runtime runs.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < give_up) {
      runtime->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  fs::path argv_file() const { return runner.exe().string() + ".argv"; }
};

TEST_F(LocalRunnerQueueTest, ASecondLocalRunWaitsToldSoAndStartsWhenTheFirstCallerGivesUp) {
  setting("summarization_backend", "llama_run");
  ollama_down();
  load_fake_model();
  runner.script({"hang"});
  auto first = spawn(runtime->executor(), summarize_with_fallback(llm(), std::string(kTemplatePrompt), 512));
  ASSERT_TRUE(pump_until([&] { return runner.started(); }));
  fs::remove(argv_file());
  auto second = spawn(runtime->executor(), summarize_with_fallback(llm(), std::string(kTemplatePrompt), 512,
                                                                   providers::request_token_event("llm-token", "r2")));
  ASSERT_TRUE(pump_until([&] { return seen.count("llm-waiting") == 1; }));
  EXPECT_EQ(seen.payloads_of("llm-waiting"), (std::vector<nlohmann::json>{{{"requestId", "r2"}, {"ahead", 1}, {"reason", "queue"}}}));
  EXPECT_FALSE(runner.started());  // the second runner has not started beside the first
  EXPECT_EQ(llm().local_runs->waiting(), 1u);

  runner.script({FakeRunner::out("Second summary")});
  first.cancel();
  ASSERT_TRUE(pump_until([&] { return second.is_finished(); }));
  EXPECT_EQ(runtime->block_on(second.join()), "Second summary");
  EXPECT_TRUE(first.is_finished());
  EXPECT_EQ(llm().local_runs->running(), 0u);
  EXPECT_EQ(logged("Local AI request abandoned by its caller; stopping its llama-run"), 1u);
  EXPECT_EQ(logged("llama-run stopped: the request was cancelled"), 1u);
  // The cancelled summary did not fall back to anything.
  EXPECT_EQ(seen.count("llm-fallback"), 0u);
}

// On two processors while a recording transcribes: a streamed summary and
// a summary's part (the whole answer, nothing streamed) wait, each page's
// request told that the transcription is why; long after, past any run's
// time limit, the transcription ends and both run and answer: the limit
// counts from when the runner starts.
TEST_F(LocalRunnerQueueTest, RunsAskedWhileARecordingTranscribesWaitToldWhyAndRunInFullOnceItEnds) {
  setting("summarization_backend", "llama_run");
  ollama_down();
  load_fake_model();
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  ::ql::test::managed_llm_services(app)->local_runs = std::make_shared<LocalRunGate>(2u, transcriptions);
  auto recording = transcriptions->begin();

  auto streamed = spawn(runtime->executor(), summarize_with_fallback(llm(), std::string(kTemplatePrompt), 1024,
                                                                     providers::request_token_event("llm-token", "r1")));
  auto part = spawn(runtime->executor(),
                    complete_with_summarization_backend(llm(), std::string(kTemplatePrompt), 400,
                                                        providers::request_token_event("llm-token", "r2")));
  ASSERT_TRUE(pump_until([&] { return seen.count("llm-waiting") == 2; }));
  EXPECT_EQ(seen.payloads_of("llm-waiting"),
            (std::vector<nlohmann::json>{{{"requestId", "r1"}, {"ahead", 0}, {"reason", "transcription"}},
                                         {{"requestId", "r2"}, {"ahead", 1}, {"reason", "transcription"}}}));
  EXPECT_EQ(logged("LLM Router: local model waits for the recording's transcription to end"), 2u);
  // Twenty minutes of recording: longer than any run's own limit.
  runtime->advance(std::chrono::minutes(20));
  EXPECT_FALSE(runner.started());
  EXPECT_FALSE(streamed.is_finished());

  runner.script({FakeRunner::out("Summed up")});
  recording.release();
  ASSERT_TRUE(pump_until([&] { return streamed.is_finished() && part.is_finished(); }));
  EXPECT_EQ(runtime->block_on(streamed.join()), "Summed up");
  EXPECT_EQ(runtime->block_on(part.join()), "Summed up");
  EXPECT_EQ(logged("llama-run timed out"), 0u);
  // The part then waited for the summary's run, and was told so.
  EXPECT_EQ(seen.payloads_of("llm-waiting").back(),
            (nlohmann::json{{"requestId", "r2"}, {"ahead", 1}, {"reason", "queue"}}));
}

// The dictation's clean-up never queues: with the model busy it is told so
// at once.
TEST_F(LocalRunnerQueueTest, ARunThatWouldRatherNotWaitIsRefusedAtOnceWhileTheModelIsBusy) {
  load_fake_model();
  auto held = llm().local_runs->try_admit();
  ASSERT_TRUE(held && *held);
  auto outcome = runtime->block_on(
      run_local_model(llm(), LocalModelRun{.prompt = "clean this", .max_tokens = 32, .wait_for_place = false}));
  EXPECT_FALSE(outcome.run);
  EXPECT_EQ(outcome.fault, kLocalRunnerBusy);
  EXPECT_FALSE(runner.started());
}

// Many callers at once on the multi-threaded runtime with the real clock,
// some giving up while they wait or run, the gate closed at the end: no
// more than one runner at a time, every caller ends, nothing is left
// behind.
TEST(LocalRunGateStress, CallersThatComeGiveUpAndAreStoppedLeaveTheGateEmpty) {
  ::ql::test::RealApp world(RuntimeOptions{.workers = 2, .blocking_threads = 8});
  FakeRunner runner;
  auto llm = ::ql::test::llm_services(world.app);
  ::ql::test::use_runner_folder(llm, runner.dir());
  runner.script({FakeRunner::out("one "), FakeRunner::sleep_ms(10), FakeRunner::out("two")});
  const fs::path model = world.home.app_data() / "model.gguf";
  write_bytes(model, "GGUF");
  ASSERT_TRUE(set_llm_model_path(llm, model));

  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> most_running{0};
  std::thread sampler([&] {
    while (sampling) {
      const auto n = llm.local_runs->running();
      if (n > most_running) most_running = n;
      std::this_thread::sleep_for(1ms);
    }
  });
  // Stopped on every way out, a failed assertion's too.
  struct SamplerEnd {
    std::atomic<bool>& sampling;
    std::thread& sampler;
    ~SamplerEnd() {
      sampling = false;
      if (sampler.joinable()) sampler.join();
    }
  } sampler_end{sampling, sampler};
  constexpr int kCallers = 8;
  std::vector<JoinHandle<LocalRunOutcome>> calls;
  for (int i = 0; i < kCallers; ++i)
    calls.push_back(spawn(world.runtime->executor(), [&llm]() -> Task<LocalRunOutcome> {
      co_return co_await run_local_model(llm, LocalModelRun{.prompt = "p", .max_tokens = 16});
    }));
  // Every third caller gives up, whether it waits or runs by then.
  for (int i = 0; i < kCallers; i += 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
    calls[i].cancel();
  }
  int answered = 0, ended = 0;
  for (auto& call : calls) {
    auto joined = world.runtime->block_on(join_with_timeout(world.runtime->clock(), call, 30s));
    ASSERT_NE(joined.status, JoinStatus::TimedOut);
    ++ended;
    if (joined.value && joined.value->run && *joined.value->run) {
      EXPECT_EQ(**joined.value->run, "one two");
      ++answered;
    }
  }
  EXPECT_EQ(ended, kCallers);
  EXPECT_GE(answered, kCallers - 3);
  // A caller that gave up has gone, but its runner gives the place back
  // only once it has ended: wait for that, or the run below would find the
  // place of a stopped runner and the gate closed under it.
  const auto drained_by = std::chrono::steady_clock::now() + 10s;
  while ((llm.local_runs->running() != 0 || llm.local_runs->waiting() != 0) &&
         std::chrono::steady_clock::now() < drained_by)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(llm.local_runs->running(), 0u);
  // A run the exit stops: the runner hangs until the gate closes. The close
  // waits for the runner itself: a place taken a moment before the close is
  // refused instead, which is right at exit but not what this step checks.
  runner.script({"hang"});
  fs::remove(runner.exe().string() + ".argv");
  auto last = spawn(world.runtime->executor(), [&llm]() -> Task<LocalRunOutcome> {
    co_return co_await run_local_model(llm, LocalModelRun{.prompt = "p", .max_tokens = 16});
  });
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!runner.started() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(llm.local_runs->close(), 1u);
  auto stopped = world.runtime->block_on(join_with_timeout(world.runtime->clock(), last, 10s));
  ASSERT_EQ(stopped.status, JoinStatus::Completed);
  ASSERT_TRUE(stopped.value && stopped.value->run) << (stopped.value ? stopped.value->fault : "");
  EXPECT_EQ(*stopped.value->run, fail("Local AI request was cancelled"));
  sampling = false;
  sampler.join();
  EXPECT_EQ(most_running, 1u);
  EXPECT_EQ(llm.local_runs->running(), 0u);
  EXPECT_EQ(llm.local_runs->waiting(), 0u);
}

// Transcriptions that begin and end on threads of their own while callers
// on the multi-threaded runtime (real clock) wait, run and leave, and
// gates made and dropped while the count moves: never two runs at once on
// a two-processor gate, every caller admitted once the last transcription
// has ended, and no callback reaching a gate that is gone.
TEST(LocalRunGateStress, TranscriptionsBeginningAndEndingOnOtherThreadsStrandNoCaller) {
  ::ql::test::RealApp world(RuntimeOptions{.workers = 2, .blocking_threads = 2});
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<LocalRunGate>(2u, transcriptions);
  std::atomic<bool> toggling{true};
  std::atomic<std::size_t> most_running{0};
  std::vector<std::thread> threads;
  // Stopped on every way out, a failed assertion's too.
  struct ThreadsEnd {
    std::atomic<bool>& toggling;
    std::vector<std::thread>& threads;
    ~ThreadsEnd() {
      toggling = false;
      for (auto& t : threads)
        if (t.joinable()) t.join();
    }
  } threads_end{toggling, threads};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      while (toggling) {
        auto hold = transcriptions->begin();
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (t + 1)));
        hold.release();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  threads.emplace_back([&] {
    // Gates of their own, made and dropped while the count moves.
    while (toggling) {
      auto passing = std::make_shared<LocalRunGate>(2u, transcriptions);
      (void)passing->try_admit();
    }
  });

  constexpr int kCallers = 16;
  std::atomic<int> told{0};
  std::vector<JoinHandle<bool>> calls;
  for (int i = 0; i < kCallers; ++i)
    calls.push_back(spawn(world.runtime->executor(), [&, gate]() -> Task<bool> {
      auto ticket = co_await gate->admit([&told](const LocalRunWait&) { ++told; });
      if (!ticket) co_return false;
      const auto n = gate->running();
      if (n > most_running) most_running = n;
      co_await sleep_for(world.runtime->clock(), 1ms);
      co_return true;
    }));
  std::this_thread::sleep_for(50ms);
  // The transcriptions end: everyone still waiting gets in.
  toggling = false;
  for (auto& t : threads) t.join();
  EXPECT_EQ(transcriptions->in_progress(), 0u);
  for (auto& call : calls) {
    auto joined = world.runtime->block_on(join_with_timeout(world.runtime->clock(), call, 30s));
    ASSERT_EQ(joined.status, JoinStatus::Completed);
    EXPECT_TRUE(joined.value && *joined.value);
  }
  EXPECT_EQ(most_running.load(), 1u);
  EXPECT_GE(told.load(), 1);
  EXPECT_EQ(gate->running(), 0u);
  EXPECT_EQ(gate->waiting(), 0u);
}

}  // namespace
}  // namespace ql::llm::test
