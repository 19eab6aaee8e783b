// The real program's language-model road through its test bridge: a slow
// Ollama answer past the ordinary command limit reaches the page as a
// summary, work past the model limit ends in one sentence with nothing
// after, three model commands at once on the local runner with a generated
// model queue and each end with its answer, SIGTERM during a local run
// ends the program and its runner within the quit bound, and on two
// processors a local summary asked for while a recording transcribes waits
// (its page told why) until the recording's transcription has ended, then
// answers, the live transcript letting no audio go. The limits are lowered
// through the bridge so that each passes in seconds.

#include <signal.h>

#include <atomic>
#include <thread>

#include "bridge_caller.hpp"
#include "commands/reply_limits.hpp"
#include "db/recording.hpp"
#include "speech_machine.hpp"
#include "support/child_process.hpp"
#include "support/net/fake_ollama.hpp"

namespace ql::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Three local runs one after another on a machine busy with other tests.
constexpr std::chrono::milliseconds kLocalRunsWait = 180s;

bool alive(pid_t pid) {
  const char state = process_state_letter(pid);
  return state != 0 && state != 'Z';
}

class LlmRoadProcessTest : public BridgedProgramTest {
 protected:
  // The program on `count` processors (see PinnedProcessors): on a machine
  // of many cores each runner would otherwise take four threads that spin
  // through every step of a model of a few kilobytes, several runners at
  // once; and the program behaves as on a machine of that size.
  void start_program_on_processors(int count, std::vector<std::string> args = {}) {
    PinnedProcessors some(count);
    start_program(std::move(args));
  }
  // Settings beside the recordings folder's, before the program starts.
  void settings(json extra) {
    json all{{"recordings_storage_root", root.string()}};
    all.update(extra);
    ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json", all.dump()));
  }
  void control_ok(json message) {
    const auto reply = caller.control(bridge, message);
    ASSERT_TRUE(reply.value("ok", false)) << message.dump() << ": " << reply.dump();
  }
  void add_recording(const std::string& id) {
    db::Recording r;
    r.id = id;
    r.title = "Planning " + id;
    r.kind = "recording";
    r.created_at = r.visited_at =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    // The generated model answers in its numbered words: the meeting reads
    // them out, so that a title of them names what was said.
    std::string transcript =
        "We planned the launch for May. Dana writes the announcement and Lee books the hall. The codes were";
    for (int w = 0; w < 64; ++w) transcript += " w" + std::to_string(w);
    r.transcript = transcript + ".";
    const auto created = invoke("create_recording", {{"recording", json::parse(db::recording_to_json(r).dump())}});
    ASSERT_TRUE(created.value("ok", false)) << created.dump();
  }
  // A generated model of the test's size in the models folder, as the
  // active local model.
  void install_generated_model() {
    const fs::path dir = home.app_data() / "models" / "llm";
    fs::create_directories(dir);
    ProgramProcess gen(ProgramProcess::Other{beside_test_program(QL_LLM_MODEL_GEN_PATH)},
                       {(dir / "generated.gguf").string(), "--size", "test"});
    ASSERT_EQ(gen.wait_exit(60s), 0);
  }
  // The language-model event lines printed after the last mark().
  std::vector<std::string> printed_events_since_mark() const {
    std::vector<std::string> out;
    for (std::size_t i = marked_at; i < program->lines().size(); ++i) {
      const auto& l = program->lines()[i];
      for (const char* name : {"[event] llm-fallback", "[event] llm-complete", "[event] llm-token"})
        if (l.starts_with(name)) out.push_back(l);
    }
    return out;
  }
  std::size_t marked_at = 0;
  // Starts a summary of "r1" on `running` and waits (60 s at most) until
  // the program's runners show: their pids, none when the summary ended
  // first. The summary's call may fail under a program that ends: what the
  // caller checks.
  std::vector<pid_t> runners_of_a_summary(std::thread& running) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    running = std::thread([this, done] {
      try {
        BridgeCaller own(kLocalRunsWait);
        (void)summarize(own, "r1");
      } catch (const std::exception&) {
      }
      *done = true;
    });
    std::vector<pid_t> runners;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (runners.empty() && !*done && std::chrono::steady_clock::now() < give_up) {
      runners = children_named(program->pid(), "llama-run");
      std::this_thread::sleep_for(2ms);
    }
    return runners;
  }
  json summarize(BridgeCaller& with, const std::string& id) {
    return with.invoke(bridge, "summarize_transcript", {{"recordingId", id}, {"style", "bullets"}});
  }
};

