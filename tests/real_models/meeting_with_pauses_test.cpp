// The tiny model's final pass on a meeting whose four speakers pause
// between turns that run past a 30 s window, against whisper.cpp's own
// program on the audio the program saved. Heard without the text before
// it after a pause, or heard twice to compare wherever it held one, a
// window made the tiny model skip a turn's first sentence or garble one:
// 77 to 99 word errors where whisper.cpp's program made 66 to 73 on the
// same file (128 before a window that goes on with a turn kept that text).
// A re-transcription runs the same whole-recording road as the final pass,
// so one recording is heard here, by the final pass. About four minutes on
// two quiet cores: the speech plays in real time (2 min 48 s), then the
// final pass (some 35 s) and whisper.cpp's program (some 30 s).

#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "meeting_with_pauses.hpp"
#include "real_models.hpp"
#include "road_fixture.hpp"
#include "support/child_process.hpp"
#include "word_error_rate.hpp"

namespace ql::test {
namespace {

using MeetingWithPausesTest = RealRoadTest;

// Held to the bound of the tier's other whole-recording checks
// (kWholeRecordingRatio and its slack): a dropped sentence or an invented
// one costs 10 to 25 words.

TEST_F(MeetingWithPausesTest, TinysFinalPassHearsAMeetingWithPausesAsWhisperCliHearsIt) {
  const auto meeting = render_meeting_with_pauses(elsewhere / "meeting");
  ASSERT_TRUE(meeting) << meeting.error().message;
  const std::string spoken = meeting_with_pauses_spoken();

  start_program_with_the_final_pass();

  const std::string id = caller.start_recording(bridge);
  ASSERT_FALSE(id.empty());
  program->read_for(1s);
  ASSERT_TRUE(voice.speak(*meeting, kMicrophoneLevel));
  const auto meeting_seconds = std::chrono::milliseconds(static_cast<long>(1000 * wav_seconds(*meeting)));
  ASSERT_GT(meeting_seconds, 120s);
  program->read_for(meeting_seconds + 3s);
  Clock::duration final_took{};
  ASSERT_NO_FATAL_FAILURE(stop_and_wait_for_the_final_pass(final_took));
  const std::string final_text = recording_transcript(id);

  // whisper.cpp's program on the audio the program saved (resampled by sox).
  const fs::path recorded = root / id / "mixed_audio.wav";
  ASSERT_TRUE(fs::exists(recorded)) << "the recording saved no audio";
  const auto recorded_16k = as_16k(recorded);
  const auto cli_at = Clock::now();
  const auto cli = whisper_cli_transcript(beside_test_program(QL_WHISPER_CLI), models->whisper, recorded_16k,
                                          CliDecoding::WholeFile);
  const auto cli_took = Clock::now() - cli_at;
  ASSERT_TRUE(cli) << "whisper-cli failed";

  const auto ours = word_errors(spoken, final_text);
  const auto theirs = word_errors(spoken, *cli);
  std::cout << "[real-models] meeting with pauses (tiny model, " << meeting_with_pauses_turns().size()
            << " turns, " << std::fixed << std::setprecision(1) << meeting_seconds.count() / 1000.0
            << " s): final pass " << ours.edits << " edits / " << ours.reference_words << " words in "
            << seconds(final_took) << " s after the stop; whisper-cli " << theirs.edits << " edits in "
            << seconds(cli_took) << " s\n"
            << "[real-models] final pass heard: " << final_text << "\n"
            << "[real-models] whisper-cli heard: " << *cli << "\n";
  for (const auto& line : caller.recent_logs(bridge))
    if (line.find("[whisper]") != std::string::npos) std::cout << "[real-models] " << line << "\n";
  std::cout.flush();
  EXPECT_LE(static_cast<double>(ours.edits),
            kWholeRecordingRatio * static_cast<double>(theirs.edits) + kWholeRecordingSlackWords)
      << "the final pass misses or invents more words than whisper.cpp's program on the same file:\n"
      << final_text << "\nagainst\n"
      << *cli;
}

}  // namespace
}  // namespace ql::test
