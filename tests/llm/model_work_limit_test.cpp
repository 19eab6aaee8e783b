// The commands that run a language model answer within a limit of their
// own: a slow answer past the ordinary minute still reaches the caller, and
// work that outlives the limit is stopped, its caller told so once, with
// nothing after (no fallback, no runner left running).

#include <thread>

#include "commands/reply_limits.hpp"
#include "core/transcription_activity.hpp"
#include "llm/local_runs.hpp"
#include "summaries/summaries_services.hpp"
#include "questions_fixture.hpp"

namespace ql::llm::test {
namespace {

using namespace std::chrono_literals;
using commands::CommandLimits;

TEST(ReplyLimits, LongWorkIsWaitedForAsLongWorkAndTheRestForAMinute) {
  // A model command's limit leaves out its runs' waits for a place, so its
  // caller waits as long as for long work; the body's limit answers it.
  const auto model_work = commands::kLongWorkReplyLimit;
  const auto ordinary = commands::kOrdinaryReplyLimit;
  const struct {
    std::string_view command;
    std::chrono::milliseconds limit;
  } cases[] = {{"summarize_transcript", model_work},
               {"progressive_summarize", model_work},
               {"generate_recording_title", model_work},
               {"auto_summarize_recording", model_work},
               {"ask_transcript_question", model_work},
               {"live_summarize_transcript", model_work},
               {"get_llm_status", ordinary},
               {"save_recording_summary_file", ordinary},
               {"no_such_command", ordinary},
               // The file chooser is answered by the user closing it, who
               // may well browse for longer than a minute.
               {"pick_whisper_model_file", commands::kUserDialogReplyLimit},
               {"pick_recordings_folder", commands::kUserDialogReplyLimit},
               // A re-transcription of a long recording is bounded by its
               // own requests and passes, not by the caller's minute.
               {"retranscribe_recording", commands::kLongWorkReplyLimit},
               // An upload waits on the cloud taking every piece and
               // processing it; a download, an import's copy, a split or a
               // merge on gigabytes moved or whole recordings decoded. Each
               // request and pass ends by itself, and a page told "did not
               // finish in time" meanwhile would say a failure that is not one.
               {"upload_recording", commands::kLongWorkReplyLimit},
               {"download_whisper_model", commands::kLongWorkReplyLimit},
               {"download_parakeet_model", commands::kLongWorkReplyLimit},
               {"download_ct2_model", commands::kLongWorkReplyLimit},
               {"download_llm_model", commands::kLongWorkReplyLimit},
               {"download_and_install_update", commands::kLongWorkReplyLimit},
               {"import_whisper_model", commands::kLongWorkReplyLimit},
               {"split_recording", commands::kLongWorkReplyLimit},
               {"merge_recordings", commands::kLongWorkReplyLimit},
               // The offline search index harvests a whole workspace, page
               // by page.
               {"sync_quillory_search_catalog", commands::kLongWorkReplyLimit},
               // What such work's page asks meanwhile answers at once.
               {"get_upload_progress", ordinary},
               {"cancel_model_download", ordinary},
               {"check_for_update", ordinary}};
  for (const auto& c : cases) EXPECT_EQ(commands::reply_limit(c.command), c.limit) << c.command;
  EXPECT_GE(commands::kUserDialogReplyLimit, std::chrono::hours(1));
  EXPECT_GT(commands::kModelWorkLimit, kOllamaGenerateLimit);  // one whole Ollama generation fits
  EXPECT_EQ(commands::model_work_stopped_text(10min),
            "The AI engine did not finish within 10 minutes, so the request was stopped. Try again, or choose a "
            "faster engine in Settings \u2192 AI & Models.");
  EXPECT_NE(commands::model_work_stopped_text(1s).find("within 1 second,"), std::string::npos);
}

class ModelWorkLimitTest : public QuestionsTest {
 protected:
  ModelWorkLimitTest() { insert(recording("r1", "2025-03-01T10:00:00Z", "Standup", "", "We planned the launch for May.")); }
  ~ModelWorkLimitTest() override { commands::set_command_limits({}); }

