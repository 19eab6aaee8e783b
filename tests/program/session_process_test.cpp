// Whole recordings made by the real program, as a user makes them: from a
// private PulseAudio server whose microphone hears speech (espeak-ng), and
// from the simulated sound machine. The recording starts the local
// transcription server and streams to it while it runs -- whatever else
// holds the port it once used, and however many idle sockets sit on its own
// -- and when the server cannot start the saved audio is transcribed at the
// stop; the stop finishes the files, the row, the live transcript and the
// processing events. And a recording the program was killed in is finished
// at the next start.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "../audio/wav_tool_support.hpp"
#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "program_process.hpp"
#include "sound_machine.hpp"
#include "speech_machine.hpp"
#include "support/temp_dir.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A TCP socket of another program on 127.0.0.1: listening on a port (0:
// any free one; a port someone else already holds stays held by them), or
// connected to one and sending nothing.
class OtherProgramSocket {
 public:
  static OtherProgramSocket listening(std::uint16_t port) {
    OtherProgramSocket s;
    sockaddr_in address = loopback(port);
    if (::bind(s.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s.fd_, 4) != 0) {
      s.port_ = port;  // held by someone else already
      return s;
    }
    socklen_t length = sizeof address;
    ::getsockname(s.fd_, reinterpret_cast<sockaddr*>(&address), &length);
    s.port_ = ntohs(address.sin_port);
    return s;
  }
  static OtherProgramSocket idle_connection(std::uint16_t port) {
    OtherProgramSocket s;
    sockaddr_in address = loopback(port);
    s.port_ = port;
    s.connected_ = ::connect(s.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    return s;
  }
  OtherProgramSocket(OtherProgramSocket&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), port_(other.port_), connected_(other.connected_) {}
  ~OtherProgramSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  bool connected() const { return connected_; }

 private:
  OtherProgramSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  bool connected_ = false;
};

struct SessionProcessTest : ql::test::BridgedProgramTest {
  Runtime runtime{RuntimeOptions{1, 1}};

