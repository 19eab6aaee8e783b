// Recordings made by the real program from a private PulseAudio server, as
// a user's desktop has one, while the faults a user meets happen: the sound
// server dies and comes back, the chosen output is removed, the microphone
// is unplugged for a few seconds or for good. What the recording holds is
// read back from its WAV (decoded by sox) and from the levels the program
// reported to the front end while it recorded.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "program_process.hpp"
#include "sound_machine.hpp"
#include "support/temp_dir.hpp"
#include "support/threads.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// One "audio-levels" report: seconds since the recording started and the
// RMS of each source's last block (the microphone after its gain of 3).
struct Levels {
  double at = 0.0;
  double mic = 0.0;
  double speaker = 0.0;
};

struct AudioFaultsProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
  ql::test::SoundMachine sound;
  ql::test::BridgeCaller caller;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;

  AudioFaultsProcessTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    fs::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"recordings_storage_root", root.string()}}.dump()));
  }

  // The private server; the reason when this machine cannot run one.
  std::optional<std::string> start_sound(bool output_tone) {
    auto started = sound.start(output_tone);
    if (!started) return started.error().message;
    env.set("PULSE_SERVER", sound.address());
    return std::nullopt;
  }
  void start_program(std::vector<std::string> args = {}) {
    ql::test::start_bridged_program(program, bridge, std::move(args));
  }
  json invoke(const std::string& command, json args = json::object()) {
    return caller.invoke(bridge, command, std::move(args));
  }
  std::string start_recording(json args = json::object()) { return caller.start_recording(bridge, std::move(args)); }
  // Stops the recording and waits until its files are finished (the stop
  // hands them to the recording's finaliser).
  void stop_recording() {
    const json current = invoke("get_current_recording_id");
    const json stopped = invoke("stop_recording", {{"origin", "manual"}});
    EXPECT_EQ(stopped.value("ok", false), true) << stopped.dump();
    if (current.value("value", json()).is_string())
      EXPECT_TRUE(program->wait_for_line("[event] recording-audio-ready " + current["value"].dump(), 60s));
  }
  std::vector<Levels> levels() const {
    std::vector<Levels> out;
    for (const auto& p : ql::test::printed_events(*program, "audio-levels"))
      out.push_back({p.value("elapsedSec", 0.0), p.value("mic", 0.0), p.value("speaker", 0.0)});
    return out;
  }
  std::vector<float> recorded(const std::string& id) const {
    return ql::test::decode_mono_wav(root / id / "mixed_audio_f32.wav");
  }
};

#define QL_NEED_SOUND(tone)                                                   \
  if (auto why = start_sound(tone)) GTEST_SKIP() << "no private PulseAudio: " << *why

TEST_F(AudioFaultsProcessTest, ASoundServerThatDiesAndComesBackIsRecordedFromAgain) {
  QL_NEED_SOUND(true);
  start_program();
  const std::string first = start_recording();
  ASSERT_FALSE(first.empty());
  program->read_for(2s);
  sound.kill();
  program->read_for(1s);
  ASSERT_TRUE(sound.restart());
  // The recording goes on; its capture reconnects within its recovery window.
  program->read_for(6s);
  stop_recording();

  const auto logs = caller.recent_logs(bridge);
  EXPECT_TRUE(ql::test::any_line_contains(logs, "The sound server connection was lost"));
  // The microphone was reported unavailable because the server was gone,
  // not because a microphone was missing.
  std::vector<std::string> unavailable;
  for (const auto& state : ql::test::printed_events(*program, "microphone-capture-state"))
    if (state.value("status", "") == "unavailable" && state["error"].is_string()) unavailable.push_back(state["error"].get<std::string>());
  // (Later reports may describe the new server before its microphone is
  // plugged in.)
  ASSERT_FALSE(unavailable.empty());
  EXPECT_TRUE(unavailable.front().starts_with("The sound server connection was lost")) << unavailable.front();

  // The next recording records the tones (system audio can take a second to
  // be heard on a loaded machine: the check looks past it).
  const std::string second = start_recording();
  ASSERT_FALSE(second.empty());
  program->read_for(4s);
  stop_recording();

  const auto a = recorded(first);
  ASSERT_GT(a.size(), 48000u * 8) << "the first recording holds too little audio";
  // The last seconds of the first recording: both sources came back.
  const auto end_of_first = ql::test::stretch(a, a.size() / 48000.0 - 2.5, a.size() / 48000.0 - 0.5);
  EXPECT_NEAR(ql::test::typical_tone_amplitude(end_of_first, ql::test::kMicToneHz), 3 * ql::test::kMicToneAmplitude, 0.03);
  EXPECT_NEAR(ql::test::typical_tone_amplitude(end_of_first, ql::test::kOutputToneHz), ql::test::kOutputToneAmplitude, 0.1);
  const auto b = recorded(second);
  ASSERT_GT(b.size(), 48000u * 3);
  const auto middle = ql::test::stretch(b, 1.8, 3.3);
  EXPECT_NEAR(ql::test::typical_tone_amplitude(middle, ql::test::kMicToneHz), 3 * ql::test::kMicToneAmplitude, 0.03);
  EXPECT_NEAR(ql::test::typical_tone_amplitude(middle, ql::test::kOutputToneHz), ql::test::kOutputToneAmplitude, 0.1);
}

