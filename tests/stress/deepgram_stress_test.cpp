// The Deepgram client on the multi-threaded runtime with the real clock,
// against the loopback fake: several recordings' streams at once with
// transcripts arriving and a stream dropped by the service; the front end's
// session commands called from several threads at once; and final lines
// forwarded from several threads into one ordered writer.

#include <atomic>
#include <map>
#include <thread>

#include "app/app_state.hpp"
#include "commands/bodies/deepgram_session.hpp"
#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "db/db_fixture.hpp"
#include "stress_support.hpp"
#include "support/net/fake_deepgram.hpp"
#include "support/real_app.hpp"
#include "support/transcription_services.hpp"
#include "transcription/deepgram_service.hpp"
#include "transcription/deepgram_stream.hpp"
#include "transcription/live_transcript_forwarding.hpp"

namespace ql::stress {
namespace {

using ql::test::DeepgramFakeConnection;
using ql::test::FakeDeepgram;
using Conns = std::vector<DeepgramFakeConnection>;

// Gives each test its own fake service, runtime and speech services. Members are built in the
// order written and destroyed in reverse, so `fake` must stay before `real`: the server then
// outlives the runtime whose streams talk to it. `app` and `rt` refer into `real`, and `speech` is
// built from `service`, so those must come later still.
class DeepgramStress : public ::testing::Test {
 protected:
  FakeDeepgram fake;
  ql::test::RealApp real{RuntimeOptions{4, 2, nullptr}};
  platform::AppHandle& app = real.app;
  Runtime& rt = *real.runtime;

  std::shared_ptr<transcription::DeepgramService> service = std::make_shared<transcription::DeepgramService>();
  transcription::TranscriptionServices speech = ql::test::transcription_services(app, service);

