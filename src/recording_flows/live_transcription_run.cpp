// Runs the live transcription of one recording and moves it between stages while audio keeps
// arriving. A loop works out the active provider from the configured backend, the
// hosted-transcript flag and the viewers' flag, runs one stage, and looks again when that stage
// ends or is cancelled. On-device fallback and audio-only stages race against a watcher of those
// flags, while a configured provider's session runs to its own end. The stages share the same two
// audio queues and one outcome record. Around the loop, one function builds the services and
// another turns the final result into failure marks and error events.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::fsm"
#include "recording_flows/live_transcription_run.hpp"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include "recording_core/recording_events.hpp"
#include "cloud/credits.hpp"
#include "core/logger.hpp"
#include "core/watched.hpp"
#include "db/database.hpp"
#include "recording_flows/recording_services.hpp"
#include "transcription/asr_stream_client.hpp"
#include "transcription/live_tail.hpp"
#include "transcription/live_viewer_registry.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/server_protocol.hpp"

namespace ql::recording_flows {

namespace live_run_impl {

// Which of two branches ended first; the other is cancelled.
struct RaceState {
  std::atomic<int> first{0};
  Watched<int> ended{0};
  void finish(int who) {
    // The exchange succeeds only while first is still 0, meaning no branch has ended. If the body
    // ends (1) and the cancelled watcher follows (2), first stays 1 though ended moves on to 2, so
    // the verdict is read from first.
    int none = 0;
    first.compare_exchange_strong(none, who);
    // Set after first, so whoever this wakes finds the winner already stored.
    ended.set(who);
  }
};

template <class T>
Task<T> signal_on_end(Task<T> body, std::shared_ptr<RaceState> race, int who) {
  // A destructor reports the end, so a return, an exception and a cancellation all wake the
  // waiting side; a plain call after the await would be skipped by the last two.
  struct Mark {
    std::shared_ptr<RaceState> race;
    int who;
    ~Mark() { race->finish(who); }
  } mark{race, who};
  co_return co_await std::move(body);
}

// How long a dropped branch may take to unwind before it is left behind.
inline constexpr std::chrono::seconds kDroppedBranchLimit{5};

// Runs `body` beside `watcher`. The body's value when it ended first;
// none when the watcher did (the body is then cancelled and given a
// bounded time to unwind). Cancelling the caller cancels both.
template <class T>
Task<std::optional<T>> unless_changed(Clock& clock, Task<T> body, Task<bool> watcher) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto race = std::make_shared<RaceState>();
  auto body_task = spawn<T>(ex, signal_on_end<T>(std::move(body), race, 1));
  auto watch_task = spawn<bool>(ex, signal_on_end<bool>(std::move(watcher), race, 2));
  // The branches are tasks of their own and would not stop with the caller. A cancellation that
  // arrives as an exception at this wait is passed on to both before it travels further up.
  try {
    (void)co_await race->ended.changed(0);
  } catch (...) {
    body_task.cancel();
    watch_task.cancel();
    throw;
  }
  if (race->first.load() == 1) {
    // The watcher is cancelled but not waited for, so it may briefly outlive this call and has to
    // own the values it works on.
    watch_task.cancel();
    co_return co_await body_task.join();
  }
  // A body that has not unwound within five seconds is left to itself, so it must not use
  // references into the caller's frame. Its value, should it still finish, is dropped and the
  // caller sees none.
  body_task.cancel();
  (void)co_await body_task.join_until(clock, clock.now() + kDroppedBranchLimit);
  co_return std::nullopt;
}

std::string stage_text(const std::optional<std::string>& stage) { return stage ? *stage : "audio-only"; }

// Completes once the provider computed from the flags differs from
// `current`; evaluates before its first wait, so a change that came
// earlier completes it at once. With no change ever possible it stays
// pending (the other branch decides).
Task<bool> wait_for_live_provider_change(std::string configured, std::optional<std::string> fallback,
                                         std::optional<std::string> current, audio::WatchReceiver<bool> hosted,
                                         std::optional<audio::WatchReceiver<bool>> viewers, Clock& clock) {
  for (;;) {
    // Each value is taken together with its change counter before the comparison. A flag that
    // flips afterwards no longer matches its counter, so the wait below ends instead of missing
    // the change.
    auto [hosted_seen, hosted_now] = hosted.snapshot();
    std::uint64_t viewers_seen = 0;
    bool viewer_present = true;
    if (viewers) std::tie(viewers_seen, viewer_present) = viewers->snapshot();
    // With "deepgram" configured, a "whisper" fallback and a viewer present, the hosted flag
    // turning true changes the label from "deepgram" to "whisper" and completes the wait. A flag
    // change that leaves the label alone only goes round the loop again.
    if (pick_live_provider_label(configured, hosted_now, fallback, viewer_present) != current) co_return true;
    if (!viewers) {
      (void)co_await hosted.changed(hosted_seen);
      continue;
    }
    auto hosted_wait = [](audio::WatchReceiver<bool> rx, std::uint64_t seen) -> Task<bool> {
      (void)co_await rx.changed(seen);
      co_return true;
    };
    (void)co_await unless_changed<bool>(clock, hosted_wait(hosted, hosted_seen), hosted_wait(*viewers, viewers_seen));
  }
}

Task<bool> drain_queue(Receiver<audio::AudioBlock> queue) {
  if (!queue) co_return true;
  while (co_await queue.recv()) {
  }
  co_return true;
}

// Takes and drops every block of both queues until both have ended.
Task<bool> drain_both(Receiver<audio::AudioBlock> mic, Receiver<audio::AudioBlock> speaker) {
  auto ex = co_await boost::asio::this_coro::executor;
  // The speaker queue is emptied in parallel; taken one after the other, it would stay untouched
  // until the microphone's queue ended.
  auto other = spawn<bool>(ex, drain_queue(std::move(speaker)));
  try {
    co_await drain_queue(std::move(mic));
    co_await other.join();
  } catch (...) {
    other.cancel();
    throw;
  }
  co_return true;
}

// What one session takes along, held by value so that it can outlast the pass that started it. The
// two flags are set only for a billable configured provider.
struct SessionArgs {
  std::string label;
  Receiver<audio::AudioBlock> mic;
  Receiver<audio::AudioBlock> speaker;
  std::filesystem::path recording_dir;
  recording_core::SharedLiveOutcome outcome;
  std::optional<audio::WatchReceiver<bool>> hosted;
  std::optional<audio::WatchReceiver<bool>> viewers;
  // Seconds from the start of the whole live run to this session: about 0 for the first, about 90
  // for one begun a minute and a half in.
  double start_offset_secs = 0;
};

// Takes its own handles: a dropped session may unwind after its caller's
// frame has gone.
Task<Result<void>> run_transcription_session(RecorderApp app, std::shared_ptr<LiveRunServices> shared,
                                             SessionArgs args) {
  LiveRunServices& services = *shared;
  QL_INFO("[Transcription]", "========================================");
  QL_INFO("[Transcription]", "BACKEND SELECTED: {}", args.label);
  QL_INFO("[Transcription]", "========================================");
  std::string label = args.label;
  // The ladder may swap the cloud for an on-device engine, so it has to run before the tests
  // below, which then route whatever name it returned.
  if (label == "ql_transcription") label = co_await run_credits_ladder(app, services);
  if (label == "deepgram") {
    transcription::DeepgramStreamInputs in{std::move(args.mic),   std::move(args.speaker), args.recording_dir,
                                           args.outcome,          std::move(args.hosted),  std::move(args.viewers),
                                           args.start_offset_secs};
    co_return co_await services.run_deepgram(std::move(in));
  }
  if (label == "ql_transcription") {
    // Recorded before the stream runs, so the mark stands even when the stream fails.
    if (args.outcome) args.outcome->cloud_stream_started.store(true);
    transcription::CloudStreamInputs in{std::move(args.mic),   std::move(args.speaker), args.recording_dir,
                                        args.outcome,          std::move(args.hosted),  std::move(args.viewers),
                                        args.start_offset_secs};
    co_return co_await services.run_cloud(std::move(in));
  }
  if (label == "apple_speech") {
    QL_WARN("[Transcription]", "Apple Speech unavailable in this build; falling back to local transcription server");
    label = "whisper";
  }
  // The local run gives no result of its own, so reaching the next line counts as success.
  co_await services.run_asr(label, std::move(args.mic), std::move(args.speaker), args.recording_dir);
  co_return Result<void>{};
}

}  // namespace live_run_impl