TEST_F(AudioFaultsProcessTest, RemovingTheChosenOutputNeverRecordsTheMicrophoneAsSystemAudio) {
  QL_NEED_SOUND(false);
  ASSERT_TRUE(sound.add_spare_output());
  ASSERT_EQ(sound.server().run_tool("pactl", {"set-default-sink", "ql_spare"}), 0);
  start_program();
  // System audio from the output the user chose, not the default one.
  const std::string id = start_recording({{"speakerDeviceId", "ql_null"}});
  ASSERT_FALSE(id.empty());
  program->read_for(2s);
  ASSERT_TRUE(sound.remove_output("ql_null"));
  program->read_for(4s);
  stop_recording();
  program->read_for(500ms);

  // Nothing plays on any output: the system-audio side stays silent; the
  // microphone (which the server offers as the new place for a moved
  // stream) never shows up there.
  const auto all = levels();
  ASSERT_GT(all.size(), 10u);  // about four a second for 6 s; fewer on a busy machine
  double loudest = 0.0;
  for (const auto& l : all) loudest = std::max(loudest, l.speaker);
  EXPECT_LT(loudest, 0.005);
  // The microphone itself recorded throughout: before the loss and after
  // it (the very last level, taken as the recording stops, can dip).
  const auto loudest_mic = [&](std::size_t from, std::size_t to) {
    double m = 0.0;
    for (std::size_t i = from; i < to; ++i) m = std::max(m, all[i].mic);
    return m;
  };
  EXPECT_GT(loudest_mic(0, all.size() / 2), 0.05);
  EXPECT_GT(loudest_mic(all.size() / 2, all.size()), 0.05);
  // The loss was reported, and system audio went on from the output left.
  const auto ended = ql::test::printed_events(*program, "audio-source-ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].value("reason", ""), "system-audio-stream-ended");
  const auto logs = caller.recent_logs(bridge);
  EXPECT_TRUE(ql::test::any_line_contains(logs, "[Loopback] Starting loopback capture on: QlSpare"));
}

TEST_F(AudioFaultsProcessTest, SystemAudioKeepsRecordingWhileTheMicrophoneIsRebuilt) {
  QL_NEED_SOUND(true);
  start_program();
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(2s);
  ASSERT_TRUE(sound.remove_microphone());
  program->read_for(3s);
  ASSERT_TRUE(sound.plug_microphone_in());
  program->read_for(6s);
  stop_recording();
  program->read_for(500ms);

  // The gap: from the first report without the microphone to the first one
  // with it again.
  const auto all = levels();
  // A busy machine can deliver one quiet report while the microphone is
  // still there: the gap starts where three quiet reports follow in a row.
  std::optional<double> gone, back;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& l = all[i];
    if (!gone && l.at > 1.0 && i + 2 < all.size() && l.mic < 0.01 && all[i + 1].mic < 0.01 && all[i + 2].mic < 0.01)
      gone = l.at;
    if (gone && !back && l.mic > 0.05) back = l.at;
  }
  ASSERT_TRUE(gone) << "the microphone never went silent";
  ASSERT_TRUE(back) << "the microphone never came back";
  // The microphone was away for three seconds; a loaded machine reports its
  // silence late, so only a clear gap is asked for, not its length.
  EXPECT_GT(*back - *gone, 1.0);
  std::size_t in_gap = 0, with_system_audio = 0;
  for (const auto& l : all) {
    if (l.at < *gone + 0.7 || l.at > *back - 0.2) continue;
    ++in_gap;
    if (l.speaker > 0.25) ++with_system_audio;
  }
  // About four a second; a busy machine reports the microphone's silence
  // late, which leaves fewer in the gap. The file below tells the rest.
  ASSERT_GE(in_gap, 2u);
  EXPECT_GE(with_system_audio, in_gap * 9 / 10) << with_system_audio << " of " << in_gap;
  // The file agrees: the output's tone plays on through the gap.
  const auto wav = recorded(id);
  EXPECT_GT(ql::test::typical_tone_amplitude(ql::test::stretch(wav, *gone + 0.7, *back - 0.2), ql::test::kOutputToneHz), 0.4);
}