  DeepgramStress() {
    // The address and key are set after `speech` was built, through the service pointer it was
    // given, and before a test opens a connection.
    service->base_url = fake.base_url();
    service->keys = std::make_shared<transcription::FixedDeepgramKeys>("K");
    // Under management as the program puts it, for the command bodies; the
    // copy shares every service with `speech`.
    real.state.manage(std::make_shared<transcription::TranscriptionServices>(speech));
  }
};

// Three streams run at once while one connection is cut after three frames. The test expects that
// stream to reconnect and all three loops to finish without an error, leaving four connections in
// total.
TEST_F(DeepgramStress, StreamsEndCleanlyThroughTranscriptsAndADroppedConnection) {
  ql::test::FakeDeepgramScript script;
  script.on_finalize = {FakeDeepgram::results("last words", true, 1.0, 0.5)};
  script.drop_after_frames = 3;
  script.drop_connections = {1};
  fake.set_script(script);

  constexpr int kStreams = 3;
  std::vector<JoinHandle<Result<void>>> loops;
  std::vector<std::thread> feeders;
  std::vector<transcription::SharedLiveOutcome> outcomes;
  for (int s = 0; s < kStreams; ++s) {
    auto [mic_tx, mic_rx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
    auto [spk_tx, spk_rx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
    transcription::DeepgramStreamInputs inputs;
    inputs.mic = std::move(mic_rx);
    inputs.speaker = std::move(spk_rx);
    inputs.recording_dir = real.home.root() / fmt::format("rec{}", s);
    inputs.outcome = std::make_shared<transcription::LiveTranscriptionOutcome>();
    // Kept before `inputs` is moved into the loop, so the outcome can still be read after the
    // stream has ended.
    outcomes.push_back(inputs.outcome);
    loops.push_back(spawn<Result<void>>(rt.executor(), transcription::run_deepgram_stream(speech, std::move(inputs))));
    // Audio flows until the dropped connection has been replaced: on a slow
    // machine the drop can come late, and a stream whose audio has ended
    // rightly does not reconnect.
    feeders.emplace_back([this, mic = std::move(mic_tx), spk = std::move(spk_tx)]() mutable {
      // Sends at least 150 rounds, about 600 ms, then continues only while no fourth connection
      // has appeared. The cap of 5000 rounds, at least 20 seconds, stops the feeder if the
      // reconnect never happens. Send results are ignored, so a block that a full queue refuses is
      // simply skipped.
      for (int i = 0; i < 150 || (fake.connection_count() <= kStreams && i < 5000); ++i) {
        (void)mic.try_send(audio::AudioBlock(960, 0.2f));
        (void)spk.try_send(audio::AudioBlock(960, 0.1f));
        std::this_thread::sleep_for(4ms);
      }
    });
  }
  // Results for every open connection while the audio flows.
  std::atomic<bool> talking{true};
  std::thread talker([&] {
    for (int i = 0; talking; ++i) {
      // The count is read again on each pass, so the replacement connection gets results too.
      // Sending to a connection that has already ended may fail, which is why the result is
      // dropped.
      const std::size_t n = fake.connection_count();
      for (std::size_t c = 0; c < n; ++c)
        (void)fake.send_text(c, FakeDeepgram::results(fmt::format("words {}", i), i % 3 == 0, i * 0.2, 0.2));
      std::this_thread::sleep_for(15ms);
    }
  });
  for (auto& f : feeders) f.join();  // the audio ends: the loops finish
  talking = false;  // so their tail waits see a quiet stream
  talker.join();
  for (auto& loop : loops) {
    // The outer wait is five seconds longer than the join's own deadline, so a hung loop is
    // reported as a join status for that loop before the outer limit is reached.
    auto out = rt.block_on(loop.join_until(rt.clock(), rt.clock().now() + kHangLimit), kHangLimit + 5s);
    ASSERT_EQ(out.status, JoinStatus::Completed);
    ASSERT_TRUE(out.value);
    EXPECT_TRUE(*out.value) << out.value->error().message;
  }
  EXPECT_EQ(fake.connection_count(), kStreams + 1u);  // one replacement
  // Every connection ends: closed by its loop or dropped by the service.
  EXPECT_TRUE(fake.wait_until(
      [](const Conns& cs) {
        for (const auto& c : cs)
          if (!c.ended) return false;
        return true;
      },
      kHangLimit));
  // The dropped connection must not count as a failure of its stream, so this holds for all three
  // outcomes.
  for (const auto& o : outcomes) EXPECT_FALSE(o->task_failed.load());
}

// Four senders push numbered chunks while another thread replaces the session three times. Byte
// totals catch a lost chunk, and the numbers inside the chunks catch a reordered or repeated one.
TEST_F(DeepgramStress, SessionCommandsFromSeveralThreadsLoseNoChunkAndKeepEachCallersOrder) {
  // The bodies as the command runner calls them, from threads outside the runtime.
  using commands::ArgDecl;
  const std::vector<ArgDecl> no_args;
  const std::vector<ArgDecl> audio_args{commands::req("audioData", commands::kByteList)};
  const std::vector<ArgDecl> config_args{
      commands::opt("model", commands::kString),          commands::opt("language", commands::kString),
      commands::opt("sampleRate", commands::kU32),        commands::opt("interimResults", commands::kBool),
      commands::opt("diarize", commands::kBool),          commands::opt("keyterms", commands::kStringList),
      commands::opt("autoDetectLanguage", commands::kBool), commands::opt("utteranceEndMs", commands::kU32)};
  auto call = [&](const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    namespace b = commands::bodies;
    // The argument list must match the command, because values are stored by position in it. A
    // payload key that the list does not declare is silently left out.
    const auto& decls = command == "send_audio_to_deepgram"               ? audio_args
                        : command == "start_deepgram_session_with_config" ? config_args
                                                                          : no_args;
    commands::Call c(app, command, "main", decls);
    for (std::size_t i = 0; i < decls.size(); ++i)
      if (payload.contains(decls[i].key)) c.set_value(i, payload[std::string(decls[i].key)]);
    // The coroutine uses `c` and `command` by reference. That holds because `block_on` waits for
    // it before `call` returns, and each calling thread has its own `Call`.
    auto body = [&]() -> Task<platform::Reply> {
      auto reply = [](Result<void> r) {
        return r ? platform::Reply{true, "null"} : platform::Reply{false, r.error().message};
      };
      if (command == "start_deepgram_session") co_return reply(co_await b::start_deepgram_session(c));
      if (command == "start_deepgram_session_with_config")
        co_return reply(co_await b::start_deepgram_session_with_config(c));
      if (command == "send_audio_to_deepgram") co_return reply(co_await b::send_audio_to_deepgram(c));
      if (command == "send_deepgram_keepalive") co_return reply(co_await b::send_deepgram_keepalive(c));
      if (command == "close_deepgram_session") co_return reply(co_await b::close_deepgram_session(c));
      if (command == "is_deepgram_session_active")
        co_return platform::Reply{true, (co_await b::is_deepgram_session_active(c)) ? "true" : "false"};
      // Any name not matched above ends up here, so a misspelt command would run the duration
      // query instead of failing.
      auto duration = co_await b::get_deepgram_audio_duration(c);
      if (!duration) co_return platform::Reply{false, duration.error().message};
      co_return platform::Reply{true, *duration ? nlohmann::json(**duration).dump() : std::string("null")};
    };
    return rt.block_on(body, kHangLimit);
  };
  ASSERT_TRUE(call("start_deepgram_session").success);

  constexpr int kSenders = 4;
  constexpr int kChunks = 40;
  // Counts only chunks whose command reported success, to be compared with what the service
  // received.
  std::atomic<std::uint64_t> bytes_acknowledged{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kChunks; ++i) {
        // Sender, sequence, then padding: 8 bytes a chunk.
        auto reply = call("send_audio_to_deepgram", {{"audioData", {t, i, 0, 0, 0, 0, 0, 0}}});
        EXPECT_TRUE(reply.success) << reply.body;
        if (reply.success) bytes_acknowledged += 8;
        if (i % 7 == 0) EXPECT_TRUE(call("send_deepgram_keepalive").success);
        if (i % 5 == 0) EXPECT_TRUE(call("get_deepgram_audio_duration").success);
      }
    });
  }
  // A session replaced in the middle takes the chunks that follow.
  std::thread restarter([&] {
    // Each start replaces the session while the senders are still running, so a chunk may go to
    // either the old or the new connection.
    for (int r = 0; r < 3; ++r) {
      std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(call("start_deepgram_session_with_config", {{"sampleRate", 8000}}).success);
    }
  });
  for (auto& s : senders) s.join();
  restarter.join();
  EXPECT_EQ(call("is_deepgram_session_active").body, "true");
  ASSERT_TRUE(call("close_deepgram_session").success);