TEST_F(LlmRoadProcessTest, ASlowOllamaSummaryReachesThePageAndWorkPastTheModelLimitEndsInOneSentence) {
  FakeOllama ollama;
  ollama.set_models({FakeOllama::model("llama3.2")});
  FakeReply slow = FakeOllama::stream({FakeOllama::chunk("- Launch in May", false), FakeOllama::chunk("", true)});
  slow.delay = 3s;
  ollama.on_generate(slow);
  settings({{"summarization_backend", "ollama:llama3.2"}});
  start_program();
  // The page's ordinary wait is 1.5 s here; the Ollama answer takes 3 s.
  control_ok({{"action", "command_limits"}, {"ordinary_ms", 1500}, {"model_work_ms", 20000}});
  control_ok({{"action", "ollama_host"}, {"base", ollama.base_url()}});
  add_recording("r1");
  auto reply = invoke("summarize_transcript", {{"recordingId", "r1"}, {"style", "bullets"}});
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_EQ(reply["value"], "- Launch in May");

  // Past the model limit (1.5 s against an answer of 3 s): the sentence,
  // and after it no fallback, no completion, nothing from the late answer.
  control_ok({{"action", "command_limits"}, {"ordinary_ms", 1500}, {"model_work_ms", 1500}});
  program->read_for(100ms);
  marked_at = program->lines().size();
  const auto asked = std::chrono::steady_clock::now();
  reply = invoke("summarize_transcript", {{"recordingId", "r1"}, {"style", "bullets"}});
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms + commands::kModelWorkGrace);
  ASSERT_FALSE(reply.value("ok", true)) << reply.dump();
  EXPECT_EQ(reply["error"], commands::model_work_stopped_text(1500ms));
  // Until the late answer would have come, and a little after.
  const auto rest = asked + 4500ms - std::chrono::steady_clock::now();
  if (rest > 0ms) program->read_for(std::chrono::duration_cast<std::chrono::milliseconds>(rest));
  EXPECT_TRUE(printed_events_since_mark().empty()) << printed_events_since_mark().front();
}

TEST_F(LlmRoadProcessTest, ThreeLocalRunsAtOnceQueueAndSigtermEndsTheRunnerWithTheProgram) {
  install_generated_model();
  settings({{"summarization_backend", "llama_run"}, {"llm_enabled", true}});
  start_program_on_processors(1);
  control_ok({{"action", "ollama_host"}, {"base", FakeOllama::closed_url()}});
  add_recording("r1");

  // A summary and two titles at once: all three through the one queue, the
  // titles (64 tokens) waiting behind the summary (512).
  std::vector<json> replies(3);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < replies.size(); ++i)
    callers.emplace_back([&, i] {
      try {
        BridgeCaller own(kLocalRunsWait);
        replies[i] = i == 0 ? summarize(own, "r1") : own.invoke(bridge, "generate_recording_title", {{"recordingId", "r1"}});
      } catch (const std::exception& e) {
        replies[i] = json{{"ok", false}, {"error", e.what()}};
      }
    });
  for (auto& c : callers) c.join();
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    EXPECT_NE(reply["value"].get<std::string>().find("w"), std::string::npos) << reply.dump();
  }
  program->read_for(200ms);
  // The program may use one processor (it counts its affinity, not the
  // machine's cores): one runner at a time, and the ones that waited were
  // told so.
  const auto waited = printed_events(*program, "llm-waiting").size();
  EXPECT_GE(waited, 1u);
  EXPECT_LE(waited, 2u);

  // A summary under way when SIGTERM comes: the program and its runner end.
  std::thread running;
  const auto runners = runners_of_a_summary(running);
  if (runners.empty()) running.join();
  ASSERT_FALSE(runners.empty()) << "no runner was seen while the summary ran";
  program->signal(SIGTERM);
  const auto code = program->wait_exit(20s);
  running.join();
  ASSERT_TRUE(code) << "the program did not end within 20 s of SIGTERM";
  for (pid_t pid : runners) EXPECT_FALSE(alive(pid)) << "llama-run " << pid << " outlived the program";
}