TEST_F(AudioFaultsProcessTest, AnOutputChangeRequestedWhileIdleDoesNotCutTheNextRecordingsSystemAudio) {
  QL_NEED_SOUND(true);
  start_program();
  EXPECT_EQ(invoke("request_audio_reinit").value("ok", false), true);
  program->read_for(500ms);
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(3s);
  stop_recording();
  const auto logs = caller.recent_logs(bridge);
  EXPECT_FALSE(ql::test::any_line_contains(logs, "Reinit requested due to output device change"));
  EXPECT_FALSE(ql::test::any_line_contains(logs, "Restarting speaker capture after device change"));
  std::optional<double> first_system_audio;
  for (const auto& l : levels())
    if (!first_system_audio && l.speaker > 0.25) first_system_audio = l.at;
  ASSERT_TRUE(first_system_audio);
  std::printf("system audio first heard %.2f s into the recording\n", *first_system_audio);
}

TEST_F(AudioFaultsProcessTest, AMicrophoneGoneForGoodStopsTheRecordingWithOneStopMessage) {
  QL_NEED_SOUND(false);
  start_program();
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(1500ms);
  ASSERT_TRUE(sound.remove_microphone());
  // The recovery window is 20 s; then the recording stops by itself.
  ASSERT_TRUE(program->wait_for_line("Recording stopped because audio capture failed", 60s));
  program->read_for(3s);
  std::size_t toasts = 0;
  for (const auto& t : ql::test::printed_events(*program, "recorder-toast"))
    toasts += t.value("title", "") == "Recording stopped because audio capture failed";
  EXPECT_EQ(toasts, 1u);
  EXPECT_TRUE(ql::test::printed_events(*program, "audio-source-ended").empty());
  EXPECT_EQ(invoke("get_current_recording_id").value("value", json("?")), json(nullptr));
}

TEST_F(AudioFaultsProcessTest, TheCaptureThreadsCarryTheirNames) {
  QL_NEED_SOUND(true);
  start_program();
  const std::string id = start_recording();
  ASSERT_FALSE(id.empty());
  program->read_for(1500ms);
  std::multiset<std::string> names;
  for (const auto& t : ql::test::threads_of(std::to_string(program->pid()))) names.insert(t.name);
  stop_recording();
  std::string all;
  for (const auto& n : names) all += n + ", ";
  for (const char* expected : {"ql-capture", "ql-mic-resample", "ql-sys-audio", "ql-mute-watch", "ql-runtime",
                               "ql-blocking", "ql-log-writer", "ql-pulse"})
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(expected); }))
        << expected << " is not among " << all;
}

}  // namespace
}  // namespace ql::program::test
