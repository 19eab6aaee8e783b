// Starts and stops one capture session. setup_resources starts the capture thread, waits until it
// reports ready, then spawns the mixer, the save task and, when transcribing, the live task;
// teardown_resources stops them and hands what is left of a snippet or recording to a detached
// finaliser. Samples go from the capture thread to the mixer, and from there to the save and live
// tasks. RecordingContext carries handles and flags between the two calls: is_recording keeps the
// session running, shutting_down bars a new start during a stop.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::fsm"
#include "recording_core/capture_lifecycle.hpp"

#include <fmt/format.h>

#include "audio/audio_mixer.hpp"
#include "audio/audio_save.hpp"
#include "audio/capture_recovery.hpp"
#include "recording_core/audio_save_notices.hpp"
#include "recording_core/dictation_outcome.hpp"
#include "recording_core/live_transcription_task.hpp"
#include "audio/loopback_capture.hpp"
#include "recording_core/recording_events.hpp"
#include "recording_core/recording_finalizer.hpp"
#include "recording_core/recording_joins.hpp"
#include "recording_core/session_finalizers.hpp"
#include "recording_core/snippet_finalizer.hpp"
#include "core/logger.hpp"
#include "core/oneshot.hpp"
#include "core/thread_name.hpp"

namespace ql::recording_core {

namespace {

// An optional value as the logs print it: None, or Some("text").
std::string debug_option(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}

// Chooses how a stop ends: without a session id the teardown joins the mixer and save tasks
// itself, while a snippet or recording passes them to its finaliser.
enum class SessionKind { None, Snippet, Recording };

SessionKind session_kind(const std::optional<std::string>& id) {
  if (!id) return SessionKind::None;
  // An id shorter than 8 characters counts as a recording without is_snippet_session being asked.
  return id->size() >= 8 && is_snippet_session(*id) ? SessionKind::Snippet : SessionKind::Recording;
}

std::uint64_t elapsed_ms(Clock& clock, Instant since) {
  const auto d = clock.now() - since;
  // A start time later than now gives 0, where the unsigned conversion would otherwise give a huge
  // number. Fractions are cut off: 1.9 ms is 1.
  return d < Duration::zero() ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Serves one session at a time. Besides what the context holds, setup leaves the watcher, the loss
// counts and the save report in members here, and teardown takes them out again, so a setup must
// be followed by its teardown before the next one.
class CaptureSessionLifecycle final : public SessionLifecycle {
 public:
  CaptureSessionLifecycle(RecordingCoreServices services, std::shared_ptr<audio::AudioDevices> devices,
                          SessionHooks hooks)
      : services_(std::move(services)),
        devices_(std::move(devices)),
        hooks_(std::make_shared<const SessionHooks>(std::move(hooks))) {}

  Task<Result<void>> setup_resources(const StartSessionParams& params, RecordingContext& ctx) override;
  Task<void> teardown_resources(RecordingContext& ctx) override;

 private:
  void memory_checkpoint(std::string_view label) const {
    if (hooks_->log_memory_usage) hooks_->log_memory_usage(label);
  }
  // Drops the context's channel ends: senders first, in channel order, so
  // the receivers see the end of the audio once the other holders are gone.
  static void drop_channels(RecordingContext& ctx);
  Task<void> release_whisper_models(bool run_transcription);

  RecordingCoreServices services_;
  std::shared_ptr<audio::AudioDevices> devices_;
  // Shared, so that a detached finaliser can go on using the hooks after this object is gone.
  std::shared_ptr<const SessionHooks> hooks_;
  // The session's output-device watcher, joined at tear-down so that no
  // watcher outlives its session (or the runtime) in the middle of a sleep.
  JoinHandle<void> output_watcher_;
  // The blocks the running session's channels lost; read by its finaliser
  // once the mixer has ended.
  std::shared_ptr<const audio::AudioPipelineDrops> session_lost_;
  // What the running session's save task could not save.
  std::shared_ptr<const audio::AudioSaveReport> session_save_report_;
};

Task<Result<void>> CaptureSessionLifecycle::setup_resources(const StartSessionParams& params, RecordingContext& ctx) {
  memory_checkpoint("recording-start");
  QL_INFO("[FSM]", "setup_resources called for session: {}", params.session_id);
  QL_INFO("[FSM]", "Params: mic_device={}, speaker_device={}, mic_muted={}, speaker_muted={}, run_transcription={}",
          debug_option(params.mic_device), debug_option(params.speaker_device), params.mic_muted,
          params.speaker_muted, params.run_transcription);

  // Teardown keeps this flag up until its wait for the capture thread is over, so a start in that
  // time is turned away.
  if (ctx.shutting_down->load(std::memory_order_acquire)) {
    QL_WARN("[FSM]", "capture teardown still in progress; skip duplicate start");
    co_return fail("capture teardown still in progress");
  }
  // A second capture thread would record the same devices into a second
  // set of files while the first session's tasks run on: refuse instead of
  // reporting a start that did not happen.
  if (ctx.audio_thread) {
    QL_WARN("[FSM]", "audio_thread already running; refusing duplicate start");
    co_return fail("a capture session is already running");
  }
  // Without a folder the files would land in the current folder.
  if (params.recording_dir.empty()) co_return fail("the recording has no folder for its audio");
  const RecorderApp& recorder = services_.app;
  Runtime& runtime = recorder.runtime;
  Clock& clock = runtime.clock();
  const std::string session_id = params.session_id;

  // The first write to the context. The refusals above come earlier, so a refused start leaves a
  // running session's fields as they were.
  ctx.session_id = session_id;
  ctx.run_transcription = params.run_transcription;
  std::optional<std::string> backend;
  if (params.run_transcription) {
    // Read once and kept in the context, so teardown works with the backend the session started
    // with even if the setting changes meanwhile. An empty `backend` means no live task below.
    backend = read_transcription_backend(recorder.settings);
    ctx.transcription_backend = backend;
  } else {
    QL_INFO("[FSM]", "Transcription disabled for {}; skipping live transcription setup", session_id);
    ctx.transcription_backend.reset();
  }
  // What the session transcribes with goes on the recording's row now; a
  // start that fails later removes the row with it.
  if (backend && hooks_->stamp_transcription_metadata)
    hooks_->stamp_transcription_metadata(session_id, transcription_metadata_for_backend(*backend));

  auto ch = audio::create_audio_pipeline_channels();
  ctx.mic_muted_tx.emplace(params.mic_muted);
  ctx.speaker_muted_tx.emplace(params.speaker_muted);
  ctx.paused_tx.emplace(false);
  ctx.hosted_canonical_live_tx.emplace(false);
  // A new flag for each session: tasks left from an earlier one hold their own, lowered flag and
  // are not revived by this one. It has to exist before the capture thread, which shares it.
  ctx.is_recording = std::make_shared<std::atomic<bool>>(true);

  // The capture thread and its readiness report.
  auto [ready_tx, ready_rx] = make_oneshot<Result<void>>();
  // The shared pointer lets the callback that holds the sender be copied.
  auto responder = std::make_shared<OneShotSender<Result<void>>>(std::move(ready_tx));
  auto readiness = std::make_shared<audio::CaptureReadinessSlot>(
      [responder](Result<void> result) { responder->send(std::move(result)); });
  responder.reset();  // only the slot holds it: a slot dropped unreported disconnects the wait
  audio::CaptureRecoveryInputs in;
  in.app.emplace(recorder);
  in.devices = devices_;
  // The thread gets its own senders, while `ch` keeps others that later move into the context.
  // That is why teardown must drop the context's ends before the receivers can see the end of the
  // audio.
  in.mic_sender = ch.mic_samples.tx;
  in.speaker_sender = ch.speaker_samples.tx;
  in.run = ctx.is_recording;
  in.stop = ctx.shutting_down;
  in.mic_fallback = params.mic_device;
  in.speaker_selection = params.speaker_device;
  in.capture_system_audio = params.capture_system_audio;
  in.readiness = std::move(readiness);
  in.sleep = audio::clock_thread_sleep(runtime);
  // A capture that fails for good clears the recording's run flag itself
  // (the mixer then ends as for a stop) and asks for the stop.
  auto capture_active = ctx.is_recording;
  // The thread's closure holds copies of the flag, the hook and the id instead of `this`, since a
  // thread that is detached below can run on after this call.
  auto capture_failed = hooks_->capture_failed;
  ctx.audio_thread = audio::CaptureThreadHandle::start(
      [in = std::move(in), capture_active, capture_failed, session_id]() mutable {
        set_current_thread_name("ql-capture");
        audio::run_capture_thread(std::move(in), capture_active, [capture_failed, session_id](std::string) {
          if (capture_failed) capture_failed(session_id);
        });
      });

  auto report = co_await ready_rx.recv(&clock, clock.now() + kCaptureReadinessTimeout);
  // Stays empty only when the thread reported success. There are three ways to fail: no report
  // before the deadline, a slot dropped without a report, and a report that carries an error.
  std::optional<std::string> reason;
  const bool timed_out = !report && report.error() == RecvError::TimedOut;
  if (!report) {
    reason = timed_out ? "timed out waiting for the microphone stream to start"
                       : "audio capture thread exited before reporting readiness";
  } else if (!*report) {
    reason = report->error().message;
  }
  if (reason) {
    // Lowered before any join, because the thread runs for as long as this flag is up.
    ctx.is_recording->store(false, std::memory_order_release);
    // Moving from an optional leaves it engaged; the exchange really empties it, so the next start
    // is not refused by the audio_thread check.
    std::optional<audio::CaptureThreadHandle> thread = std::exchange(ctx.audio_thread, std::nullopt);
    // A thread that reported or dropped its slot is on its way out and worth a bounded wait. After
    // a timeout only one that has already finished is joined.
    if (!timed_out || (thread && thread->is_finished())) {
      co_await join_audio_thread_with_timeout(runtime, std::move(thread), audio_thread_join_timeout(session_id));
    } else if (thread) {
      // It ends by itself once it sees the run flag down; a stuck device
      // must not hold the start (and the recording state) any longer.
      QL_WARN("[FSM]", "Detaching timed-out audio startup thread");
      thread->detach();
    }
    // Puts the context back to having no session. The channels are still in the local `ch` at this
    // point and go away with it.
    ctx.session_id.reset();
    ctx.is_recording.reset();
    ctx.mic_muted_tx.reset();
    ctx.speaker_muted_tx.reset();
    ctx.paused_tx.reset();
    ctx.hosted_canonical_live_tx.reset();
    co_return fail(fmt::format("Microphone capture failed to start: {}", *reason));
  }

  // The session's tasks.
  mark_session_started(ctx, clock.now());
  audio::AudioMixerInputs mix{recorder, clock.now(), ch.mic_samples.rx, ch.speaker_samples.rx, ch.mixed_output.tx,
                       ctx.is_recording};
  mix.mic_muted = ctx.mic_muted_tx->subscribe();
  mix.speaker_muted = ctx.speaker_muted_tx->subscribe();
  mix.paused = ctx.paused_tx->subscribe();
  // Recordings use the meeting values for the mixer's tick and level period; snippets keep the
  // defaults of AudioMixerInputs.
  if (!is_snippet_session(session_id)) {
    mix.levels_period = audio::kMixerMeetingLevelsPeriod;
    mix.tick = audio::kMixerMeetingTick;
  }
  // The mixer gets the live senders only when a live task will be there to read from them.
  if (ctx.run_transcription) {
    mix.process_mic = ch.live_mic.tx;
    mix.process_speaker = ch.live_speaker.tx;
  }
  mix.auto_stop_after_source_end = hooks_->source_ended;
  // One object with three holders: the mixer, the save task through its options, and session_lost_
  // for the recording's finaliser.
  auto lost = std::make_shared<audio::AudioPipelineDrops>();
  mix.lost = lost;
  session_lost_ = lost;
  auto mixer_task = spawn(runtime.audio_executor(), audio::run_audio_mixer(std::move(mix)));

  const std::filesystem::path dir(params.recording_dir);
  std::optional<JoinHandle<void>> live_task;
  SharedLiveOutcome outcome;
  if (backend) {
    // Shared with the live task here and given to the recording's finaliser at teardown, so it
    // outlives whichever ends first.
    outcome = std::make_shared<LiveTranscriptionOutcome>();
    LiveTranscriptionInputs live{recorder,
                                 *backend,
                                 session_id,
                                 ch.live_mic.rx,
                                 ch.live_speaker.rx,
                                 dir,
                                 ctx.hosted_canonical_live_tx->subscribe(),
                                 outcome,
                                 ctx.is_recording};
    // The hook, when set, replaces the built-in task; both take the same inputs.
    auto body = hooks_->run_live_transcription_task ? hooks_->run_live_transcription_task(std::move(live))
                                                    : run_audio_only_live_task(std::move(live));
    live_task = spawn(runtime.executor(), std::move(body));
  }

  // Shared with the save task, and passed on at teardown so that the finaliser can look at it
  // after the save has ended.
  auto save_failed = std::make_shared<std::atomic<bool>>(false);
  audio::SaveAudioOptions save_options;
  save_options.lost = std::move(lost);
  // A full disk is told at once, and again when writing works again.
  auto save_report = std::make_shared<audio::AudioSaveReport>();
  save_options.report = save_report;
  session_save_report_ = save_report;
  auto toasts = services_.failure_toasts;
  // The event bus is captured by reference and must outlive the save task. The toast store and the
  // id are held by value, so the callbacks do not depend on this coroutine's frame.
  save_options.on_write_failed = [&events = recorder.events, toasts, session_id](const std::string& error,
                                                                                  double written_seconds) {
    tell_audio_save_stalled(events, toasts.get(), session_id, error, written_seconds);
  };
  save_options.on_write_resumed = [&events = recorder.events, toasts, session_id](double lost_seconds) {
    tell_audio_save_resumed(events, toasts.get(), session_id, lost_seconds);
  };
  auto save = audio::run_audio_save_task(recorder, dir, ch.mixed_output.rx, session_id, save_failed, std::move(save_options));
  ctx.save_task = spawn(runtime.executor(), std::move(save));
  ctx.save_failed = std::move(save_failed);
  // Moved last, because the inputs of the mixer, live and save tasks are taken from `ch` above.
  ctx.channels = std::move(ch);
  ctx.mixer_task = std::move(mixer_task);
  ctx.live_transcription_task = std::move(live_task);
  ctx.transcription_outcome = std::move(outcome);

  // Only a session that records system audio without a chosen speaker follows the default output,
  // so only that one needs to hear of a change. Without a host there is no watcher.
  if (params.capture_system_audio && !audio::normalize_device_selection(params.speaker_device)) {
    if (auto host = devices_->host()) {
      // The watcher shares ownership of both flags, so it can still read them after teardown has
      // reset the context's pointer.
      auto watcher = watch_output_device(recorder.events, runtime, *host, ctx.is_recording, ctx.shutting_down);
      output_watcher_ = spawn(runtime.executor(), std::move(watcher));
    }
  }
  (void)recorder.events.emit("recording-started", nlohmann::json(session_id));
  co_return Result<void>{};
}

void CaptureSessionLifecycle::drop_channels(RecordingContext& ctx) {
  if (!ctx.channels) return;
  // Moved into a local first, so the context is already empty while the ends are let go one by
  // one. A context without channels is left alone.
  audio::AudioPipelineChannels<> ch = std::move(*ctx.channels);
  ctx.channels.reset();
  QL_INFO("[FSM]", "Dropping all channel senders to signal receivers to finish");
  ch.mic_samples.tx = {};
  ch.speaker_samples.tx = {};
  ch.mixed_output.tx = {};
  ch.live_mic.tx = {};
  ch.live_speaker.tx = {};
  QL_INFO("[FSM]", "All channel senders dropped");
  ch.mic_samples.rx = {};
  ch.speaker_samples.rx = {};
  ch.mixed_output.rx = {};
  ch.live_mic.rx = {};
  ch.live_speaker.rx = {};
}

// Used when stopping a snippet or a session without an id. The recording case returns before it
// would get here.
Task<void> CaptureSessionLifecycle::release_whisper_models(bool run_transcription) {
  if (!run_transcription) {
    QL_INFO("[FSM]", "Skipping Whisper resource wait (streaming server not used)");
    co_return;
  }
  QL_INFO("[FSM]", "Clearing Whisper model cache to release GPU resources...");
  if (hooks_->clear_whisper_model_cache) hooks_->clear_whisper_model_cache();
  QL_INFO("[FSM]", "Whisper model cache cleared");
  QL_INFO("[FSM]", "Waiting for WebSocket handler to release Whisper resources...");
  // A pause of fixed length on the services' clock; the stop takes that much longer.
  co_await sleep_for(services_.clock(), kWhisperReleaseWait);
  QL_INFO("[FSM]", "Resource release wait complete");
}

Task<void> CaptureSessionLifecycle::teardown_resources(RecordingContext& ctx) {
  const RecorderApp& recorder = services_.app;
  Runtime& runtime = recorder.runtime;
  Clock& clock = runtime.clock();
  memory_checkpoint("recording-stop-begin");
  QL_INFO("[FSM]", "Starting teardown_resources");

  // The id, backend and transcription choice are copied out before the context is cleared, because
  // the rest of the stop and the finaliser still need them. A session without a stored backend
  // falls back to the current setting.
  const std::optional<std::string> session_id = ctx.session_id;
  const std::string backend =
      ctx.transcription_backend ? *ctx.transcription_backend : read_transcription_backend(recorder.settings);
  const bool run_transcription = ctx.run_transcription;
  ctx.session_id.reset();
  ctx.transcription_backend.reset();
  ctx.run_transcription = true;
  QL_INFO("[FSM]", "Cleared session_id");
  const SessionKind kind = session_kind(session_id);
  // The recording transcribes on until its finaliser knows whether a pass
  // over the saved audio follows: taken before the live stream is let go,
  // so a waiting local model run is not admitted in between.
  TranscriptionActivity::Hold transcribing;
  if (kind == SessionKind::Recording && run_transcription && services_.transcriptions)
    transcribing = services_.transcriptions->begin();

  // Raised before the run flag goes down, so a start that comes between the two steps is already
  // refused.
  ctx.shutting_down->store(true, std::memory_order_release);
  QL_INFO("[FSM]", "Set shutting_down flag to prevent restarts");
  if (ctx.is_recording) {
    ctx.is_recording->store(false, std::memory_order_release);
    QL_INFO("[FSM]", "Set is_recording to false to stop audio threads");
  } else {
    QL_WARN("[FSM]", "No is_recording flag found!");
  }
  // Done before any join: the receivers could not see the end of the audio while the context still
  // held senders, and tasks waiting for that end would run into their time limits.
  drop_channels(ctx);

  // The handles leave the context here, so that a new session can fill it while the finaliser is
  // still working with these.
  std::optional<audio::CaptureThreadHandle> audio_thread = std::exchange(ctx.audio_thread, std::nullopt);
  std::optional<JoinHandle<void>> mixer_task = std::exchange(ctx.mixer_task, std::nullopt);
  std::optional<JoinHandle<void>> live_task = std::exchange(ctx.live_transcription_task, std::nullopt);
  SharedLiveOutcome outcome = std::exchange(ctx.transcription_outcome, nullptr);
  std::optional<JoinHandle<void>> save_task = std::exchange(ctx.save_task, std::nullopt);
  std::shared_ptr<std::atomic<bool>> save_failed = std::exchange(ctx.save_failed, nullptr);
  std::shared_ptr<const audio::AudioPipelineDrops> lost = std::exchange(session_lost_, nullptr);
  std::shared_ptr<const audio::AudioSaveReport> save_report = std::exchange(session_save_report_, nullptr);

  ctx.mic_muted_tx.reset();
  ctx.speaker_muted_tx.reset();
  ctx.paused_tx.reset();
  ctx.hosted_canonical_live_tx.reset();
  ctx.is_recording.reset();
  reset_session_fields(ctx);

  // The watcher sleeps for a second between looks, so it is cancelled instead of being left to
  // notice the flags. The join is limited to 2 seconds.
  if (output_watcher_) {
    JoinHandle<void> watcher = std::exchange(output_watcher_, JoinHandle<void>{});
    watcher.cancel();
    (void)co_await join_with_timeout(clock, std::move(watcher), std::chrono::seconds(2));
  }

  switch (kind) {
    case SessionKind::None: {
      // Without an id there is no finaliser to pass the tasks to, so they are joined here in the
      // order the audio flows: capture, mixer, save. New starts are allowed only after that.
      co_await join_audio_thread_with_timeout(runtime, std::move(audio_thread), kRecordingAudioThreadJoinTimeout);
      if (mixer_task)
        (void)co_await join_task_with_timeout(clock, "Mixer task", std::move(*mixer_task), kSessionTaskJoinTimeout);
      if (save_task)
        (void)co_await join_task_with_timeout(clock, "Save task", std::move(*save_task), kSessionTaskJoinTimeout);
      ctx.shutting_down->store(false, std::memory_order_release);
      QL_INFO("[FSM]", "Cleared shutting_down flag after capture teardown");
      co_await release_whisper_models(run_transcription);
      break;
    }
    case SessionKind::Snippet: {
      const auto allowance = finalizer_wait_for_backend(backend);
      const Instant stop_started = clock.now();
      co_await join_audio_thread_with_timeout(runtime, std::move(audio_thread), kSnippetAudioThreadJoinTimeout);
      // Covers only the wait for the capture thread; stop_started goes along too, so the finaliser
      // can measure from the same moment.
      const std::uint64_t capture_stop_ms = elapsed_ms(clock, stop_started);
      // Lowered before the finaliser runs, so the next session can start while this snippet is
      // still being finished.
      ctx.shutting_down->store(false, std::memory_order_release);
      QL_INFO("[FSM]", "Cleared shutting_down flag after capture teardown");
      // Filled by position, so the order must follow the fields of SnippetFinalizerInputs. The
      // live outcome, the loss counts and the save report go to the recording finaliser only.
      SnippetFinalizerInputs in{recorder,
                                *session_id,
                                backend,
                                capture_stop_ms,
                                allowance,
                                stop_started,
                                std::move(mixer_task),
                                std::move(save_task),
                                std::move(save_failed),
                                std::move(live_task),
                                SessionFinalizers::begin(services_.finalizers)};
      spawn_detached(runtime.executor(), finalize_snippet(std::move(in), hooks_), "snippet finalizer " + *session_id);
      QL_INFO("[FSM]", "Detached snippet finalizer for {}", *session_id);
      co_await release_whisper_models(run_transcription);
      break;
    }
    case SessionKind::Recording: {
      // Depends on the session's backend and becomes the finaliser's limit for joining the live
      // task; the teardown itself does not wait for that task.
      const auto allowance = recording_transcription_allowance(backend);
      // Bounded, unlike a plain join: a capture thread stuck in its device
      // must not hold the stop, and the recording state, for ever.
      co_await join_audio_thread_with_timeout(runtime, std::move(audio_thread), kRecordingAudioThreadJoinTimeout);
      // Says that the capture has been stopped, not that the audio file is complete: the mixer and
      // save tasks are joined later, by the finaliser.
      emit_recording_stopped(recorder, *session_id);
      ctx.shutting_down->store(false, std::memory_order_release);
      QL_INFO("[FSM]", "Cleared shutting_down flag after capture teardown");
      RecordingFinalizerInputs in{recorder};
      in.recording_id = *session_id;
      in.backend = backend;
      in.transcription_join_limit = allowance;
      in.mixer_task = std::move(mixer_task);
      in.save_task = std::move(save_task);
      in.save_failed = std::move(save_failed);
      in.live_transcription_task = std::move(live_task);
      in.outcome = std::move(outcome);
      in.transcription_enabled = run_transcription;
      in.lost = std::move(lost);
      in.save_report = std::move(save_report);
      // Begun here and not inside the detached task, so it is in place before this teardown
      // returns.
      in.audio_pending = SessionFinalizers::begin(services_.finalizers);
      // Passes the hold taken at the start of the stop on to the finaliser, so there is no gap
      // between the live stream and a later pass over the saved audio.
      in.transcribing = std::move(transcribing);
      // The inputs hold task handles that can only be moved; behind a shared pointer the callback
      // stays copyable. It must run only once, since it moves the inputs out.
      auto inputs = std::make_shared<RecordingFinalizerInputs>(std::move(in));
      spawn_recording_finalizer(recorder, *session_id, backend, [inputs, hooks = hooks_]() -> Task<void> {
        co_await finalize_recording(std::move(*inputs), hooks);
      });
      QL_INFO("[FSM]", "Detached recording finalizer for {}", *session_id);
      QL_INFO("[FSM]", "teardown_resources completed");
      // Leaves without the model release and its pause, and without the closing memory checkpoint.
      co_return;
    }
  }
  memory_checkpoint("recording-stop-complete");
  QL_INFO("[FSM]", "teardown_resources completed");
}

}  // namespace

std::shared_ptr<SessionLifecycle> make_capture_session_lifecycle(RecordingCoreServices services,
                                                                 std::shared_ptr<audio::AudioDevices> devices,
                                                                 SessionHooks hooks) {
  return std::make_shared<CaptureSessionLifecycle>(std::move(services), std::move(devices), std::move(hooks));
}

SessionLifecycleFactory capture_session_lifecycle_factory(RecordingCoreServices services,
                                                          std::shared_ptr<audio::AudioDevices> devices) {
  // Services and devices are copied on each call, so one factory can make several lifecycles, each
  // with its own hooks.
  return [services = std::move(services), devices = std::move(devices)](SessionHooks hooks) {
    return make_capture_session_lifecycle(services, devices, std::move(hooks));
  };
}

// Polls the default output about once a second. The event bus and the runtime are held by
// reference and must outlive the task; the host and the flags are kept alive by their shared
// pointers.
Task<void> watch_output_device(EventBus& events, Runtime& runtime, std::shared_ptr<platform::AudioHost> host,
                               std::shared_ptr<std::atomic<bool>> is_recording,
                               std::shared_ptr<std::atomic<bool>> shutting_down) {
  Clock& clock = runtime.clock();
  const auto read_default = [&runtime, host] {
    // The inner closure has its own share of the host, so a read in progress on the blocking pool
    // does not depend on the coroutine's frame.
    return run_blocking(runtime, [host] { return audio::default_output_endpoint_key(*host); });
  };
  // The starting point for comparison: the first real read reports nothing unless the default has
  // changed since this one.
  std::string last = co_await read_default();
  QL_INFO("[AUDIO]", "Output-device watcher started (baseline={})", last);
  for (;;) {
    // Either flag ends the watch, whether the capture failed by itself or a stop has begun.
    if (!is_recording->load(std::memory_order_acquire) || shutting_down->load(std::memory_order_acquire)) {
      QL_INFO("[AUDIO]", "Output-device watcher exiting");
      co_return;
    }
    std::string current = co_await read_default();
    // Example: a change from "A" to "B" sends one event and one reinit request, then "B" becomes
    // the new baseline and later rounds stay quiet. A switch to "B" and back between two reads
    // goes unnoticed.
    if (current != last) {
      (void)events.emit("speaker-device-changed", nlohmann::ordered_json{{"from", last}, {"to", current}});
      audio::speaker_reinit_requested().store(true, std::memory_order_release);
      QL_INFO("[AUDIO]", "Speaker reinit requested: {}",
              fmt::format("windows output-device watcher: {} -> {}", last, current));
      // Comes last because the event and the log line above still need both the old and the new
      // key.
      last = std::move(current);
    }
    co_await sleep_for(clock, std::chrono::seconds(1));
  }
}

}  // namespace ql::recording_core
