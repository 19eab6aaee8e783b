// The blocks a recording's pipeline channels refused make its end record say
// its capture is incomplete; live transcription queues do not count.

#include <chrono>

#include <gtest/gtest.h>

#include "audio/audio_health.hpp"
#include "recording_core/recording_debug_records.hpp"
#include "support/log_capture.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;

// The watch is given running totals and has to work out by itself what is new. Refusals are
// produced on real channels here, so the reading of the totals is tested together with the watch.
TEST(PipelineDropWatch, CountsLogsAtMostEveryFiveSecondsAndMarksTheCaptureIncomplete) {
  ql::test::LogCapture log;
  audio::AudioHealthCounters counters;
  auto ch = audio::create_audio_pipeline_channels();
  // Nothing receives from these channels, so once one is full each further send is refused: three
  // on the microphone channel, and two on the live queue, which gets its capacity plus 2.
  for (std::size_t i = 0; i < audio::kPipelineStreamCapacity; ++i) ASSERT_TRUE(ch.mic_samples.tx.try_send(audio::AudioBlock{}));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ch.mic_samples.tx.try_send(audio::AudioBlock{}));
  for (std::size_t i = 0; i < audio::kLiveQueueCapacity + 2; ++i) (void)ch.live_mic.tx.try_send(audio::AudioBlock{});
  auto drops = [&] {
    return audio::read_pipeline_drops(ch.mic_samples.rx, ch.speaker_samples.rx, ch.mixed_output.tx, &ch.live_mic.tx,
                               &ch.live_speaker.tx);
  };

  // Times are handed in, so the five-second window is crossed without waiting.
  const Instant start{};
  audio::PipelineDropWatch watch(start, counters);
  EXPECT_TRUE(watch.capture_complete());
  watch.observe(drops(), start + 1s);
  watch.observe(drops(), start + 2s);  // nothing new: counted once
  auto snap = counters.snapshot(42);
  EXPECT_EQ(snap.now_ms, 42u);
  EXPECT_EQ(snap.dropped_mic, 3u);
  EXPECT_EQ(snap.dropped_process_mic, 2u);
  EXPECT_FALSE(log.contains("Dropped frames"));  // not yet five seconds

  // The fourth refusal raises the running total from 3 to 4. The next look, exactly 5 s after the
  // start, is already late enough to log.
  EXPECT_FALSE(ch.mic_samples.tx.try_send(audio::AudioBlock{}));
  watch.observe(drops(), start + 5s);
  auto lines = log.lines_with("[AUDIO] Dropped frames in last 5s: mic=4 spk=0 save=0 proc_mic=2 proc_spk=0");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" WARN "), std::string::npos) << lines[0];
  EXPECT_EQ(counters.snapshot(0).dropped_mic, 0u);  // the report starts a new window
  // Six seconds have passed since the last report, so it is the lack of new drops that holds the
  // line back, not the time.
  watch.observe(drops(), start + 11s);              // nothing lost since: no line
  EXPECT_EQ(log.lines_with("Dropped frames").size(), 1u);

  EXPECT_FALSE(watch.capture_complete());
  // The totals in lost() survive the report that emptied the counters' window, so the end record
  // covers the whole recording and not just its last seconds.
  EXPECT_EQ(watch.lost(), (audio::AudioPipelineDrops{.mic_samples = 4, .live_mic = 2}));
  RecordingEndInput end{"rec-1", "manual", "2025-01-01T00:00:00Z", false, false, std::nullopt, watch.lost()};
  const auto record = build_recording_end_payload(end);
  EXPECT_EQ(record.at("captureComplete"), false);
  // The two refused live blocks are in lost() but not in the record, which names only the channels
  // the recording is made from.
  EXPECT_EQ(record.at("droppedAudioBlocks"), (nlohmann::json{{"mic", 4}, {"speaker", 0}, {"mixedOutput", 0}}));
}

TEST(RecordingEndRecord, MarkingLostAudioKeepsWhatWasStored) {
  const audio::AudioPipelineDrops lost{.speaker_samples = 3};
  const nlohmann::json dropped = {{"mic", 0}, {"speaker", 3}, {"mixedOutput", 0}};
  // The two keys are merged into the stored recordingEnd object: its origin stays, and so does the
  // unrelated autoStart beside it.
  const auto marked =
      mark_recording_end_audio_lost(R"({"recordingEnd":{"origin":"manual"},"autoStart":{"x":1}})", lost);
  EXPECT_EQ(marked, (nlohmann::json{
                        {"recordingEnd", {{"origin", "manual"}, {"captureComplete", false}, {"droppedAudioBlocks", dropped}}},
                        {"autoStart", {{"x", 1}}}}));
  // No record yet, or a stored text that is not JSON: kept, and marked.
  EXPECT_EQ(mark_recording_end_audio_lost(std::nullopt, lost),
            (nlohmann::json{{"recordingEnd", {{"captureComplete", false}, {"droppedAudioBlocks", dropped}}}}));
  // Text that does not parse moves under legacyDebugPayload, so marking the loss never costs the
  // old content.
  EXPECT_EQ(mark_recording_end_audio_lost("legacy text", lost)["legacyDebugPayload"], "legacy text");
}

TEST(PipelineDropWatch, LiveQueueDropsLeaveTheSavedCaptureWhole) {
  audio::AudioHealthCounters counters;
  audio::PipelineDropWatch watch(Instant{}, counters);
  watch.observe(audio::AudioPipelineDrops{.live_mic = 5, .live_speaker = 1}, Instant{} + 1s);
  EXPECT_TRUE(watch.capture_complete());
  RecordingEndInput end{"rec-1", "manual", "2025-01-01T00:00:00Z", false, false, std::nullopt, watch.lost()};
  const auto record = build_recording_end_payload(end);
  // A whole capture is told by both keys being absent, not by captureComplete being true.
  EXPECT_FALSE(record.contains("captureComplete"));
  EXPECT_FALSE(record.contains("droppedAudioBlocks"));
}

}  // namespace
}  // namespace ql::recording_core
