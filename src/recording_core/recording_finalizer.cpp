// Brings a stopped recording to its end in one coroutine: it joins the audio tasks, then the live
// transcription, settles the live lines, decides on a pass over the saved audio, runs it and
// reports the outcome. The decision is kept in pure functions, forcing_reason feeding
// choose_final_pass, while finalize_recording gathers their inputs and carries out the result.
// Order matters throughout: each join or wait fixes a value that a later step reads, and the
// processing events go out before post-processing starts. Two shared holds are given back on the
// way, `audio_pending` once the files are done with and `transcribing` once this machine is no
// longer needed for a pass. Problems are folded into `loss`, `lost_audio` or `failure` and do not
// end the routine early, so the speech models are released on both the transcribing and the
// non-transcribing path.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::fsm"
#include "recording_core/recording_finalizer.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "recording_core/recording_events.hpp"
#include "recording_core/recording_joins.hpp"
#include "recording_core/dictation_outcome.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"

namespace ql::recording_core {

namespace {

constexpr const char* kNoTranscriptDescription =
    "No speech was transcribed. Play the recording to check for audible speech, then retry transcription if needed. "
    "Check your microphone and system audio if the recording is silent.";

void emit_transcription_state(const RecorderApp& app, std::string_view state, std::string_view recording_id,
                              std::optional<std::pair<const char*, std::string>> extra) {
  // An ordered object keeps the keys in insertion order, with the extra "reason" or "error" last.
  // The backend is a constant because the forced pass, the sole sender of these states, is chosen
  // for the hosted cloud backend alone.
  nlohmann::ordered_json payload;
  payload["backend"] = std::string(kHostedCloudBackend);
  payload["state"] = std::string(state);
  payload["recordingId"] = std::string(recording_id);
  if (extra) payload[extra->first] = extra->second;
  (void)app.events.emit("transcription-state", payload);
}

// Waits, polling, until no live line is waiting to be stored (2 s at most),
// then closes the live transcript and lets a write already under way end.
Task<void> settle_live_lines(Clock& clock, const std::string& id, LiveTranscriptionOutcome& outcome) {
  const Instant started = clock.now();
  // Each turn suspends for 20 ms, which lets the persistence tasks run; a plain loop could starve
  // them on the same executor. Running out of time is logged and the finaliser goes on.
  while (outcome.pending_persistence_tasks.load() != 0 && clock.now() - started < kPersistenceWaitLimit)
    co_await sleep_for(clock, kPersistencePollPeriod);
  if (const auto left = outcome.pending_persistence_tasks.load(); left != 0)
    QL_WARN("[FSM]", "Timed out waiting for {} live transcript persistence task(s)", left);
  // Whatever arrives from now on would land in the transcript a file pass
  // is about to rewrite: close it, and let the write in progress finish.
  outcome.close_live_lines();
  // The second wait has its own start time, so the two limits add up: 2 s for queued lines plus 5
  // s for running writes, about 7 s at worst.
  const Instant closed = clock.now();
  while (outcome.line_writes_running() != 0 && clock.now() - closed < kLineWriteSettleLimit)
    co_await sleep_for(clock, kPersistencePollPeriod);
  if (const auto running = outcome.line_writes_running(); running != 0)
    QL_WARN("[FSM]", "{} live transcript line write(s) of {} still running after the transcript was closed", running,
            id);
}

// Undetermined means the transcript could not be inspected, which must not be confused with Empty:
// Empty alone makes forcing_reason answer EmptyTranscript.
Task<LiveTranscriptCheck> check_live_transcript(const SessionHooks& hooks, const std::string& id) {
  if (!hooks.read_live_transcript || !hooks.database_available || !hooks.database_available())
    co_return LiveTranscriptCheck::Undetermined;
  const LiveTranscriptRead read = co_await hooks.read_live_transcript(id);
  switch (read.kind) {
    case LiveTranscriptRead::Kind::Failed:
      QL_WARN("[FSM]", "Cannot inspect live transcript for {}: {}", id, read.error);
      co_return LiveTranscriptCheck::Undetermined;
    case LiveTranscriptRead::Kind::NoRow:
      QL_WARN("[FSM]", "Cannot inspect live transcript for {}: recording row not found", id);
      co_return LiveTranscriptCheck::Undetermined;
    case LiveTranscriptRead::Kind::Row:
      break;
  }
  // A null transcript and one made of white space alone, such as " \n", both count as Empty.
  if (!read.transcript || text::trim_white_space(*read.transcript).empty()) co_return LiveTranscriptCheck::Empty;
  co_return LiveTranscriptCheck::HasText;
}

void start_post_processing(const SessionHooks& hooks, const std::string& id, std::optional<std::string> backend) {
  if (hooks.start_post_processing) hooks.start_post_processing(id, std::move(backend));
}

// The pause comes after the cache is cleared and before memory is logged, so the figure is taken
// once the other holder has had its time to let go. The pause runs even when no cache hook is set.
Task<void> release_speech_models(Clock& clock, const SessionHooks& hooks) {
  QL_INFO("[FSM]", "Clearing Whisper model cache to release GPU resources...");
  if (hooks.clear_whisper_model_cache) hooks.clear_whisper_model_cache();
  QL_INFO("[FSM]", "Whisper model cache cleared");
  QL_INFO("[FSM]", "Waiting for WebSocket handler to release Whisper resources...");
  co_await sleep_for(clock, kWhisperReleaseWait);
  QL_INFO("[FSM]", "Resource release wait complete");
  if (hooks.log_memory_usage) hooks.log_memory_usage("recording-stop-complete");
}

// Keeps the worst result over several joins, NotSaved being final. A mixer that timed out followed
// by a completed save stays TimedOut; followed by a failed save it becomes NotSaved; a failed
// mixer followed by a save time-out stays NotSaved.
void note_join(TaskJoinEnd end, AudioLoss& loss) {
  if (end == TaskJoinEnd::Completed || loss == AudioLoss::NotSaved) return;
  loss = end == TaskJoinEnd::TimedOut ? AudioLoss::TimedOut : AudioLoss::NotSaved;
}

}  // namespace

std::string_view forcing_reason_text(ForcingReason reason) {
  switch (reason) {
    case ForcingReason::TaskFailed:
      return "the live transcription task failed before saving a final";
    case ForcingReason::EmptyTranscript:
      return "the saved live transcript is empty";
    // Leaves the switch for the return below, so the function also has an answer for a value
    // outside the enumerators.
    case ForcingReason::NoFinalSegments:
      break;
  }
  return "the live stream saved no final transcript segments";
}

FinalPassDecision choose_final_pass(bool final_pass_enabled, AudioLoss loss, bool cloud_incomplete,
                                    std::optional<ForcingReason> reason) {
  const bool audio_saved = loss == AudioLoss::None;
  // Built for every call but used only where the audio was not saved; with `loss` at None the text
  // chosen here has no meaning.
  const std::string failure = loss == AudioLoss::NotSaved ? kAudioNotSavedBeforePass : kAudioTimedOutBeforePass;
  // With the setting on, `reason` is ignored, since a pass over the file runs anyway as long as
  // there is audio.
  if (final_pass_enabled) {
    if (!audio_saved) return {FinalPass::None, failure};
    return {cloud_incomplete ? FinalPass::Recovery : FinalPass::Final, std::nullopt};
  }
  if (!audio_saved) {
    // A failure is reported only if a pass was wanted and cannot run. In finalize_recording that
    // comes down to `cloud_incomplete`, because forcing_reason gives no reason when the audio was
    // not saved.
    if (cloud_incomplete || reason) return {FinalPass::None, failure};
    return {FinalPass::None, std::nullopt};
  }
  // Tested before `reason`, so when both hold the recovery pass wins: setting off, audio saved,
  // cloud incomplete and TaskFailed gives Recovery, not Forced.
  if (cloud_incomplete) return {FinalPass::Recovery, std::nullopt};
  if (reason) return {FinalPass::Forced, std::nullopt};
  return {FinalPass::None, std::nullopt};
}

std::optional<ForcingReason> forcing_reason(std::string_view backend, const LiveTranscriptionOutcome* outcome,
                                            bool audio_saved, LiveTranscriptCheck check) {
  if (backend != kHostedCloudBackend || !outcome) return std::nullopt;
  // One saved final segment or a seen hosted transcript is enough to let the live result stand.
  // Without saved audio there is nothing to run a pass on, and a stream that never started has no
  // result to repair.
  if (outcome->final_segments_saved.load() != 0 || outcome->hosted_transcript_seen.load() ||
      !(audio_saved && outcome->cloud_stream_started.load()))
    return std::nullopt;
  if (outcome->task_failed.load()) return ForcingReason::TaskFailed;
  if (check == LiveTranscriptCheck::Empty) return ForcingReason::EmptyTranscript;
  // Reached for HasText as well as Undetermined: no final segment was saved, whatever text the row
  // may hold.
  return ForcingReason::NoFinalSegments;
}

// A name not listed here is treated as a service, which makes the finaliser release the
// `transcribing` hold before the pass instead of after it.
bool file_pass_runs_on_device(std::string_view backend) {
  return backend == "whisper" || backend == "apple_speech" || backend == "parakeet";
}

// The arguments are taken by value so that they live in the coroutine frame; references could
// dangle across a suspension.
Task<Result<void>> run_final_file_pass(RecorderApp app, std::shared_ptr<const SessionHooks> hooks,
                                       std::string id, std::string backend) {
  // Returns before the toast code, so an unavailable database shows the user no warning from here;
  // the caller still gets the error text.
  if (!hooks->database_available || !hooks->database_available()) {
    QL_WARN("[FSM]", "Cannot run final file retranscription for {}: database state unavailable", id);
    co_return fail("database state unavailable");
  }
  QL_INFO("[FSM]", "Running final file retranscription for {} using {}", id, backend);
  // Starts as a failure, so a missing re-transcription hook takes the same logging and toast path
  // as a pass that ran and failed.
  Result<void> ran = fail("re-transcription is not available");
  if (hooks->run_retranscription) {
    // The system_error handler must come first: that type derives from std::exception, and the
    // general handler would turn a cancellation into a failed pass with a toast.
    try {
      ran = co_await hooks->run_retranscription(id, backend);
    } catch (const boost::system::system_error&) {
      throw;  // cancelled: the runtime is going away
    } catch (const std::exception& e) {
      ran = fail(e.what());
    }
  }
  if (!ran) {
    const std::string& e = ran.error().message;
    QL_WARN("[FSM]", "Final file retranscription failed for {}: {}", id, e);
    // Matched on the whole message, so a change to either wording where it is produced must be
    // repeated here, or the user gets one of the other two toasts.
    if (e == "Deepgram returned no transcript segments" || e == "Quillory returned no transcript segments") {
      (void)emit_recorder_toast(app, "warning", "No transcript returned", kNoTranscriptDescription);
    } else if (co_await check_live_transcript(*hooks, id) == LiveTranscriptCheck::Empty) {
      // Nothing live to fall back on: the recording has no transcript, and
      // the toast must not say that one was saved. A reason in the user's
      // words ends its own sentence.
      (void)emit_recorder_toast(app, "warning", "No transcript saved",
                                fmt::format("The recording has no live transcript, and the audio pass failed: {}{} "
                                            "Regenerate the transcript to try again.",
                                            e, e.ends_with('.') ? "" : "."));
    } else {
      (void)emit_recorder_toast(app, "warning", "Final transcription incomplete",
                                fmt::format("The live transcript was saved, but the final audio pass failed: {}", e));
    }
    co_return ran;
  }
  QL_INFO("[FSM]", "Final file retranscription completed for {} using {}", id, backend);
  co_return Result<void>{};
}

Task<void> finalize_recording(RecordingFinalizerInputs in, std::shared_ptr<const SessionHooks> hooks) {
  Clock& clock = in.app.clock();
  // Refers into `in`, which was taken by value and so lives in the coroutine frame until the
  // routine ends.
  const std::string& id = in.recording_id;

  // Joining the tasks, mixer first, so the save task's result is known
  // before the transcript is decided on.
  AudioLoss loss = AudioLoss::None;
  // std::exchange empties the field as it takes the handle, so a task is joined once. A missing
  // handle leaves `loss` at None, and each of the two joins has its own limit of 600 s.
  if (auto mixer = std::exchange(in.mixer_task, std::nullopt))
    note_join(co_await join_session_task(clock, "Mixer task", std::move(*mixer), kFinalizerAudioJoinLimit), loss);
  if (auto save = std::exchange(in.save_task, std::nullopt))
    note_join(co_await join_session_task(clock, "Save task", std::move(*save), kFinalizerAudioJoinLimit), loss);
  // The save task can end normally and still have failed to write, so the flag is read after the
  // join and overrides whatever the joins found, a time-out included.
  if (in.save_failed && in.save_failed->load()) {
    QL_WARN("[FSM]", "Save task reported a write failure for {}", id);
    loss = AudioLoss::NotSaved;
  }
  // Awaited while `audio_pending` is still held, so the loss is handed over before the program is
  // free to end.
  if (in.lost && in.lost->saved_audio_lost() && hooks->audio_lost) co_await hooks->audio_lost(id, *in.lost);
  // The files are finished (or given up): the program may end now.
  in.audio_pending.reset();
  // False for a failed or timed-out save. Partial loss is kept apart in `lost_audio`: a recording
  // with dropped blocks still has a file that a pass can transcribe, so it must not block the
  // pass.
  const bool audio_saved = loss == AudioLoss::None;
  // Audio saved, but not all of it (a full disk, dropped blocks): the
  // recording is finished, yet not reported as whole.
  const std::optional<std::string> lost_audio = audio::audio_loss_cause(in.save_report.get(), in.lost.get());
  if (lost_audio) QL_WARN("[FSM]", "Recording {} lost audio: {}", id, *lost_audio);
  // The library shows the length of what plays, not of the time the disk
  // refused it.
  if (const auto saved = in.save_report ? in.save_report->saved_samples() : std::nullopt;
      saved && in.save_report->lost_samples() > 0 && hooks->saved_audio_length)
    co_await hooks->saved_audio_length(id, static_cast<std::int64_t>(*saved / audio::kSaveSampleRate));

  if (auto live = std::exchange(in.live_transcription_task, std::nullopt)) {
    const bool clean = co_await join_task_with_timeout(clock, "Transcription task", std::move(*live),
                                                       in.transcription_join_limit);
    // An unclean end of the live task is recorded in the outcome, where forcing_reason later reads
    // it as TaskFailed.
    if (!clean && in.outcome) in.outcome->task_failed.store(true);
  }

  bool cloud_incomplete = false;
  if (in.outcome) {
    co_await settle_live_lines(clock, id, *in.outcome);
    // Read after the lines have settled. A seen hosted transcript outweighs both signs of a gap:
    // suppressed for lack of a viewer gives true when none was seen and false when one was.
    cloud_incomplete = (in.outcome->live_transcript_incomplete.load() || in.outcome->suppressed_for_no_viewer.load()) &&
                       !in.outcome->hosted_transcript_seen.load();
  }

  if (!in.transcription_enabled) {
    // No pass will run on this path, so the machine is given back before anything else.
    in.transcribing.release();
    QL_INFO("[FSM]", "Skipping final transcript pass for {}", id);
    if (audio_saved) {
      // The file exists but has gaps: failed and finished are both sent with the cause. With whole
      // audio this branch sends no processing event itself and goes straight to post-processing.
      if (lost_audio) {
        emit_processing_event(in.app, kProcessingFailed, id, in.backend, ProcessingResult::failed(*lost_audio));
        emit_processing_event(in.app, kProcessingFinished, id, in.backend, ProcessingResult::failed(*lost_audio));
      }
      // The backend is passed on here alone; the other calls to start_post_processing in this
      // routine give none.
      start_post_processing(*hooks, id, in.backend);
    } else {
      const std::string failure = loss == AudioLoss::NotSaved ? kAudioNotSaved : kAudioTimedOut;
      emit_processing_event(in.app, kProcessingFailed, id, in.backend, ProcessingResult::failed(failure));
      emit_processing_event(in.app, kProcessingFinished, id, in.backend, ProcessingResult::failed(failure));
      start_post_processing(*hooks, id, std::nullopt);
    }
    co_await release_speech_models(clock, *hooks);
    co_return;
  }

  const bool final_pass_enabled = load_final_transcript_pass_enabled(in.app);
  LiveTranscriptCheck check = LiveTranscriptCheck::Undetermined;
  // Must follow settle_live_lines, or lines still being stored could make the transcript look
  // empty. Other backends skip the read, as forcing_reason returns before looking at the check.
  if (in.backend == kHostedCloudBackend) check = co_await check_live_transcript(*hooks, id);
  const auto reason = forcing_reason(in.backend, in.outcome.get(), audio_saved, check);
  const FinalPassDecision decision = choose_final_pass(final_pass_enabled, loss, cloud_incomplete, reason);

  // Starts with the reason a wanted pass could not run. A failed final or forced pass fills it in
  // later; a failed recovery pass does not.
  std::optional<std::string> failure = decision.failure;
  // The machine is the recording's only while a pass runs on it.
  const auto pass_on = [&in](std::string_view backend) {
    // A service pass gives the machine back at once; an on-device pass keeps the hold until its
    // outcome has been reported.
    if (!file_pass_runs_on_device(backend)) in.transcribing.release();
  };
  switch (decision.pass) {
    case FinalPass::None:
      in.transcribing.release();
      // The messages below say that the live transcript is kept, which would mislead when a needed
      // pass could not run; that case is reported after the switch.
      if (failure) break;
      if (!audio_saved) {
        if (loss == AudioLoss::NotSaved)
          QL_WARN("[FSM]", "Audio could not be saved for {} but no final transcript pass was pending; keeping live "
                  "transcript", id);
        else
          QL_WARN("[FSM]", "Audio finalization timed out for {} but no final transcript pass was pending; keeping "
                  "live transcript", id);
      } else if (!final_pass_enabled) {
        // The setting is off whenever this point is reached with saved audio, since
        // choose_final_pass answers None with the setting on only together with a failure.
        QL_INFO("[FSM]", "Skipping final file retranscription for {} (high-accuracy final pass disabled); keeping "
                "live transcript", id);
      }
      break;
    case FinalPass::Final: {
      pass_on(in.backend);
      auto ran = co_await run_final_file_pass(in.app, hooks, id, in.backend);
      if (!ran) failure = ran.error().message;
      break;
    }
    case FinalPass::Recovery: {
      std::optional<std::string> label;
      if (hooks->load_on_device_transcriber) label = co_await hooks->load_on_device_transcriber();
      // Only the hosted cloud backend is swapped. "ql_transcription" with the label "parakeet"
      // runs on this machine and keeps the hold; without a label it goes to the service.
      // "deepgram" stays "deepgram" even when a label was loaded.
      const std::string pass_backend = in.backend == kHostedCloudBackend && label ? *label : in.backend;
      QL_INFO("[FSM]", "Forcing final file retranscription for {} using {}: cloud live transcription was incomplete",
              id, pass_backend);
      pass_on(pass_backend);
      auto ran = co_await run_final_file_pass(in.app, hooks, id, pass_backend);
      // `failure` stays unset on purpose of the best-effort rule: if the audio is whole, the
      // recording is still reported as succeeded with its live transcript.
      if (!ran)
        QL_WARN("[FSM]", "Forced recovery retranscription failed for {} (best-effort, keeping live transcript): {}", id,
                ran.error().message);
      break;
    }
    case FinalPass::Forced: {
      // `reason` holds a value here because choose_final_pass returns Forced only when it was
      // given one.
      const std::string text(forcing_reason_text(*reason));
      QL_WARN("[FSM]", "Forcing Quillory file retranscription for {} because {}", id, text);
      // Sent before the pass starts; exactly one of "recovered" and "failed" follows when the pass
      // returns.
      emit_transcription_state(in.app, "recovering", id, std::pair{"reason", text});
      pass_on(in.backend);
      auto ran = co_await run_final_file_pass(in.app, hooks, id, in.backend);
      if (ran) {
        emit_transcription_state(in.app, "recovered", id, std::nullopt);
      } else {
        emit_transcription_state(in.app, "failed", id, std::pair{"error", ran.error().message});
        failure = ran.error().message;
      }
      break;
    }
  }

  // Lost audio is never reported as a finished recording, whatever the
  // transcript.
  if (!failure && !audio_saved) failure = loss == AudioLoss::NotSaved ? kAudioNotSaved : kAudioTimedOut;
  // The first cause found is kept: a pass error comes before audio that was not saved, and that
  // before partial loss. A final pass that fails on a recording with dropped blocks reports the
  // pass error.
  if (!failure && lost_audio) failure = *lost_audio;
  if (failure) {
    // Finished follows failed with the same payload, so finished closes the processing in both
    // outcomes and `ok` tells them apart. The events carry the session's backend even when
    // recovery ran on another one.
    emit_processing_event(in.app, kProcessingFailed, id, in.backend, ProcessingResult::failed(*failure));
    emit_processing_event(in.app, kProcessingFinished, id, in.backend, ProcessingResult::failed(*failure));
  } else {
    emit_processing_event(in.app, kProcessingFinished, id, in.backend, ProcessingResult::succeeded());
  }
  // Once the recording is reported finished: a model run it held back
  // (the post-processing's summary among them) comes after that.
  in.transcribing.release();
  start_post_processing(*hooks, id, std::nullopt);
  // Comes last because a pass on this machine may use the models up to this point.
  co_await release_speech_models(clock, *hooks);
}

}  // namespace ql::recording_core