  std::string start_recording() { return caller.start_recording(bridge); }
  // Stops the recording and waits for its finaliser's last report.
  void stop_recording(const std::string& id) {
    program->mark();  // an earlier recording's events are not this one's
    const json stopped = invoke("stop_recording", {{"origin", "manual"}});
    EXPECT_EQ(stopped.value("ok", false), true) << stopped.dump();
    // A bound, not a speed: a whole-file pass of a debug, sanitized engine on
    // a loaded 2-core machine took more than a minute.
    EXPECT_TRUE(program->wait_for_line("[event] recording-processing-finished {\"backend\"", 240s));
    EXPECT_NE(line_of("recording-processing-finished", id), -1);
  }
  void quit() {
    program->type("quit");
    EXPECT_EQ(program->wait_exit(60s), 0);
  }
  // The position of the first printed event `name` whose payload names
  // `id`; -1 when there is none.
  long line_of(const std::string& name, const std::string& id) const {
    const std::string prefix = "[event] " + name + " ";
    const auto& lines = program->lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].starts_with(prefix)) continue;
      const auto payload = json::parse(lines[i].substr(prefix.size()), nullptr, false);
      if (payload == json(id) || (payload.is_object() && payload.value("id", "") == id)) return static_cast<long>(i);
    }
    return -1;
  }
  std::optional<db::Recording> row(const std::string& id) {
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    if (!opened) return std::nullopt;
    auto loaded = runtime.block_on(db::get_recording(*opened, id), 30s);
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::nullopt;
  }
  // The "transcript" events printed from line `from` on that carry the
  // scripted engine's word.
  std::size_t scripted_lines_since(std::size_t from) const {
    std::size_t spoken = 0;
    const std::string prefix = "[event] transcript ";
    const auto& lines = program->lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (!lines[i].starts_with(prefix)) continue;
      const auto t = json::parse(lines[i].substr(prefix.size()), nullptr, false);
      spoken += t.is_object() && t.value("text", "") == "hello" && t.value("speakerLabel", "") == "Speaker 1";
    }
    return spoken;
  }
  // Whether a log line holding `text` is written within `limit`: what ends
  // on another task (a connection closing after its stream) is logged a
  // moment after the command that ended it has answered.
  bool log_line_within(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (ql::test::any_line_contains(caller.recent_logs(bridge), text)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
  }
  // The port the program's local transcription server listens on, from its
  // log; 0 when it has not started.
  std::uint16_t transcription_server_port() {
    static const std::regex started(R"(Starting transcription server on 127\.0\.0\.1:(\d+))");
    for (const auto& line : caller.recent_logs(bridge)) {
      std::smatch m;
      if (std::regex_search(line, m, started)) return static_cast<std::uint16_t>(std::stoi(m[1]));
    }
    return 0;
  }
  // Checks what every finished recording holds: both WAVs, the capture
  // marked complete, the row ended with its end record, and the events in
  // their order.
  void expect_finished_recording(const std::string& id, double seconds) {
    const fs::path folder = root / id;
    const auto status = json::parse(read_file(folder / "capture_audio.json").value_or("{}"), nullptr, false);
    EXPECT_EQ(status.value("complete", false), true) << status.dump();
    EXPECT_GE(status.value("samples", 0.0), (seconds - 1.0) * 48000.0);
    for (const char* name : {"mixed_audio.wav", "mixed_audio_f32.wav"}) {
      const auto soxi = audio::test::run_tool({"soxi", "-s", (folder / name).string()});
      if (!soxi.ran) continue;
      ASSERT_EQ(soxi.exit_code, 0) << name << ": " << soxi.err;
      EXPECT_EQ(std::stoull(soxi.out), status.value("samples", 0ull)) << name;
    }
    auto r = row(id);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->record_end);
    EXPECT_TRUE(r->duration);
    EXPECT_EQ(r->audio_path, (folder / "mixed_audio.wav").string());
    const auto debug = json::parse(r->auto_trigger_debug.value_or("{}"), nullptr, false);
    EXPECT_EQ(debug["recordingEnd"].value("origin", ""), "manual") << debug.dump();
    const std::vector<long> order = {line_of("recording-started", id), line_of("recording-stopped", id),
                                     line_of("recording-processing-started", id),
                                     line_of("recording-processing-finished", id)};
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_NE(order[i], -1) << "event " << i;
      if (i > 0) EXPECT_LT(order[i - 1], order[i]) << "event " << i;
    }
  }
};

TEST_F(SessionProcessTest, ASpokenRecordingIsTranscribedLiveByTheLocalServerTheRecordingStarts) {
  ql::test::SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());
  start_program({"--scripted-speech-engine", "--transcription-server-port=0"});
  // Before any recording, no server listens.
  EXPECT_FALSE(ql::test::any_line_contains(caller.recent_logs(bridge), "Starting transcription server on"));
  ASSERT_TRUE(voice.speak());
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(20s);
  stop_recording(id);

  const auto logs = caller.recent_logs(bridge);
  EXPECT_TRUE(ql::test::any_line_contains(logs, "Starting transcription server on 127.0.0.1:"));
  EXPECT_TRUE(ql::test::any_line_contains(logs, "[TranscriptServer] New WebSocket connection established"));
  // The stream ended with the recording, and the server's connection with it.
  EXPECT_TRUE(log_line_within("[TranscriptServer] WebSocket handler closing, connection ended", 15s));
  std::size_t spoken = 0;
  for (const auto& t : ql::test::printed_events(*program, "transcript"))
    spoken += t.value("text", "") == "hello" && t.value("speakerLabel", "") == "Speaker 1";
  EXPECT_GE(spoken, 2u);
  quit();

  expect_finished_recording(id, 20.0);
  // The lines, in the row and beside the audio.
  auto r = row(id);
  ASSERT_TRUE(r);
  const std::string transcript = r->transcript.value_or("");
  EXPECT_NE(transcript.find("[Speaker 1] hello"), std::string::npos) << transcript;
  const std::string sidecar = read_file(root / id / "transcript.txt").value_or("");
  EXPECT_EQ(sidecar, transcript + "\n");
  // What the microphone heard is in the file: speech, not silence.
  const auto samples = ql::test::decode_mono_wav(root / id / "mixed_audio_f32.wav");
  double energy = 0;
  for (float s : samples) energy += static_cast<double>(s) * s;
  EXPECT_GT(samples.empty() ? 0.0 : std::sqrt(energy / static_cast<double>(samples.size())), 0.01);
}