// The recording's own transcription comes first on a small machine. On two
// processors, with the live transcript on (the local engine, on a
// generated Whisper model, hearing a spoken microphone) and the final pass
// on: a local summary asked for during the recording waits, its request
// told that the recording's transcription is why, runs no runner while the
// recording and its final pass go on, and answers once the recording is
// reported finished; the live transcript lets no audio go as stale.
TEST_F(LlmRoadProcessTest, OnTwoProcessorsALocalSummaryWaitsForTheRecordingsTranscriptionThenAnswers) {
  SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());
  fs::create_directories(home.app_data() / "models");
  ASSERT_EQ(PulseServer::run_program({beside_test_program(QL_WHISPER_MODEL_GEN_PATH),
                                      (home.app_data() / "models" / "ggml-tiny.en.bin").string(), "--english-only",
                                      "--words", "the quarterly plan"}),
            0);
  install_generated_model();
  settings({{"summarization_backend", "llama_run"}, {"llm_enabled", true}, {"transcription_backend", "whisper"}});
  start_program_on_processors(2, {"--transcription-server-port=0"});
  control_ok({{"action", "ollama_host"}, {"base", FakeOllama::closed_url()}});
  ASSERT_TRUE(invoke("set_final_transcript_pass_enabled", {{"enabled", true}}).value("ok", false));
  add_recording("r1");

  ASSERT_TRUE(voice.speak());
  const std::string id = caller.start_recording(bridge);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(program->wait_for_line("[event] transcript ", 90s)) << "no live transcript line";

  // The summary, asked for as the recording's page would, on a caller of
  // its own: it may wait for the whole recording.
  std::atomic<bool> answered{false};
  json reply;
  std::thread asking([&] {
    try {
      BridgeCaller own(kLocalRunsWait + 240s);
      reply = own.invoke(bridge, "summarize_transcript", {{"recordingId", "r1"}, {"style", "bullets"}, {"requestId", "door"}});
    } catch (const std::exception& e) {
      reply = json{{"ok", false}, {"error", e.what()}};
    }
    answered = true;
  });
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{asking};
  ASSERT_TRUE(program->wait_for_line("[event] llm-waiting ", 60s)) << "the summary's caller was not told it waits";
  EXPECT_EQ(printed_events(*program, "llm-waiting").front(),
            (json{{"requestId", "door"}, {"ahead", 0}, {"reason", "transcription"}}));
  // The recording goes on a while; the summary stays held and no runner
  // starts beside the transcription.
  program->read_for(8s);
  EXPECT_FALSE(answered);
  EXPECT_TRUE(children_named(program->pid(), "llama-run").empty());

  program->mark();
  const auto stopped = invoke("stop_recording", {{"origin", "manual"}});
  ASSERT_TRUE(stopped.value("ok", false)) << stopped.dump();
  // A bound, not a speed: the final pass of a debug engine on a loaded
  // two-processor machine.
  ASSERT_TRUE(program->wait_for_line("[event] recording-processing-finished ", 240s));
  asking.join();
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_NE(reply["value"].get<std::string>().find("w"), std::string::npos) << reply.dump();
  program->read_for(200ms);
  // Its first piece came after the recording was reported finished.
  const auto first_line = [&](std::string_view prefix) {
    const auto& lines = program->lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].starts_with(prefix)) return static_cast<long>(i);
    return -1L;
  };
  const long finished = first_line("[event] recording-processing-finished ");
  const long first_piece = first_line("[event] llm-token ");
  EXPECT_NE(first_piece, -1) << "the summary streamed nothing";
  EXPECT_GT(first_piece, finished) << "the summary answered while the recording transcribed";

  const auto logs = caller.recent_logs(bridge);
  EXPECT_TRUE(any_line_contains(logs, "Running final file retranscription for " + id)) << "no final pass";
  EXPECT_FALSE(any_line_contains(logs, "of stale")) << "the live transcript let audio go";
  EXPECT_FALSE(any_line_contains(logs, "stale live audio blocks")) << "the live queues let audio go";
}

TEST_F(LlmRoadProcessTest, AProgramKilledDuringALocalSummaryTakesItsRunnersWithIt) {
  // kill -9 runs nothing of the program's: its runners end only because
  // the kernel ends them with it.
  install_generated_model();
  settings({{"summarization_backend", "llama_run"}, {"llm_enabled", true}});
  start_program_on_processors(1);
  control_ok({{"action", "ollama_host"}, {"base", FakeOllama::closed_url()}});
  add_recording("r1");
  std::thread running;
  const auto runners = runners_of_a_summary(running);
  if (runners.empty()) running.join();
  ASSERT_FALSE(runners.empty()) << "no runner was seen while the summary ran";
  program->signal(SIGKILL);
  const auto code = program->wait_exit(20s);
  running.join();
  ASSERT_TRUE(code) << "the program did not end after SIGKILL";
  const auto dead_by = std::chrono::steady_clock::now() + 20s;
  const auto any_alive = [&] {
    for (pid_t pid : runners)
      if (alive(pid)) return true;
    return false;
  };
  while (any_alive() && std::chrono::steady_clock::now() < dead_by) std::this_thread::sleep_for(10ms);
  for (pid_t pid : runners) {
    EXPECT_FALSE(alive(pid)) << "llama-run " << pid << " outlived the killed program";
    if (alive(pid)) ::kill(pid, SIGKILL);
  }
}

// The generator's usage on request: a "--help" where the file name goes
// writes no file of that name.
TEST(LlmModelGenTool, HelpPrintsTheUsageAndWritesNoFile) {
  const fs::path stray = fs::current_path() / "--help";
  fs::remove(stray);
  ProgramProcess gen(ProgramProcess::Other{beside_test_program(QL_LLM_MODEL_GEN_PATH)}, {"--help"});
  ASSERT_EQ(gen.wait_exit(30s), 0);
  EXPECT_TRUE(gen.wait_for_line("usage: llm-model-gen OUT", 5s));
  EXPECT_FALSE(fs::exists(stray));
}

}  // namespace
}  // namespace ql::test
