// The snippet finaliser on the manual runtime: its joins, the recovery of a
// snippet's WAV after a save that reported a failure, and what it hands on.

#include "recording_core/snippet_finalizer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "audio/audio_save.hpp"
#include "recording_core/dictation_outcome.hpp"
#include "recording_test_support.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

// Runs the finaliser against a real temporary folder and a manual clock, with hooks that only note
// which snippet IDs they were called with. Each test fills `inputs()` with the tasks and flags it
// needs, passes them on with `hooks()`, and lets `run` move the clock until the coroutine ends.
// Elapsed time can then be compared exactly.
class SnippetFinalizerTest : public test::RecorderTest {
 protected:
  // Must stay declared before `wav` and `snippet_dir`, which are initialised from its path.
  ql::test::TempDir folder;
  std::filesystem::path wav = folder.path() / audio::kMixedAudioFile;
  // What the folder hook answers. Resetting it stands for a snippet whose folder can't be found.
  std::optional<std::filesystem::path> snippet_dir = folder.path();
  std::vector<std::string> passes, outcomes, post_processed;

  // The hooks hold `this`, so a finaliser using them must end before the fixture does; `run` sees
  // to that by driving it to its end.
  std::shared_ptr<const SessionHooks> hooks() {
    SessionHooks h;
    h.snippet_folder = [this](std::string) -> Task<std::optional<std::filesystem::path>> { co_return snippet_dir; };
    h.run_dictation_transcription = [this](std::string id, std::string) -> Task<void> {
      passes.push_back(id);
      co_return;
    };
    h.persist_dictation_outcome = [this](std::optional<std::string> streamed, std::string id, std::string) -> Task<void> {
      EXPECT_FALSE(streamed);
      outcomes.push_back(id);
      co_return;
    };
    h.start_post_processing = [this](std::string id, std::optional<std::string> backend) {
      EXPECT_FALSE(backend);
      post_processed.push_back(id);
    };
    return std::make_shared<const SessionHooks>(std::move(h));
  }
  // Leaves the tasks and the failure flag unset, which means there is nothing to join and no
  // failed save. The start of the tear-down is the present manual time, so the logged total begins
  // at zero.
  SnippetFinalizerInputs inputs() {
    SnippetFinalizerInputs in{app};
    in.snippet_id = "snippet_1";
    in.backend = "deepgram";
    in.transcription_join_limit = finalizer_wait_for_backend("deepgram");
    in.teardown_started = clock.now();
    return in;
  }
  void write_wav(std::size_t bytes) {
    std::ofstream out(wav, std::ios::binary | std::ios::trunc);
    std::string body(bytes, '\0');
    // The rest stays zero bytes: only the tag and the size matter to these tests.
    if (bytes >= 4) body.replace(0, 4, "RIFF");
    out << body;
  }
  // One empty pass proves little, as a blocking-pool job may still be about to post its result.
  // Three in a row, with a real millisecond between them, give it time. The manual clock does not
  // move here.
  void settle() {
    for (int quiet = 0; quiet < 3;) {
      if (rt->run_until_idle() == 0) {
        ++quiet;
        std::this_thread::sleep_for(1ms);
      } else {
        quiet = 0;
      }
    }
  }
  // Runs `task` to its end, moving the clock `step` at a time and calling
  // `between` after each move.
  template <class Between>
  void run(Task<void> task, Duration step, Between between) {
    bool done = false;
    spawn_detached(
        rt->executor(),
        [&done, t = std::make_shared<Task<void>>(std::move(task))]() -> Task<void> {
          co_await std::move(*t);
          done = true;
        },
        "under test");
    // Bounded so that a task that never ends fails the test instead of hanging it. At 10 ms a step
    // this allows 100 seconds of manual time.
    for (int i = 0; i < 10'000 && !done; ++i) {
      // Until the task waits on the clock again (its file check runs on
      // the blocking pool, which a loaded machine may be slow to serve).
      for (int w = 0; w < 5000; ++w) {
        settle();
        // A pending deadline shows that the task is waiting on the clock. Moving the clock sooner
        // would add time the task never asked for and upset the exact durations checked below.
        if (done || rt->manual_clock()->next_deadline()) break;
        std::this_thread::sleep_for(1ms);
      }
      if (done) break;
      // Called while the task is parked on its timer, so a change to the file is on disk before
      // the next check wakes.
      between();
      rt->advance(step);
    }
    settle();
    ASSERT_TRUE(done);
  }
  std::optional<std::uint64_t> recover() {
    std::optional<std::uint64_t> got;
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its own frame while captures would die with the temporary lambda.
    run([](RecorderApp a, std::filesystem::path f, std::optional<std::uint64_t>& out) -> Task<void> {
          out = co_await recover_snippet_wav(a, f);
        }(app, folder.path(), got),
        kSnippetWavCheckPause, [] {});
    return got;
  }
};

// 45 bytes is one more than a bare 44-byte header. The size must be the same on two checks in a
// row, so acceptance costs exactly one pause.
TEST_F(SnippetFinalizerTest, AStableRiffFileIsAcceptedOnItsSecondCheck) {
  write_wav(45);
  const Instant started = clock.now();
  EXPECT_EQ(recover(), 45u);
  EXPECT_EQ(clock.now() - started, kSnippetWavCheckPause);
}

