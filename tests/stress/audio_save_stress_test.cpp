// A recording's save task on the blocking pool while its disk fills up and
// frees again from another thread, its notices kept as failure toasts that
// a front end lists and acknowledges, and its report read meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "audio/audio_save.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "core/event_bus.hpp"
#include "core/settings_store.hpp"
#include "recording_core/audio_save_notices.hpp"
#include "support/temp_dir.hpp"

namespace ql::audio {
namespace {

TEST(AudioSaveStressTest, AFillingAndFreeingDiskLosesNoBlockAndTellsEveryChange) {
  ql::test::TempDir dir;
  Runtime runtime(RuntimeOptions{2, 2});
  EventBus events;
  SettingsStores settings;
  RecorderApp app{runtime, events, settings};
  recording_core::PendingFailureToasts toasts;
  std::atomic<int> stalled{0}, resumed{0};
  events.listen(recording_core::kAudioSaveStalledEvent, [&](const std::string&, const EventBus::Payload&) { stalled.fetch_add(1); });
  events.listen(recording_core::kAudioSaveResumedEvent, [&](const std::string&, const EventBus::Payload&) { resumed.fetch_add(1); });

  auto fault = std::make_shared<std::atomic<int>>(0);
  SaveAudioOptions options;
  options.report = std::make_shared<AudioSaveReport>();
  options.write_fault_for_test = fault;
  options.on_write_failed = [&](const std::string& error, double at) {
    recording_core::tell_audio_save_stalled(events, &toasts, "rec", error, at);
  };
  options.on_write_resumed = [&](double lost) { recording_core::tell_audio_save_resumed(events, &toasts, "rec", lost); };

  constexpr int kBlocks = 3000;
  auto [tx, rx] = make_channel<AudioBlock>(kPipelineStreamCapacity);
  std::atomic<bool> done{false};
  std::thread disk([&] {  // fills up and frees, again and again
    for (int i = 0; !done.load(); ++i) {
      fault->store(i % 2 ? ENOSPC : 0);
      std::this_thread::yield();
    }
    fault->store(0);
  });
  std::thread front_end([&] {
    while (!done.load()) {
      for (const auto& toast : toasts.list()) toasts.acknowledge(toast["id"].get<std::string>());
      (void)options.report->lost_samples();
      (void)options.report->first_error();
    }
  });
  // The mixer: every block, then the disk has room for good, then the end.
  std::thread mixer([&, tx = std::move(tx)]() mutable {
    for (int i = 0; i < kBlocks; ++i) {
      while (!tx.try_send(AudioBlock(960, 0.25f))) std::this_thread::yield();
    }
    done = true;
    disk.join();
  });
  auto failed = std::make_shared<std::atomic<bool>>(false);
  runtime.block_on(run_audio_save_task(app, dir / "rec", std::move(rx), "rec", failed, options),
                   std::chrono::minutes(5));
  mixer.join();
  front_end.join();

  EXPECT_FALSE(failed->load());
  // A minute's backlog holds the whole recording: nothing was lost, every
  // block is in the file, and every stall told was told to have ended.
  EXPECT_EQ(options.report->lost_samples(), 0u);
  auto reader = audio_encoder::WavPcmReader::open(dir / "rec" / kMixedAudioFile);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->frames(), kBlocks * 960u);
  EXPECT_EQ(resumed.load(), stalled.load());
  runtime.stop();
}

}  // namespace
}  // namespace ql::audio