  // A successful command does not show that the bytes have reached the fake yet, hence the wait.
  // Only binary messages are added up, so text messages do not disturb the total.
  ASSERT_TRUE(fake.wait_until(
      [&](const Conns& cs) {
        std::uint64_t received = 0;
        for (const auto& c : cs)
          for (const auto& m : c.messages) received += m.binary ? m.data.size() : 0;
        return received == bytes_acknowledged.load();
      },
      kHangLimit));
  // 4 senders x 40 chunks x 8 bytes = 1280, so not one send may have been refused.
  EXPECT_EQ(bytes_acknowledged.load(), std::uint64_t{kSenders} * kChunks * 8);
  // Within each connection, each sender's chunks are in the order it sent them.
  std::map<int, int> last;
  for (const auto& c : fake.connections())
    for (const auto& m : c.messages) {
      // `last` is not reset between connections, so a sender's numbers must also rise from one
      // session to the next, in the order the fake lists them. A gap such as 7 then 9 passes here;
      // the byte total is what rules it out.
      if (!m.binary) continue;
      const int sender = m.data[0];
      const int seq = m.data[1];
      auto it = last.find(sender);
      if (it != last.end()) EXPECT_GT(seq, it->second) << "sender " << sender;
      last[sender] = seq;
    }
  // One connection from the first start and one from each of the three restarts.
  EXPECT_EQ(fake.connection_count(), 4u);
}

// Four threads emit partial and final lines through one registered handler, whose writer stores
// them in a single recording. Reading the transcript back shows whether each final was kept once
// and in its thread's order.
TEST_F(DeepgramStress, FinalsForwardedFromSeveralThreadsAreStoredOnceInEachThreadsOrder) {
  ql::test::TempDir dir;
  db::test::seed_library(dir.path());
  auto opened = rt.block_on(db::open_database_in(rt, dir.path()));
  ASSERT_TRUE(opened);
  auto database = *opened;
  // The row must exist before the writer starts, since the transcript is later read from recording
  // 'r'.
  auto insert = [](db::Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare("INSERT INTO recordings (id, title) VALUES ('r', 'Meeting')"));
    return st.execute();
  };
  ASSERT_TRUE(rt.block_on(database.run(std::move(insert))));