// Each bad file uses up every check, so the clock moves by the number of checks times the pause
// before the recovery gives up.
TEST_F(SnippetFinalizerTest, ABareHeaderAFileWithoutRiffAndAMissingFileAreNeverAccepted) {
  for (const auto& make : std::vector<std::function<void()>>{
           [this] { write_wav(44); },
           [this] {
             std::ofstream(wav, std::ios::trunc) << std::string(4096, 'x');
           },
           [this] { std::filesystem::remove(wav); },
       }) {
    make();
    const Instant started = clock.now();
    LogCapture log;
    EXPECT_EQ(recover(), std::nullopt);
    EXPECT_EQ(clock.now() - started, kSnippetWavChecks * kSnippetWavCheckPause);
  }
}

TEST_F(SnippetFinalizerTest, AFileThatKeepsGrowingIsNeverAccepted) {
  std::size_t size = 1000;
  write_wav(size);
  // Starts with a value so that the final `nullopt` must have been written by the recovery, not
  // left over.
  std::optional<std::uint64_t> got = 0;
  run([](RecorderApp a, std::filesystem::path f, std::optional<std::uint64_t>& out) -> Task<void> {
        out = co_await recover_snippet_wav(a, f);
      }(app, folder.path(), got),
      kSnippetWavCheckPause, [&] { write_wav(size += 960); });
  // The checks see 1000, 1960, 2920 bytes and so on: always a RIFF file, but never the same size
  // twice in a row.
  EXPECT_EQ(got, std::nullopt);
}

TEST_F(SnippetFinalizerTest, WithoutTasksThePassRunsAtOnceAndTheTimingLineNamesEveryStep) {
  LogCapture log;
  auto in = inputs();
  // Measured by the caller before the finaliser starts, so it is printed as given and not added to
  // the total, which stays 0 ms.
  in.audio_join_ms = 40;
  const Instant started = clock.now();
  run(finalize_snippet(std::move(in), hooks()), 10ms, [] {});
  EXPECT_EQ(clock.now(), started);
  EXPECT_EQ(passes, std::vector<std::string>{"snippet_1"});
  EXPECT_TRUE(outcomes.empty());
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"recording-stopped", "session-stopped", "stopped"}));
  EXPECT_EQ(post_processed, std::vector<std::string>{"snippet_1"});
  EXPECT_TRUE(log.contains("[FSM][SnippetTiming] backend=deepgram audio_join=40ms mixer=0ms save=0ms "
                           "transcription_drain=0ms finalize_emit=0ms total=0ms (detached, off state lock)"));
}

TEST_F(SnippetFinalizerTest, AReportedWriteFailureIsCheckedAgainstTheFileOnDisk) {
  write_wav(9600);
  auto in = inputs();
  // The save task itself ends normally after 300 ms; the failure is told only by the flag below.
  in.save_task = spawn(rt->executor(), [this]() -> Task<void> { co_await sleep_for(clock, 300ms); });
  in.save_failed = std::make_shared<std::atomic<bool>>(true);
  // Far longer than the join limit, so only the abort can end the wait. The drain is logged as the
  // full 1800 ms, not 1500, which shows that the limit counts from the end of the save step.
  in.transcription_task = spawn(rt->executor(), [this]() -> Task<void> { co_await sleep_for(clock, 24h); });
  LogCapture log;
  run(finalize_snippet(std::move(in), hooks()), 10ms, [] {});
  EXPECT_TRUE(log.contains("[FSM] Save task reported a write failure for snippet_1"));
  EXPECT_TRUE(log.contains("[FSM] snippet WAV recovered after save failure (9600 bytes)"));
  EXPECT_TRUE(log.contains("[FSM] Transcription task timed out after 1.8s; aborting"));
  EXPECT_TRUE(log.contains("save=300ms transcription_drain=1800ms"));
  EXPECT_EQ(passes, std::vector<std::string>{"snippet_1"});
  EXPECT_TRUE(outcomes.empty());
}

// When the audio can't be recovered, the outcome is persisted in place of a dictation pass, never
// beside it.
TEST_F(SnippetFinalizerTest, ALostFileOrAnUnreadableRowPersistsTheSaveFailureOutcome) {
  write_wav(44);
  auto in = inputs();
  in.save_failed = std::make_shared<std::atomic<bool>>(true);
  LogCapture log;
  run(finalize_snippet(std::move(in), hooks()), 10ms, [] {});
  EXPECT_TRUE(log.contains("[FSM] snippet WAV never became valid after save failure"));
  EXPECT_EQ(outcomes, std::vector<std::string>{"snippet_1"});
  EXPECT_TRUE(passes.empty());

  // No row, no folder: nothing to check and no wait.
  outcomes.clear();
  // Without a folder there is no file to check, so the clock must not move, unlike the bare header
  // above, which goes through all the checks first.
  snippet_dir.reset();
  auto unread = inputs();
  unread.save_failed = std::make_shared<std::atomic<bool>>(true);
  const Instant started = clock.now();
  run(finalize_snippet(std::move(unread), hooks()), 10ms, [] {});
  EXPECT_EQ(clock.now(), started);
  EXPECT_EQ(outcomes, std::vector<std::string>{"snippet_1"});
}

}  // namespace
}  // namespace ql::recording_core