bool is_billable_backend(std::string_view backend) { return backend == "deepgram" || backend == "ql_transcription"; }

// Having no viewer outranks the hosted flag: "deepgram" without a viewer gives none even if a
// fallback exists. With a viewer and a hosted transcript it gives the fallback, itself possibly
// none, and otherwise the configured name. A backend that is not billable is returned unchanged
// whatever the flags say.
std::optional<std::string> pick_live_provider_label(std::string_view configured, bool hosted,
                                                    const std::optional<std::string>& fallback, bool viewer_present) {
  const bool billable = is_billable_backend(configured);
  if (billable && !viewer_present) return std::nullopt;
  if (billable && hosted) return fallback;
  return std::string(configured);
}

std::string_view fallback_display_name(std::string_view label) {
  if (label == "whisper") return "Whisper";
  if (label == "parakeet") return "Parakeet";
  if (label == "apple_speech") return "Apple Speech";
  return "on-device transcription";
}

void set_live_transcription_suppression(EventBus& events, const std::optional<std::string>& recording_id,
                                        std::string_view configured, const std::optional<std::string>& previous,
                                        const std::optional<std::string>& active, bool hosted,
                                        std::string_view reason) {
  const bool billable = is_billable_backend(configured);
  QL_WARN("[TranscriptionBilling]",
          "{} recordingId={} configuredProvider={} billable={} from={} to={} "
          "hostedCanonicalLive={} reason={}",
          hosted ? "suppressed" : "resumed", recording_id.value_or("unknown"), configured, billable,
          live_run_impl::stage_text(previous), live_run_impl::stage_text(active), hosted, reason);
  EventBus::Payload payload = EventBus::Payload::object();
  payload["activeStage"] = live_run_impl::stage_text(active);
  payload["configuredProvider"] = configured;
  payload["configuredProviderBillable"] = billable;
  payload["hostedCanonicalLive"] = hosted;
  payload["previousStage"] = live_run_impl::stage_text(previous);
  payload["reason"] = reason;
  payload["recordingId"] = recording_id ? EventBus::Payload(*recording_id) : EventBus::Payload(nullptr);
  // Measured against the configured provider, with none counting as suppressed: configured
  // "deepgram" with "whisper" active gives true, and "deepgram" active again gives false.
  payload["suppressed"] = !active || *active != configured;
  (void)events.emit(kSuppressionEvent, payload);
}

