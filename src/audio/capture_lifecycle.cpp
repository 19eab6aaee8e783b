// Brings a recording session up and down around the shared RecordingContext. A start runs the
// capture thread first and waits for its readiness report; only then does it spawn the mixer, the
// save task and, for the default speaker, a watcher of the output device. Tear-down lowers the run
// flag, joins these, reports lost audio and clears the context. The shutting_down flag spans the
// tear-down and turns away a start that comes in between.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/capture_lifecycle.hpp"

#include <fmt/format.h>

#include "audio/audio_mixer.hpp"
#include "audio/audio_save.hpp"
#include "audio/capture_recovery.hpp"
#include "audio/loopback_capture.hpp"
#include "audio/recording_joins.hpp"
#include "core/logger.hpp"
#include "core/oneshot.hpp"
#include "core/thread_name.hpp"

namespace ql::audio {

namespace {

// Serves one session at a time: the watcher and the loss record are single members that each start
// may replace. The object must outlive the capture thread, which works through a pointer to app_.
class CaptureSessionLifecycle final : public SessionLifecycle {
 public:
  CaptureSessionLifecycle(platform::AppHandle app, std::shared_ptr<AudioDevices> devices, SessionHooks hooks)
      : app_(app), devices_(std::move(devices)), hooks_(std::move(hooks)) {}

  Task<Result<void>> setup_resources(const StartSessionParams& params, RecordingContext& ctx) override;
  Task<void> teardown_resources(RecordingContext& ctx) override;