  auto outcome = std::make_shared<transcription::LiveTranscriptionOutcome>();
  transcription::LiveTranscriptHandler handler{.millis = audio::MonotonicMillis::since_process_start(rt.clock())};
  handler.events = &real.events;
  handler.recording_id = "r";
  handler.current_stream_id = std::make_shared<std::atomic<std::uint64_t>>(0);
  handler.last_transcript_at = std::make_shared<std::atomic<std::uint64_t>>(0);
  handler.transcript_end_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
  handler.interim_gate = std::make_shared<transcription::InterimGate>();
  handler.assembler = std::make_shared<transcription::SharedTranscriptAssembler>();
  handler.recording_dir = dir.path() / "r";
  handler.writer =
      transcription::LiveTranscriptWriter::start(rt.executor(), rt.clock(), database, "r", handler.recording_dir, outcome);
  // A separate handle to the writer, so that it can be finished after the registration has been
  // dropped.
  auto writer = handler.writer;
  // Held in an optional so that the registration can be ended at a chosen point, not at the end of
  // the scope.
  std::optional<transcription::LiveTranscriptRegistration> registration;
  registration.emplace(real.events, handler);

  constexpr int kThreads = 4;
  constexpr int kLines = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // Partial lines must not be stored. One that slipped through, such as "t0 partial", would
        // fail the pattern check below, which needs two numbers.
        nlohmann::json interim{{"type", "transcript"}, {"is_final", false}, {"text", fmt::format("t{} partial", t)}};
        (void)real.events.emit("deepgram-transcript", interim);
        nlohmann::json final{{"type", "transcript"}, {"is_final", true}, {"text", fmt::format("t{} line {}", t, i)}};
        (void)real.events.emit("deepgram-transcript", final);
      }
    });
  // The emitting threads end first, then the registration, and only then is the writer finished,
  // so no new line can arrive while it completes its work.
  for (auto& t : threads) t.join();
  registration.reset();
  ASSERT_TRUE(rt.block_on(writer->finish(kHangLimit), kHangLimit + 5s));
  // 4 threads x 25 finals = 100; the 100 partial lines are not counted.
  EXPECT_EQ(outcome->final_segments_saved.load(), std::uint64_t{kThreads} * kLines);
  EXPECT_EQ(outcome->pending_persistence_tasks.load(), 0u);

  auto select = [](db::Connection& c) -> Result<std::string> {
    auto st = QL_TRY(c.prepare("SELECT transcript FROM recordings WHERE id = 'r'"));
    auto rows = QL_TRY(st.query_all());
    return std::get<std::string>(rows.at(0).at(0));
  };
  auto stored = rt.block_on(database.run(std::move(select)));
  ASSERT_TRUE(stored);
  std::map<int, int> next;
  std::size_t lines = 0;
  std::size_t at = 0;
  // The last line has no newline after it, so `end` falls back to the text's size and `at` then
  // becomes size + 1, which ends the loop. An empty transcript or a trailing newline gives an
  // empty piece, which fails the pattern check.
  while (at <= stored->size()) {
    const auto end = std::min(stored->find('\n', at), stored->size());
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(stored->substr(at, end - at).c_str(), "[Speaker 1] t%d line %d", &t, &i), 2);
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, std::size_t{kThreads} * kLines);
}

}  // namespace
}  // namespace ql::stress