std::string_view credits_preflight_status_name(CreditsPreflightStatus status) {
  switch (status) {
    case CreditsPreflightStatus::Ready:
      return "Ready";
    case CreditsPreflightStatus::NotSignedIn:
      return "NotSignedIn";
    case CreditsPreflightStatus::NoTranscriptionCredits:
      return "NoTranscriptionCredits";
    case CreditsPreflightStatus::CreditCheckUnavailable:
      return "CreditCheckUnavailable";
  }
  return "?";
}

CreditsPreflightStatus credits_status_of(const cloud::CloudError& error) {
  using K = cloud::CloudError::Kind;
  switch (error.kind()) {
    case K::NoApiKey:
    case K::InvalidApiKey:
    case K::NotAuthenticated:
      return CreditsPreflightStatus::NotSignedIn;
    case K::PermissionDenied:
    case K::InsufficientCredits:
      return CreditsPreflightStatus::NoTranscriptionCredits;
    // Other kinds land here, and the ladder takes this status as a reason to go on with the cloud,
    // so a check that merely failed does not force an on-device engine.
    default:
      return CreditsPreflightStatus::CreditCheckUnavailable;
  }
}

// Turns the credit check into the backend label for this session. Without a sign-in or without
// credits it takes the on-device engine the loader reports, or "whisper" when it reports none. The
// user is told by a toast in the first case and by the credits event in the second.
Task<std::string> run_credits_ladder(RecorderApp app, LiveRunServices& services) {
  using S = CreditsPreflightStatus;
  const CreditsPreflight preflight = co_await services.preflight_credits();
  const S status = preflight.status;
  const std::optional<std::string>& message = preflight.message;

  switch (status) {
    case S::Ready:
      co_return std::string("ql_transcription");
    case S::CreditCheckUnavailable:
      QL_WARN("[Transcription]", "{}; continuing with the Quillory cloud connection",
              message.value_or("Quillory credit availability could not be verified"));
      co_return std::string("ql_transcription");
    case S::NotSignedIn: {
      auto engine = (co_await services.load_on_device_transcriber()).value_or("whisper");
      QL_WARN("[Transcription]", "Quillory selected but not signed in; falling back to {}", engine);
      (void)recording_core::emit_recorder_toast(app, "info", "Using on-device transcription",
                                                "Sign in to Quillory to use cloud transcription.");
      co_return engine;
    }
    case S::NoTranscriptionCredits: {
      const auto usable = co_await services.load_on_device_transcriber();
      const std::string engine = usable.value_or("whisper");
      QL_WARN("[Transcription]", "Quillory selected but transcription credits are unavailable; falling back to {}",
              engine);
      EventBus::Payload payload = EventBus::Payload::object();
      // Named only when it can run: without an installed model the engine
      // says so itself, and "Recording continues with Whisper" beside it
      // would not be true.
      if (usable) payload["fallbackBackend"] = fallback_display_name(engine);
      payload["message"] = "Cloud transcription unavailable";
      payload["service"] = "transcription";
      (void)app.events.emit(cloud::kCreditsExhaustedEvent, payload);
      co_return engine;
    }
  }
  co_return std::string("ql_transcription");
}