 private:
  // Held here: the capture threads keep its address for the session.
  platform::AppHandle app_;
  std::shared_ptr<AudioDevices> devices_;
  SessionHooks hooks_;
  // The session's output-device watcher, joined at tear-down so that no
  // watcher outlives its session (or the runtime) in the middle of a sleep.
  JoinHandle<void> output_watcher_;
  // The running session's recording and the blocks its channels lost; read
  // at tear-down, once the mixer and the save have ended.
  std::string lost_recording_id_;
  std::shared_ptr<const AudioPipelineDrops> session_lost_;
};

Task<Result<void>> CaptureSessionLifecycle::setup_resources(const StartSessionParams& params, RecordingContext& ctx) {
  // Tear-down still uses the context while this flag is up, so a start must not refill it.
  if (ctx.shutting_down->load(std::memory_order_acquire)) co_return fail("capture teardown still in progress");
  // A live capture thread means a session is already running: the call succeeds and changes
  // nothing, even if the parameters differ. A finished thread does not block a new start.
  if (ctx.audio_thread && !ctx.audio_thread->is_finished()) co_return Result<void>{};
  // Without a folder the files would land in the current folder.
  if (params.recording_dir.empty()) co_return fail("the recording has no folder for its audio");
  Clock& clock = app_.runtime.clock();
  RecorderApp recorder{app_.runtime, app_.events, app_.settings};

  auto ch = create_audio_pipeline_channels();
  ctx.session_id = params.session_id;
  ctx.run_transcription = params.run_transcription;
  // What the session transcribes with goes on the recording's row now; a
  // start that fails later removes the row with it.
  if (params.run_transcription) {
    if (hooks_.stamp_transcription_metadata)
      hooks_.stamp_transcription_metadata(params.session_id,
                                          transcription_metadata_for_backend(read_transcription_backend(app_)));
  } else {
    QL_INFO("[FSM]", "Transcription disabled for {}; skipping live transcription setup", params.session_id);
  }
  // A new flag object for each session, not the old one set again: a capture thread left behind by
  // a timed-out start still holds its own lowered flag and cannot be revived by this one.
  ctx.is_recording = std::make_shared<std::atomic<bool>>(true);
  ctx.extra_flag = std::make_shared<std::atomic<bool>>(false);  // the save task failed
  ctx.mic_muted_tx.emplace(params.mic_muted);
  ctx.speaker_muted_tx.emplace(params.speaker_muted);
  ctx.paused_tx.emplace(false);

  // The capture thread and its readiness report.
  auto [ready_tx, ready_rx] = make_oneshot<Result<void>>();
  auto responder = std::make_shared<OneShotSender<Result<void>>>(std::move(ready_tx));
  auto readiness = std::make_shared<CaptureReadinessSlot>(
      [responder](Result<void> result) { responder->send(std::move(result)); });
  responder.reset();  // only the slot holds it: a slot dropped unreported disconnects the wait
  CaptureRecoveryInputs in;
  in.app = &app_;
  in.devices = devices_;
  in.mic_sender = ch.mic_samples.tx;
  in.speaker_sender = ch.speaker_samples.tx;
  in.run = ctx.is_recording;
  in.stop = ctx.shutting_down;
  in.mic_fallback = params.mic_device;
  in.speaker_selection = params.speaker_device;
  in.capture_system_audio = params.capture_system_audio;
  in.readiness = std::move(readiness);
  in.sleep = clock_thread_sleep(app_.runtime);
  // A capture that fails for good clears the recording's run flag itself
  // (the mixer then ends as for a stop) and asks for the stop.
  auto capture_active = ctx.is_recording;
  // The hook and the id are copied for the capture thread, which may need them long after this
  // coroutine and the params it refers to are gone.
  auto capture_failed = hooks_.capture_failed;
  const std::string session_id = params.session_id;
  ctx.audio_thread = CaptureThreadHandle::start(
      [in = std::move(in), capture_active, capture_failed, session_id]() mutable {
        set_current_thread_name("ql-capture");
        run_capture_thread(std::move(in), capture_active, [capture_failed, session_id](std::string) {
          // The failure text is not passed on; the hook learns only which session failed.
          if (capture_failed) capture_failed(session_id);
        });
      });

  // Two layers of result: the outer one tells whether a report came at all (timed out, or the
  // sender was dropped), the inner one whether the microphone started.
  auto report = co_await ready_rx.recv(&clock, clock.now() + kCaptureReadinessTimeout);
  std::optional<std::string> failure;
  if (!report) {
    failure = report.error() == RecvError::TimedOut ? "timed out waiting for the microphone stream to start"
                                                    : "audio capture thread exited before reporting readiness";
  } else if (!*report) {
    failure = fmt::format("Microphone capture failed to start: {}", report->error().message);
  }
  if (failure) {
    // Lowered before any join, since the flag is what tells the capture thread to end.
    ctx.is_recording->store(false, std::memory_order_release);
    // A thread that reported or dropped its slot is on its way out, so it is joined within a
    // limit. One that timed out may be stuck while opening the device; waiting for it would hold
    // up the failed start, so it is let go to end by itself.
    if (report || report.error() != RecvError::TimedOut) {
      std::optional<CaptureThreadHandle> thread = std::exchange(ctx.audio_thread, std::nullopt);
      co_await join_audio_thread_with_timeout(app_.runtime, std::move(thread), audio_thread_join_timeout(session_id));
    } else if (ctx.audio_thread) {
      ctx.audio_thread->detach();
      ctx.audio_thread.reset();
    }
    // With the id and the thread handle gone, a later start is not mistaken for a running session.
    ctx.session_id.reset();
    co_return fail(*failure);
  }

  // The session's tasks.
  AudioMixerInputs mix{recorder, clock.now(), ch.mic_samples.rx, ch.speaker_samples.rx, ch.mixed_output.tx,
                       ctx.is_recording};
  // The mixer follows mute and pause through these subscriptions, so changes sent on the context's
  // senders reach it during the recording.
  mix.mic_muted = ctx.mic_muted_tx->subscribe();
  mix.speaker_muted = ctx.speaker_muted_tx->subscribe();
  mix.paused = ctx.paused_tx->subscribe();
  mix.auto_stop_after_source_end = hooks_.source_ended;
  // One record with three holders: the mixer fills it in, the save task reads it to decide whether
  // the files are complete, and tear-down reads it for the audio_lost hook.
  auto lost = std::make_shared<AudioPipelineDrops>();
  mix.lost = lost;
  lost_recording_id_ = session_id;
  session_lost_ = lost;
  ctx.mixer_task = spawn(app_.runtime.executor(), run_audio_mixer(std::move(mix)));
  const std::filesystem::path dir(params.recording_dir);
  SaveAudioOptions save_options;
  save_options.lost = std::move(lost);
  // The save ends when every sender of the mixed channel is gone. The copy in ch goes when this
  // coroutine finishes, leaving the mixer's; a copy kept anywhere longer would keep the save, and
  // so the tear-down, waiting.
  auto save = run_audio_save_task(recorder, dir, ch.mixed_output.rx, session_id, ctx.extra_flag,
                                  std::move(save_options));
  ctx.save_task = spawn(app_.runtime.executor(), std::move(save));
  // A speaker chosen by the user stays fixed, so only a capture of the default output needs to
  // follow device changes. Without a host the session simply runs without the watcher.
  if (params.capture_system_audio && !normalize_device_selection(params.speaker_device)) {
    if (auto host = devices_->host()) {
      auto watcher = watch_output_device(app_.events, clock, *host, ctx.is_recording, ctx.shutting_down);
      output_watcher_ = spawn(app_.runtime.executor(), std::move(watcher));
    }
  }
  mark_session_started(ctx, clock.now());
  co_return Result<void>{};
}

Task<void> CaptureSessionLifecycle::teardown_resources(RecordingContext& ctx) {
  // Raised before anything is awaited, so no start can slip in while the tasks are being joined.
  ctx.shutting_down->store(true, std::memory_order_release);
  // The flag is null when no session has been set up on this context.
  if (ctx.is_recording) ctx.is_recording->store(false, std::memory_order_release);
  // Must come before the loss report and the resets below, because the session's tasks still use
  // the drops record and the context's channels until they end.
  co_await join_session_capture(ctx, ctx.session_id.value_or(""));
  // The mixer has ended, so its account of lost blocks is final.
  if (auto lost = std::exchange(session_lost_, nullptr); lost && lost->saved_audio_lost() && hooks_.audio_lost)
    co_await hooks_.audio_lost(std::exchange(lost_recording_id_, {}), *lost);
  if (output_watcher_) {
    // Moved out first, so a second tear-down finds no handle to join. Cancelling cuts the
    // watcher's sleep short, and the limit keeps a watcher that does not end from blocking the
    // stop.
    JoinHandle<void> watcher = std::exchange(output_watcher_, JoinHandle<void>{});
    watcher.cancel();
    (void)co_await join_with_timeout(app_.runtime.clock(), std::move(watcher), std::chrono::seconds(2));
  }
  // Only after the joins, since from here on a new start is accepted.
  ctx.shutting_down->store(false, std::memory_order_release);
  ctx.mic_muted_tx.reset();
  ctx.speaker_muted_tx.reset();
  ctx.paused_tx.reset();
  ctx.session_id.reset();
  reset_session_fields(ctx);
}

}  // namespace

std::shared_ptr<SessionLifecycle> make_capture_session_lifecycle(platform::AppHandle app,
                                                                 std::shared_ptr<AudioDevices> devices,
                                                                 SessionHooks hooks) {
  return std::make_shared<CaptureSessionLifecycle>(app, std::move(devices), std::move(hooks));
}

SessionLifecycleFactory capture_session_lifecycle_factory(std::shared_ptr<AudioDevices> devices) {
  // May be called repeatedly: the lifecycles it makes share one AudioDevices, while each gets its
  // own hooks.
  return [devices = std::move(devices)](platform::AppHandle app, SessionHooks hooks) {
    return make_capture_session_lifecycle(app, devices, std::move(hooks));
  };
}

// Polls once a second. The bus and the clock are held by reference and must outlive the coroutine,
// which is why tear-down joins it; the host and the flags are shared.
Task<void> watch_output_device(EventBus& events, Clock& clock, std::shared_ptr<platform::AudioHost> host,
                               std::shared_ptr<std::atomic<bool>> is_recording,
                               std::shared_ptr<std::atomic<bool>> shutting_down) {
  // The baseline is not announced; only a later difference from it is.
  std::string last = default_output_endpoint_key(*host);
  QL_INFO("[AUDIO]", "Windows output-device watcher started (baseline={})", last);
  for (;;) {
    if (!is_recording->load(std::memory_order_acquire) || shutting_down->load(std::memory_order_acquire)) {
      QL_INFO("[AUDIO]", "Windows output-device watcher exiting");
      co_return;
    }
    std::string current = default_output_endpoint_key(*host);
    if (current != last) {
      (void)events.emit("speaker-device-changed", nlohmann::ordered_json{{"from", last}, {"to", current}});
      // Handed over as a flag, so this coroutine does not touch the speaker stream itself.
      speaker_reinit_requested().store(true, std::memory_order_release);
      QL_INFO("[AUDIO]", "Speaker reinit requested: {}",
              fmt::format("windows output-device watcher: {} -> {}", last, current));
      // Makes the new endpoint the baseline, so one change is reported once. A switch from A to B
      // and back to A between two polls goes unnoticed.
      last = std::move(current);
    }
    co_await sleep_for(clock, std::chrono::seconds(1));
  }
}

}  // namespace ql::audio