  // Pumps the manual runtime (bounded) until `done`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < give_up) {
      runtime->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Summaries on the local runner (the fake one, with a model file) under
  // a model-work limit of `limit`, Ollama out of reach.
  void local_summaries_within(std::chrono::milliseconds limit) {
    commands::set_command_limits({.model_work = limit});
    setting("summarization_backend", "llama_run");
    ASSERT_TRUE(app::write_settings_value(app.settings, "llm_enabled", nlohmann::json(true)));
    ollama_down();
    load_fake_model();
  }
  // The reply `rx` settles while the manual runtime is pumped (bounded).
  template <class Receiver>
  std::optional<platform::Reply> reply_of(Receiver& rx) {
    std::optional<platform::Reply> reply;
    pump_until([&] {
      if (auto got = rx.try_recv()) reply = *got;
      return reply.has_value();
    });
    return reply;
  }
};

// An Ollama that never answers, past the limit: the caller gets the
// limit's sentence and nothing else happens, although a model file waits
// for a fallback.
TEST_F(ModelWorkLimitTest, WorkPastTheLimitIsStoppedAndItsCallerToldOnceWithNoFallbackAfter) {
  setting("summarization_backend", "ollama:llama3.2");
  ollama_up();
  FakeReply stalled;
  stalled.hang = true;
  ollama.on_generate(stalled);
  write_bytes(llm_dir() / "model.gguf", "GGUF");
  runner.script({FakeRunner::out("too late")});

  auto rx = shell.invoke("summarize_transcript", nlohmann::json{{"recordingId", "r1"}, {"style", "bullets"}}, "main");
  ASSERT_TRUE(pump_until([&] { return !ollama.requests_to("POST", "/api/generate").empty(); }));
  runtime->advance(commands::kModelWorkLimit - 1s);
  runtime->run_until_idle();
  EXPECT_FALSE(rx.try_recv());
  runtime->advance(2s);
  const auto reply = reply_of(rx);
  ASSERT_TRUE(reply) << "no reply";
  EXPECT_EQ(*reply, failure(commands::model_work_stopped_text(commands::kModelWorkLimit)));
  runtime->advance(commands::kModelWorkGrace);
  runtime->run_until_idle();
  EXPECT_EQ(seen.count("llm-fallback"), 0u);
  EXPECT_EQ(seen.count("llm-complete"), 0u);
  EXPECT_FALSE(runner.started());
}

// A local summary past a limit the test lowered: the runner is stopped
// with its caller, and its place is given back.
TEST_F(ModelWorkLimitTest, ALocalSummaryPastTheLimitEndsItsRunner) {
  local_summaries_within(30s);
  runner.script({"hang"});
  auto rx = shell.invoke("summarize_transcript", nlohmann::json{{"recordingId", "r1"}}, "main");
  ASSERT_TRUE(pump_until([&] { return runner.started(); }));
  runtime->advance(31s);
  const auto reply = reply_of(rx);
  ASSERT_TRUE(reply) << "no reply";
  EXPECT_EQ(*reply, failure(commands::model_work_stopped_text(30s)));
  ASSERT_TRUE(pump_until([&] { return llm().local_runs->running() == 0; }));
  EXPECT_EQ(logged("llama-run stopped: the request was cancelled"), 1u);
}

// Summaries and questions asked while the local model is busy wait for
// their place far longer than their limit, then run and answer in full:
// the limit counts from when the work could begin. Once it runs, the limit
// holds again.
TEST_F(ModelWorkLimitTest, TheLimitLeavesOutTheWaitForThePlaceAndCountsOnceTheRunBegins) {
  commands::set_command_limits({.model_work = 60s});
  setting("summarization_backend", "llama_run");
  setting("llm_backend", "llama_run");
  ASSERT_TRUE(app::write_settings_value(app.settings, "llm_enabled", nlohmann::json(true)));
  ollama_down();
  load_fake_model();
  const struct {
    std::string_view command;
    nlohmann::json args;
  } asks[] = {{"summarize_transcript", {{"recordingId", "r1"}, {"style", "bullets"}}},
              {"ask_transcript_question", {{"recordingId", "r1"}, {"question", "When is the launch?"}}}};
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.command);
    auto busy = llm().local_runs->try_admit();
    ASSERT_TRUE(busy && *busy);
    runner.script({FakeRunner::out("Launch in May")});
    auto rx = shell.invoke(std::string(ask.command), ask.args, "main");
    ASSERT_TRUE(pump_until([&] { return llm().local_runs->waiting() == 1; }));
    // Ten limits' worth of waiting: still waiting, nothing said.
    for (int i = 0; i < 10; ++i) {
      runtime->advance(60s);
      runtime->run_until_idle();
    }
    EXPECT_FALSE(rx.try_recv());
    EXPECT_FALSE(runner.started());