namespace {

// A remote loop stores its final lines itself, in the library's row of the
// recording the application state names: without these the lines reach
// the page only, and the finaliser finds no live transcript to keep.
using RemoteLoop = std::function<Task<Result<void>>(transcription::LiveStreamInputs)>;
RemoteLoop storing_final_lines(RemoteLoop run, const RecordingServices& recording) {
  return [run = std::move(run), database = recording.database,
          state = recording.app_state](transcription::LiveStreamInputs in) {
    // Looked up when a session starts rather than when the wrapper is built, so a database that
    // became available in between is used. Without one the field stays as the caller left it.
    if (auto db = database->get()) in.database = *db;
    in.app_state = state->get();
    return run(std::move(in));
  };
}

}  // namespace

LiveRunServices live_run_services(const RecordingServices& recording,
                                  const recording_core::LiveTranscriptionInputs& inputs) {
  LiveRunServices services;
  services.run_deepgram = storing_final_lines(recording.calls.run_deepgram, recording);
  services.run_cloud = storing_final_lines(recording.calls.run_cloud, recording);
  services.preflight_credits = recording.calls.preflight_credits;
  services.run_asr = [app = recording.recorder(), database = recording.database,
                      local = recording.local_transcription, session_id = inputs.session_id, outcome = inputs.outcome,
                      is_recording = inputs.is_recording, transcriptions = recording.core.transcriptions](
                         std::string engine, Receiver<audio::AudioBlock> mic, Receiver<audio::AudioBlock> speaker,
                         std::filesystem::path dir) {
    // A recording's stream on the local engine keeps its threads busy for
    // as long as it runs (a dictation's is short, and its clean-up follows
    // it rather than running beside it).
    TranscriptionActivity::Hold transcribing;
    // Begun only for a recording on a local engine; snippets and remote backends leave the hold as
    // it was constructed.
    if (transcriptions && !transcription::is_snippet_id(session_id) &&
        !transcription::parse_transcription_backend(engine).remote())
      transcribing = transcriptions->begin();
    transcription::AsrStreamOptions options;
    options.backend = std::move(engine);
    options.session_id = session_id;
    if (auto db = database->get()) options.database = *db;
    options.folder = std::move(dir);
    options.recording_active = [flag = is_recording]() -> Task<bool> {
      co_return flag && flag->load(std::memory_order_acquire);
    };
    options.connect = [local](std::string, net::Headers) -> Task<net::NetResult<net::WebSocket>> {
      return [](std::shared_ptr<transcription::LocalTranscriptionService> local) -> Task<net::NetResult<net::WebSocket>> {
        // Asked at every attempt: the local server is started by the
        // recording start only after the session's set-up.
        auto running = local->running();
        auto target = transcription::resolve_asr_target(running.get());
        // A target that cannot be resolved is returned as a network I/O failure, so the stream
        // client sees a failed connection attempt and not another kind of error.
        if (!target) co_return net::net_fail(net::NetErrorKind::Io, target.error().message);
        net::WsConnectOptions connect;
        connect.url = target->url;
        connect.headers = target->headers;
        co_return co_await net::connect_websocket(co_await boost::asio::this_coro::executor, std::move(connect));
      }(local);
    };
    options.outcome = outcome;
    // Beside the mixer that feeds it: each 30 ms pass stays on one thread.
    auto stream = run_on(app.runtime.audio_executor(),
                         transcription::run_asr_stream(app.events, app.runtime.clock(), std::move(options),
                                                       std::move(mic), std::move(speaker)));
    // The hold and the stream move into this coroutine's frame, so the activity lasts until the
    // stream has ended and not merely until the enclosing function has returned its task.
    return [](TranscriptionActivity::Hold held, Task<void> stream) -> Task<void> {
      co_await std::move(stream);
      held.release();
    }(std::move(transcribing), std::move(stream));
  };
  services.load_on_device_transcriber = recording.calls.load_on_device_transcriber;
  services.viewer_demand = [viewers = recording.live_viewers](const std::string& id) { return viewers->demand(id); };
  return services;
}

