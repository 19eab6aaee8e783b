// Sees a stopped dictation snippet through from its last running tasks to post-processing, in one
// coroutine that owns the handles it is given. The mixer, save and transcription joins run one
// after the other in that order, and a single verdict on the audio comes out of the save join and
// the shared failure flag. A bad verdict can still be overturned by polling the WAV file on disk.
// The verdict picks between transcribing and recording an empty outcome; the stop event and the
// hand-over to post-processing follow either way.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::fsm"
#include "recording_core/snippet_finalizer.hpp"

#include <fstream>
#include <system_error>

#include "audio/audio_save.hpp"
#include "recording_core/recording_events.hpp"
#include "recording_core/recording_joins.hpp"
#include "core/logger.hpp"

namespace ql::recording_core {

namespace {

std::uint64_t whole_ms(Duration d) {
  // A negative span would wrap to a huge number in the unsigned result, so it counts as 0.
  // Fractions are dropped: 1.9 ms gives 1.
  if (d < Duration::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

SnippetWavProbe probe_snippet_wav(const std::filesystem::path& wav) {
  SnippetWavProbe probe;
  std::error_code ec;
  const auto size = std::filesystem::file_size(wav, ec);
  if (ec) return probe;
  probe.size = static_cast<std::uint64_t>(size);
  std::ifstream in(wav, std::ios::binary);
  char head[4] = {};
  // A file shorter than four bytes fails the read and leaves riff false, while its size is still
  // reported.
  probe.riff = in.read(head, sizeof head) && std::string_view(head, sizeof head) == "RIFF";
  return probe;
}

Task<std::optional<std::uint64_t>> recover_snippet_wav(RecorderApp app, std::filesystem::path folder) {
  const std::filesystem::path wav = folder / audio::kMixedAudioFile;
  std::optional<std::uint64_t> previous;
  // Acceptance needs two checks that agree, so the earliest success comes after one 250 ms pause.
  // Sizes of 44, 9000 and 9000 bytes succeed at the third check; ten checks without success take
  // about 2.5 s.
  for (int check = 0; check < kSnippetWavChecks; ++check) {
    const SnippetWavProbe probe = co_await run_blocking(app.runtime, [wav] { return probe_snippet_wav(wav); });
    if (!probe.size || *probe.size < kSnippetWavMinBytes) {
      previous.reset();
    } else {
      // Accepted only once it has stopped growing: a file still being
      // written is not a finished one.
      if (previous && *previous == *probe.size && probe.riff) co_return *probe.size;
      previous = probe.size;
    }
    co_await sleep_for(app.clock(), kSnippetWavCheckPause);
  }
  co_return std::nullopt;
}

Task<void> finalize_snippet(SnippetFinalizerInputs in, std::shared_ptr<const SessionHooks> hooks) {
  Clock& clock = in.app.clock();
  const std::string& id = in.snippet_id;

  Instant step = clock.now();
  if (auto mixer = std::exchange(in.mixer_task, std::nullopt))
    (void)co_await join_task_with_timeout(clock, "Mixer task", std::move(*mixer), kSnippetTaskJoinLimit);
  const std::uint64_t mixer_ms = whole_ms(clock.now() - step);

  step = clock.now();
  bool audio_ok = true;
  if (auto save = std::exchange(in.save_task, std::nullopt))
    audio_ok = co_await join_task_with_timeout(clock, "Save task", std::move(*save), kSnippetTaskJoinLimit);
  // Read after the join, since the save task can end normally and still have set the flag.
  if (in.save_failed && in.save_failed->load()) {
    QL_WARN("[FSM]", "Save task reported a write failure for {}", id);
    audio_ok = false;
  }
  const std::uint64_t save_ms = whole_ms(clock.now() - step);

  step = clock.now();
  if (auto live = std::exchange(in.transcription_task, std::nullopt))
    (void)co_await join_task_with_timeout(clock, "Transcription task", std::move(*live), in.transcription_join_limit);
  const std::uint64_t drain_ms = whole_ms(clock.now() - step);

  if (!audio_ok) {
    std::optional<std::filesystem::path> folder;
    if (hooks->snippet_folder) folder = co_await hooks->snippet_folder(id);
    if (folder) {
      if (auto size = co_await recover_snippet_wav(in.app, *folder)) {
        QL_INFO("[FSM]", "snippet WAV recovered after save failure ({} bytes)", *size);
        audio_ok = true;
      } else {
        QL_WARN("[FSM]", "snippet WAV never became valid after save failure");
      }
    }
  }
  // Held until the recovery polling is over too, but not through the dictation pass below.
  in.audio_pending.reset();

  const Instant finalize_started = clock.now();
  emit_recording_stopped(in.app, id);
  if (audio_ok) {
    if (hooks->run_dictation_transcription) co_await hooks->run_dictation_transcription(id, in.backend);
  } else if (hooks->persist_dictation_outcome) {
    co_await hooks->persist_dictation_outcome(std::nullopt, id, in.backend);
  }
  QL_INFO("[FSM][SnippetTiming]",
          "backend={} audio_join={}ms mixer={}ms save={}ms transcription_drain={}ms finalize_emit={}ms total={}ms "
          "(detached, off state lock)",
          in.backend, in.audio_join_ms, mixer_ms, save_ms, drain_ms, whole_ms(clock.now() - finalize_started),
          whole_ms(clock.now() - in.teardown_started));
  if (hooks->start_post_processing) hooks->start_post_processing(id, std::nullopt);
}

}  // namespace ql::recording_core