// Another program holds the port the local server once listened on: by
// default the server takes any free port, and the recording is transcribed
// live all the same.
TEST_F(SessionProcessTest, AnotherProgramOnTheOldFixedPortDoesNotCostTheLiveTranscript) {
  ql::test::SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());
  const auto squatter = OtherProgramSocket::listening(8765);
  start_program({"--scripted-speech-engine"});
  ASSERT_TRUE(voice.speak());
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(20s);
  stop_recording(id);
  const auto port = transcription_server_port();
  EXPECT_NE(port, 0);
  EXPECT_NE(port, squatter.port());
  EXPECT_TRUE(ql::test::printed_events(*program, "transcription-error").empty());
  EXPECT_GE(scripted_lines_since(0), 2u);
  quit();
}

// A hundred sockets that connect to the local server's port and send
// nothing (no secret needed) do not keep the next recording's own client
// out: it is transcribed live.
TEST_F(SessionProcessTest, IdleSocketsOnTheTranscriptionPortDoNotKeepTheRecordingOut) {
  ql::test::SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());
  start_program({"--scripted-speech-engine"});
  // A first recording starts the server, which stays for the next ones.
  const std::string first = start_recording();
  ASSERT_FALSE(first.empty());
  program->read_for(2s);
  stop_recording(first);
  const auto port = transcription_server_port();
  ASSERT_NE(port, 0);
  std::vector<OtherProgramSocket> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(OtherProgramSocket::idle_connection(port));
  EXPECT_TRUE(std::ranges::all_of(idle, &OtherProgramSocket::connected));

  ASSERT_TRUE(voice.speak());
  const std::size_t from = program->lines().size();
  const std::string second = start_recording();
  ASSERT_FALSE(second.empty());
  program->read_for(20s);
  stop_recording(second);
  EXPECT_GE(scripted_lines_since(from), 2u) << "no live transcript with 100 idle sockets on the server's port";
  quit();
}

// When the local server cannot start (here: the port it is told to use is
// held), the user is told why and that the saved audio will be transcribed,
// and at the stop it is, with the installed model.
TEST_F(SessionProcessTest, WithoutTheLocalServerTheSavedAudioIsTranscribedAtTheStop) {
  ql::test::SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());
  const std::string words = "the saved audio was transcribed";
  fs::create_directories(home.app_data() / "models");
  ASSERT_EQ(ql::test::PulseServer::run_program({ql::test::beside_test_program(QL_WHISPER_MODEL_GEN_PATH),
                                            (home.app_data() / "models" / "ggml-tiny.en.bin").string(),
                                            "--english-only", "--words", words}),
            0);
  const auto squatter = OtherProgramSocket::listening(0);
  ASSERT_NE(squatter.port(), 0);
  start_program({"--transcription-server-port=" + std::to_string(squatter.port())});
  ASSERT_TRUE(voice.speak());
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(12s);
  stop_recording(id);

  const std::string told = "The local transcription server could not use port " + std::to_string(squatter.port()) +
                           ": another program holds it. Live transcription is off for this recording; the saved "
                           "audio will be transcribed afterwards.";
  EXPECT_EQ(ql::test::printed_events(*program, "transcription-error"), std::vector<json>{json(told)});
  const auto logs = caller.recent_logs(bridge);
  EXPECT_TRUE(ql::test::any_line_contains(logs, "Running final file retranscription for " + id)) << "no file pass";
  quit();
  auto r = row(id);
  ASSERT_TRUE(r);
  EXPECT_NE(r->transcript.value_or("").find(words), std::string::npos) << r->transcript.value_or("(none)");
}

TEST_F(SessionProcessTest, TenSecondsOnTheSimulatedMachineGiveTheWholeRecording) {
  start_program({"--simulated-audio", "--transcription-server-port=0"});
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(10s);
  stop_recording(id);
  quit();
  expect_finished_recording(id, 10.0);
}