// Each pass picks a stage, reports a change, runs the stage and decides whether to go round again.
// With "deepgram" configured and "whisper" as the fallback, a hosted transcript going live ends
// the first session; the next pass announces the move and starts "whisper". When the hosted
// transcript stops, the watcher's race cancels that session and the third pass returns to
// "deepgram". The run is over when a stage ends for a reason of its own or both queues have
// closed.
Task<Result<void>> run_live_transcription(RecorderApp app, LiveRunServices services_in, LiveRunInputs in) {
  using namespace live_run_impl;
  // Shared because a session left behind after the unwinding limit may still be using the services
  // once this function has returned.
  auto services = std::make_shared<LiveRunServices>(std::move(services_in));
  Clock& clock = app.runtime.clock();
  const Instant started = clock.now();
  const bool billable = is_billable_backend(in.backend);
  std::optional<audio::WatchReceiver<bool>> viewers;
  // Snippets and runs without an id get no viewers' watch, and their stage is picked as if a
  // viewer were present.
  if (in.recording_id && !transcription::is_snippet_id(*in.recording_id))
    viewers = services->viewer_demand(*in.recording_id);
  // Starting from the configured backend keeps the first pass silent unless it begins on another
  // stage.
  std::optional<std::string> previous = in.backend;
  std::string reason = kReasonSessionStart;
  bool fallback_loaded = false;
  std::optional<std::string> fallback;
  auto hosted_reason = [&] { return in.hosted_canonical_live.get() ? kReasonHostedLive : kReasonHostedStopped; };
  auto offset = [&] { return std::chrono::duration<double>(clock.now() - started).count(); };

  for (;;) {
    const bool hosted = in.hosted_canonical_live.get();
    const bool billable_hosted = hosted && billable;
    // The loader is asked at most once per run by this loop, and only when a billable backend
    // meets a hosted transcript; until then no fallback is on hand.
    if (billable_hosted && !fallback_loaded) {
      fallback = co_await services->load_on_device_transcriber();
      fallback_loaded = true;
    }
    bool viewer_present = true;
    if (viewers && !viewers->get()) {
      viewer_present = false;
      if (billable && in.outcome) in.outcome->suppressed_for_no_viewer.store(true);
    }
    const auto active =
        pick_live_provider_label(in.backend, hosted, fallback_loaded ? fallback : std::nullopt, viewer_present);
    if (active != previous)
      set_live_transcription_suppression(app.events, in.recording_id, in.backend, previous, active, hosted, reason);
    if (billable_hosted && in.outcome) in.outcome->hosted_transcript_seen.store(true);
    previous = active;
    if (in.mic.is_disconnected() && in.speaker.is_disconnected()) co_return Result<void>{};

    auto watcher = [&] {
      return wait_for_live_provider_change(in.backend, fallback_loaded ? fallback : std::nullopt, active,
                                           in.hosted_canonical_live, viewers, clock);
    };
    if (!active) {
      // Nothing is transcribed in this stage, but the audio queues still have to be emptied. A
      // drain that ends by itself means both queues have ended, so the run is over; none means the
      // flags now pick another stage.
      auto drained = co_await unless_changed<bool>(clock, drain_both(in.mic, in.speaker), watcher());
      if (drained) co_return Result<void>{};
      reason = hosted_reason();
      continue;
    }
    if (*active != in.backend) {
      SessionArgs args{*active, in.mic, in.speaker, in.recording_dir, in.outcome, std::nullopt, std::nullopt, offset()};
      auto ended = co_await unless_changed<Result<void>>(
          clock, run_transcription_session(app, services, std::move(args)), watcher());
      if (!ended) {
        reason = hosted_reason();
        continue;
      }
      if (!*ended) {
        QL_WARN("[TranscriptionBilling]",
                "on-device fallback '{}' failed while a hosted transcript is live; continuing audio-only: {}", *active,
                ended->error().message);
        // fallback_loaded stays true, so the loader is not asked again. While the hosted
        // transcript lasts, the next pass picks none and goes on audio-only.
        fallback = std::nullopt;
        reason = kReasonFallbackFailed;
        continue;
      }
      co_return Result<void>{};
    }

    // Copies of the queue handles go in, so a later pass can go on reading the same queues. A
    // billable provider also gets the flags and ends by itself when they call for it, which is why
    // no watcher runs beside it.
    SessionArgs args{*active,
                     in.mic,
                     in.speaker,
                     in.recording_dir,
                     in.outcome,
                     billable ? std::optional(in.hosted_canonical_live) : std::nullopt,
                     billable ? viewers : std::nullopt,
                     offset()};
    auto result = co_await run_transcription_session(app, services, std::move(args));
    // Only a billable session ends because a hosted transcript went live or
    // the viewers left, and only for one of those does the next cycle pick
    // another stage. A local engine's session that ended (the recording's
    // slot emptied, the server went away for good) would be started again
    // at once, and again, with no wait between: that loop held a worker
    // until the audio queues closed.
    if (!billable) co_return result;
    const bool hosted_after = in.hosted_canonical_live.get();
    const bool viewers_gone = viewers && !viewers->get();
    // Neither flag explains the end, so the session stopped for a reason of its own and its result
    // becomes the run's.
    if (!(hosted_after || viewers_gone)) co_return result;
    if (in.mic.is_disconnected() && in.speaker.is_disconnected()) co_return result;
    if (!result)
      QL_WARN("[TranscriptionBilling]",
              "configured backend '{}' ended with an error while a hosted transcript is live; falling down the "
              "ladder: {}",
              in.backend, result.error().message);
    reason = kReasonHostedLive;
  }
}