    busy->reset();
    const auto reply = reply_of(rx);
    ASSERT_TRUE(reply) << "no reply";
    ASSERT_TRUE(reply->success) << reply->body;
    EXPECT_NE(reply->body.find("Launch in May"), std::string::npos) << reply->body;
    fs::remove(runner.exe().string() + ".argv");
  }

  // Held, then running past the limit: stopped at the limit counted from
  // when its run began.
  auto busy = llm().local_runs->try_admit();
  ASSERT_TRUE(busy && *busy);
  runner.script({"hang"});
  auto rx = shell.invoke("summarize_transcript", nlohmann::json{{"recordingId", "r1"}}, "main");
  ASSERT_TRUE(pump_until([&] { return llm().local_runs->waiting() == 1; }));
  runtime->advance(5min);
  busy->reset();
  ASSERT_TRUE(pump_until([&] { return runner.started(); }));
  runtime->advance(59s);
  runtime->run_until_idle();
  EXPECT_FALSE(rx.try_recv());
  runtime->advance(2s);
  const auto reply = reply_of(rx);
  ASSERT_TRUE(reply) << "no reply";
  EXPECT_EQ(*reply, failure(commands::model_work_stopped_text(60s)));
}

// On two processors a local summary already generating when a recording
// starts to transcribe is held: its runner stops where it is, the page is
// told that the recording's transcription is why it waits, and the
// recording's twenty minutes count neither against the command's limit nor
// against the run's own; once the transcription ends the runner goes on
// and the summary answers in full.
TEST_F(ModelWorkLimitTest, ALocalSummaryGeneratingWhenATranscriptionBeginsIsHeldToldWhyAndAnswersInFullAfter) {
  local_summaries_within(60s);
  // The gate of a two-processor machine, in both records a summary reaches
  // the model through.
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<LocalRunGate>(2u, transcriptions);
  ::ql::test::managed_llm_services(app)->local_runs = gate;
  const auto summaries = app.state.try_get<summaries::SummariesServices>();
  ASSERT_TRUE(summaries);
  summaries->llm.local_runs = gate;
  // The pause leaves the runner time to be held mid-answer.
  runner.script({FakeRunner::out("Launch "), FakeRunner::sleep_ms(1500), FakeRunner::out("in May")});
  auto rx = shell.invoke("summarize_transcript",
                         nlohmann::json{{"recordingId", "r1"}, {"style", "bullets"}, {"requestId", "page"}}, "main");
  ASSERT_TRUE(pump_until([&] { return seen.count("llm-token") == 1; }));
  const auto runners = llama_run_children();
  ASSERT_EQ(runners.size(), 1u);

  auto recording = transcriptions->begin();
  ASSERT_TRUE(pump_until([&] { return seen.count("llm-waiting") == 1; }, 5s)) << "the page was not told it waits";
  EXPECT_EQ(seen.payloads_of("llm-waiting"),
            (std::vector<nlohmann::json>{{{"requestId", "page"}, {"ahead", 0}, {"reason", "transcription"}}}));
  // A stop signal takes effect when the runner is next scheduled: on a busy
  // machine a moment after it was sent.
  EXPECT_TRUE(pump_until([&] { return process_state_letter(runners.front()) == 'T'; }, 10s))
      << process_state_letter(runners.front());
  for (int i = 0; i < 20; ++i) {
    runtime->advance(60s);
    runtime->run_until_idle();
  }
  std::this_thread::sleep_for(1600ms);  // past the runner's pause, had it gone on
  runtime->run_until_idle();
  EXPECT_FALSE(rx.try_recv());
  EXPECT_EQ(seen.count("llm-token"), 1u);
  EXPECT_EQ(process_state_letter(runners.front()), 'T');

  recording.release();
  const auto reply = reply_of(rx);
  ASSERT_TRUE(reply) << "no reply";
  ASSERT_TRUE(reply->success) << reply->body;
  EXPECT_NE(reply->body.find("Launch in May"), std::string::npos) << reply->body;
  EXPECT_EQ(logged("llama-run timed out"), 0u);
}

}  // namespace
}  // namespace ql::llm::test