// With compressed storage chosen, the stopped recording's post-processing
// replaces its WAVs by the M4A and the row names it.
TEST_F(SessionProcessTest, WithCompressedStorageTheStoppedRecordingKeepsAnM4a) {
  ASSERT_TRUE(
      write_file_atomically(home.app_data() / "settings.json",
                            json{{"recordings_storage_root", root.string()}, {"compress_local_audio", true}}.dump()));
  start_program({"--simulated-audio", "--transcription-server-port=0"});
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(3s);
  program->mark();
  const json stopped = invoke("stop_recording", {{"origin", "manual"}});
  EXPECT_EQ(stopped.value("ok", false), true) << stopped.dump();
  // Post-processing runs after the stop's own reports; its log line is the
  // last thing it writes before its audio-ready event.
  const std::string compressed = "[post_processing] compressed audio for " + id;
  bool done = false;
  for (int i = 0; i < 600 && !done; ++i) {
    program->read_for(100ms);
    done = ql::test::any_line_contains(caller.recent_logs(bridge), compressed);
  }
  EXPECT_TRUE(done) << "no compression";
  quit();
  const fs::path folder = root / id;
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.wav"));
  EXPECT_FALSE(fs::exists(folder / "mixed_audio_f32.wav"));
  auto r = row(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->audio_path, (folder / "mixed_audio.m4a").string());
}

TEST_F(SessionProcessTest, TenSecondsFromAToneMicrophoneIntoTheNullSinkGiveTheWholeRecording) {
  ql::test::SoundMachine sound;
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  start_program({"--transcription-server-port=0"});
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(10s);
  stop_recording(id);
  quit();
  expect_finished_recording(id, 10.0);
}

TEST_F(SessionProcessTest, ARecordingTheProgramWasKilledInIsFinishedAtTheNextStart) {
  if (!audio::test::run_tool({"soxi", "--version"}).ran) GTEST_SKIP() << "soxi is not installed";
  start_program({"--simulated-audio", "--transcription-server-port=0"});
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  // Past the start's health mark (10 s), so the next start is a normal one.
  bool healthy = false;
  for (int i = 0; i < 600 && !healthy; ++i) {
    healthy = ql::test::any_line_contains(caller.recent_logs(bridge), "Startup marked healthy");
    if (!healthy) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(healthy);
  program->read_for(2s);
  program->signal(SIGKILL);
  EXPECT_EQ(program->wait_exit(), 128 + SIGKILL);
  const fs::path wav = root / id / "mixed_audio.wav";
  const auto announced = std::stoull(audio::test::run_tool({"soxi", "-s", wav.string()}).out);
  const auto held = (fs::file_size(wav) - 80) / 2;  // what the killed writer had on disk
  EXPECT_FALSE(row(id)->record_end);

  start_program({"--simulated-audio", "--transcription-server-port=0"});
  bool finished = false;
  for (int i = 0; i < 300 && !finished; ++i) {
    finished = ql::test::any_line_contains(caller.recent_logs(bridge), "[Recovery] Finished interrupted recording " + id);
    if (!finished) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(finished);
  quit();

  auto r = row(id);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->record_end);
  EXPECT_EQ(r->audio_path, wav.string());
  EXPECT_EQ(r->duration, static_cast<std::int64_t>(held / 48000));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*r->record_end - *r->record_start).count(),
            static_cast<std::int64_t>(held * 1000 / 48000));
  const auto debug = json::parse(r->auto_trigger_debug.value_or("{}"), nullptr, false);
  EXPECT_EQ(debug["recordingEnd"].value("captureComplete", true), false) << debug.dump();
  // The header now announces everything the killed writer left, which is
  // at least what it announced itself.
  const auto now_announced = std::stoull(audio::test::run_tool({"soxi", "-s", wav.string()}).out);
  EXPECT_EQ(now_announced, held);
  EXPECT_GE(now_announced, announced);
  // The capture status no longer says the audio is still being written: an
  // upload waiting for it would wait forever. The simulated machine is
  // silent, so no sample counts as sound.
  EXPECT_EQ(json::parse(read_file(root / id / "capture_audio.json").value_or("{}"), nullptr, false),
            (json{{"complete", true}, {"samples", held}, {"nonzero_samples", 0}}));
}

}  // namespace
}  // namespace ql::program::test