Task<void> run_live_transcription_task(LiveRunServices services, recording_core::LiveTranscriptionInputs inputs) {
  const RecorderApp app = inputs.app;
  // Here the name means that the cloud backend is configured, unlike the hosted-transcript flag
  // passed along below.
  const bool hosted = inputs.backend == "ql_transcription";
  auto outcome = inputs.outcome;
  auto is_recording = inputs.is_recording;
  LiveRunInputs run{inputs.backend,
                    inputs.session_id.empty() ? std::nullopt : std::optional(inputs.session_id),
                    std::move(inputs.live_mic),
                    std::move(inputs.live_speaker),
                    inputs.recording_dir,
                    outcome,
                    inputs.hosted_canonical_live};
  auto result = co_await run_live_transcription(app, std::move(services), std::move(run));
  // Both kinds of failure below set task_failed, whereas the incomplete mark is kept for the cloud
  // backend.
  auto mark_failed = [&] {
    if (!outcome) return;
    outcome->task_failed.store(true);
    if (hosted) outcome->live_transcript_incomplete.store(true);
  };
  if (!result) {
    mark_failed();
    QL_ERROR("", "Failed to connect to transcription: {}", result.error().message);
    (void)app.events.emit("transcription-error",
                          EventBus::Payload(fmt::format("Transcription error: {}", result.error().message)));
    co_return;
  }
  // Whether the recording still runs, from its own flag: no lock to wait
  // for (or to find busy), so an early end is always reported.
  if (is_recording && is_recording->load(std::memory_order_acquire)) {
    // A result without an error while the flag is still up means the stream ended early. An end
    // after the recording has stopped is the normal case and reports nothing.
    mark_failed();
    QL_WARN("[Transcription]", "Task exited while recording is still active");
    (void)app.events.emit("transcription-error", EventBus::Payload("Transcription stream ended unexpectedly"));
  }
}

}  // namespace ql::recording_flows
