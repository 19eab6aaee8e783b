// A recording made by the real program onto a disk that fills up while it
// records (a 48 MB tmpfs holding the recordings folder), from a private
// PulseAudio server whose microphone and output play tones, so every
// second of audio takes disk space. The user is told at once; the
// recording either ends saying what it lost, or goes on once the disk has
// room again.

#include <signal.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "program_process.hpp"
#include "sound_machine.hpp"
#include "support/temp_dir.hpp"
#include "tmpfs_mount.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct FullDiskProcessTest : ql::test::BridgedProgramTest {
  fs::path disk = elsewhere / "disk";
  ql::test::TmpfsMount mount;
  ql::test::SoundMachine sound;

  FullDiskProcessTest() { use_root(disk / "recordings"); }
  // The reason when this machine has no small disk or no sound server.
  std::optional<std::string> prepare() {
    if (auto why = mount.mount(disk, "48m")) return "no small disk: " + *why;
    auto started = sound.start(true);
    if (!started) return "no private PulseAudio: " + started.error().message;
    env.set("PULSE_SERVER", sound.address());
    return std::nullopt;
  }
  // Fills the disk up with a file of its own, to its last byte.
  void fill_disk() {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string chunk(1 << 16, 'x');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) filler.flush();
  }
  // The payload of the first printed event `name` from now on (60 s at most).
  json wait_event(const std::string& name, std::chrono::milliseconds limit = 60s) {
    if (!program->wait_for_line("[event] " + name + " ", limit)) return nullptr;
    program->read_for(500ms);  // what is sent with it (its toast)
    const auto all = ql::test::printed_events(*program, name);
    return all.empty() ? json() : all.back();
  }
  // The recorder toasts with `title` printed so far.
  std::vector<json> toasts_titled(const std::string& title) const {
    std::vector<json> out;
    for (const auto& t : ql::test::printed_events(*program, "recorder-toast"))
      if (t.value("title", "") == title) out.push_back(t);
    return out;
  }
  // Seconds the WAV's header announces (soxi), or -1.
  static double announced_seconds(const fs::path& wav) {
    const auto soxi = audio::test::run_tool({"soxi", "-D", wav.string()});
    if (!soxi.ran || soxi.exit_code != 0) return -1;
    return std::stod(soxi.out);
  }
};

TEST_F(FullDiskProcessTest, ADiskThatStaysFullIsToldAtOnceAndTheRecordingEndsSayingWhatItLost) {
  if (auto why = prepare()) GTEST_SKIP() << *why;
  start_program();
  const std::string id = caller.start_recording(bridge);
  ASSERT_FALSE(id.empty());
  program->read_for(3s);
  program->mark();
  const auto filled = std::chrono::steady_clock::now();
  fill_disk();
  // Told at once: the first write that fails says so.
  const json stalled = wait_event("recording-audio-save-stalled", 10s);
  const auto told_after = std::chrono::steady_clock::now() - filled;
  ASSERT_TRUE(stalled.is_object()) << "no notice of the full disk";
  EXPECT_LT(told_after, 3s);
  EXPECT_EQ(stalled["recordingId"], id);
  EXPECT_NE(stalled.value("error", "").find("No space left on device"), std::string::npos) << stalled.dump();
  EXPECT_EQ(toasts_titled("Recording audio cannot be saved").size(), 1u);

  // Long enough past the full disk that the time the recording ran and the
  // audio it kept differ by far more than a second.
  program->read_for(8s);
  program->mark();
  const json stopped = invoke("stop_recording", {{"origin", "manual"}});
  ASSERT_EQ(stopped.value("ok", false), true) << stopped.dump();
  const json finalized = wait_event("recording-finalized");
  ASSERT_TRUE(finalized.is_object()) << "the recording never finished";
  EXPECT_EQ(finalized["id"], id);
  EXPECT_EQ(finalized["ok"], false) << finalized.dump();
  const std::string cause = finalized.value("error", "");
  EXPECT_NE(cause.find("of the recording's audio could not be saved"), std::string::npos) << cause;
  EXPECT_NE(cause.find("No space left on device"), std::string::npos) << cause;
  // What was saved plays: the headers announce what the files hold.
  const double kept = announced_seconds(root / id / "mixed_audio.wav");
  EXPECT_GE(kept, 2.0);
  EXPECT_LE(kept, 5.0);
  // The library shows that length: the row's duration is the saved audio's.
  std::optional<double> duration;
  for (const auto give_up = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < give_up;
       program->read_for(250ms)) {
    const json row = invoke("get_recording", {{"id", id}});
    const json value = row.value("value", json());
    if (value.is_object() && value.value("duration", json()).is_number()) duration = value["duration"].get<double>();
    if (duration && std::abs(*duration - kept) <= 1.0) break;
  }
  ASSERT_TRUE(duration) << "the row has no duration";
  EXPECT_NEAR(*duration, kept, 1.0) << "the row's duration is not the length of the audio it kept";
  // SIGTERM: the program ends once it has said so.
  program->mark();
  program->signal(SIGTERM);
  ASSERT_TRUE(program->wait_for_line("[host] exit 0", 60s)) << "the program never said it exits";
  EXPECT_EQ(program->wait_exit(20s), 0) << "the program said it exits and stayed";
}

TEST_F(FullDiskProcessTest, ADiskThatHasRoomAgainGetsEverySecondOfTheRecording) {
  if (auto why = prepare()) GTEST_SKIP() << *why;
  start_program();
  const std::string id = caller.start_recording(bridge);
  ASSERT_FALSE(id.empty());
  const auto started = std::chrono::steady_clock::now();
  program->read_for(3s);
  program->mark();
  fill_disk();
  ASSERT_TRUE(wait_event("recording-audio-save-stalled", 10s).is_object()) << "no notice of the full disk";
  program->read_for(4s);
  program->mark();
  fs::remove(disk / "filler");
  const json resumed = wait_event("recording-audio-save-resumed", 10s);
  ASSERT_TRUE(resumed.is_object()) << "writing never resumed";
  EXPECT_EQ(resumed["recordingId"], id);
  EXPECT_EQ(resumed["lostSeconds"], 0.0);
  EXPECT_EQ(toasts_titled("Recording audio is being saved again").size(), 1u);
  program->read_for(2s);
  program->mark();
  const json stopped = invoke("stop_recording", {{"origin", "manual"}});
  ASSERT_EQ(stopped.value("ok", false), true) << stopped.dump();
  const auto recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const json finalized = wait_event("recording-finalized");
  ASSERT_TRUE(finalized.is_object()) << "the recording never finished";
  EXPECT_EQ(finalized["ok"], true) << finalized.dump();
  // Nothing is missing: the audio of the outage was written once the disk
  // had room (a busy machine's mixer may skip a little, never seconds).
  const double kept = announced_seconds(root / id / "mixed_audio.wav");
  EXPECT_GE(kept, recorded - 2.0);
  EXPECT_LE(kept, recorded + 0.5);
  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0);
}

}  // namespace
}  // namespace ql::program::test
