// Takes a recording from request to running session in three stages. start_recording claims the
// start marker under the state lock, create_recording makes the folder and the row with that lock
// free, and hand_off_session takes the lock again to make the recording current and start its
// capture. The marker keeps a second start out while the lock is free, so a path that gives up
// after claiming it has to clear it. When capture fails, hand_off_session clears the current id
// and drops the recording, or keeps a screen recording that left media behind.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::recording"
#include "recording_flows/start_recording.hpp"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"
#include "recording_core/media_files.hpp"
#include "recording_core/recording_debug_records.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "recording_flows/recording_services.hpp"
#include "recording_flows/session_texts.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/transcription_server.hpp"

namespace ql::recording_flows {

namespace fs = std::filesystem;

namespace {

using SystemTime = std::chrono::system_clock::time_point;
using DebugEvents = app::SharedCell<std::vector<app::MeetingDebugEvent>>;

// The state as it stood when the request came in, read before the start guard. Most of it only
// feeds the log line, but current_before can still refuse the start and debug_events is used when
// the row is created.
struct StartSnapshot {
  std::optional<std::string> current_before;
  bool meeting_detected = false;
  bool auto_record_on_meeting = false;
  bool auto_stop_enabled = false;
  // A handle to the detector's live list, not a copy of it, so claiming an event through it is
  // seen by the detector.
  DebugEvents debug_events;
};

// What create_recording made and hand_off_session takes over, or removes when the session cannot
// start.
struct CreatedRecording {
  std::string id;
  fs::path dir;
};

db::UtcTime start_utc(SystemTime t) { return std::chrono::time_point_cast<std::chrono::nanoseconds>(t); }

// Takes the state lock itself, so it is for callers that do not hold it; hand_off_session, which
// does, resets the cell directly.
Task<void> clear_start_marker(app::SharedAppState& state) {
  auto locked = co_await state.lock();
  co_await locked->starting_recording_id->set(std::nullopt);
}

// The newest automatic-start decision of the detector that no recording has
// claimed yet (the detector keeps its newest record first).
app::MeetingDebugEvent* unclaimed_auto_start(std::vector<app::MeetingDebugEvent>& events) {
  // The pointer leads into the caller's vector and is good only while the caller keeps its write
  // access, so both callers copy the event before letting go.
  for (auto& event : events)
    if (event.event_type == "auto-start" && !event.recording_id) return &event;
  return nullptr;
}

// Gives nullopt when the event cannot be serialised, and the row is then stored without a payload.
std::optional<std::string> meeting_debug_event_text(const app::MeetingDebugEvent& event) {
  auto json = app::serialize_meeting_debug_event(event);
  if (!json) return std::nullopt;
  return json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json start_screen_source_json(const StartScreenSource& s) {
  // A missing app name is written as an explicit null, so the key is present either way.
  return nlohmann::json{{"appName", s.app_name ? nlohmann::json(*s.app_name) : nlohmann::json(nullptr)},
                        {"id", s.id},
                        {"kind", s.kind},
                        {"name", s.name}};
}

// Why the recording started, as stored in auto_trigger_debug.
Task<std::optional<std::string>> start_metadata(const StartRecordingRequest& r, const StartPlan& plan,
                                                const std::string& id, SystemTime now, DebugEvents events) {
  // The order of the cases matters: a snippet is described as a snippet whatever its origin, and a
  // screen recording started by the detector stores the detector's decision, not the screen
  // details. A plain manual audio recording stores nothing.
  if (plan.is_snippet) {
    recording_core::SnippetTriggerInput in;
    in.recorded_at = db::format_rfc3339_offset(start_utc(now));
    in.origin = r.origin;
    in.trigger_context = r.trigger_context;
    in.source_app = r.source_app;
    in.dictation_tone = r.dictation_tone;
    in.capture_system_audio = plan.capture_system_audio;
    in.mic_muted = plan.mic_muted;
    in.speaker_muted = plan.speaker_muted;
    co_return recording_core::build_snippet_trigger_debug(in);
  }
  if (r.origin == "auto-meeting") {
    std::optional<app::MeetingDebugEvent> claimed;
    if (events) {
      auto history = co_await events->write();
      if (auto* event = unclaimed_auto_start(*history)) claimed = *event;
    }
    if (!claimed) co_return std::nullopt;
    // Only the copy is stamped with the id. The shared event stays unclaimed until
    // create_recording has inserted the row, so an attempt that loses its id leaves the event free
    // for the next one.
    claimed->recording_id = id;
    co_return meeting_debug_event_text(*claimed);
  }
  if (plan.is_screen) {
    nlohmann::json meta = {{"captureMode", "screen"},
                           {"captureSystemAudio", plan.capture_system_audio},
                           {"includeCamera", plan.include_camera},
                           {"micMuted", plan.mic_muted},
                           {"mirrorCamera", plan.mirror_camera},
                           {"reason", "manual-screen-recording"},
                           {"screenSource", r.screen_source ? start_screen_source_json(*r.screen_source)
                                                            : nlohmann::json(nullptr)},
                           {"screenTranscriptEnabled", plan.live_transcription_enabled},
                           {"speakerMuted", plan.speaker_muted}};
    co_return meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  co_return std::nullopt;
}

db::Recording new_recording_row(const StartRecordingRequest& r, const StartPlan& plan, const CreatedRecording& created,
                                SystemTime now, std::optional<std::string> folder_id,
                                std::optional<std::string> metadata) {
  db::Recording row;
  row.id = created.id;
  // `now` is the true start, even when the id was moved on. A start at 10:00:05 that finds two
  // seconds taken gets an id ending in 100007, while its row still says 10:00:05.
  row.created_at = row.visited_at = start_utc(now);
  row.record_start = start_utc(now);
  row.title = recording_title(r, plan, recording_date_label(now));
  row.kind = plan.kind;
  row.source_app = r.source_app;
  row.dictation_tone = r.dictation_tone;
  row.recording_origin = r.origin;
  row.auto_trigger_debug = std::move(metadata);
  row.capture_mode = plan.capture_mode;
  if (r.screen_source) {
    row.video_source_id = r.screen_source->id;
    // A source "Notes" of the app "Editor" is stored as "Notes (Editor)"; without an app name the
    // source's name stands alone.
    row.video_source_name = r.screen_source->app_name
                                ? fmt::format("{} ({})", r.screen_source->name, *r.screen_source->app_name)
                                : r.screen_source->name;
  }
  row.storage_dir = recordings::path_text(created.dir);
  row.folder_id = std::move(folder_id);
  if (r.meeting_context) {
    const auto& m = *r.meeting_context;
    row.event_id = m.event_id;
    row.event_title = m.event_title;
    row.event_start_time = m.start_time;
    row.event_end_time = m.end_time;
    row.meeting_url = m.meeting_url;
    row.event_attendees = nlohmann::json(m.attendees).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return row;
}

// Gives the new recording its id, folder and row. The id is the start's
// UTC second; when that id is taken (another start in the same second, or a
// folder or row of that name left from before) the next free second is
// used, so the id keeps its form and nothing earlier is replaced.
Task<Result<CreatedRecording>> create_recording(RecorderApp app, const db::Database& db,
                                                const StartRecordingRequest& r, const StartPlan& plan,
                                                DebugEvents events) {
  // Read once, so that each attempt counts from the same second: attempt 0 tries the second
  // itself, attempt 1 the one after it, and so on.
  const SystemTime now = app.runtime.clock().system_now();
  std::optional<std::string> folder_id = recordings::existing_default_project_id(app.settings);
  for (int attempt = 0; attempt < kRecordingIdAttempts; ++attempt) {
    CreatedRecording created{recording_id_at(plan.is_snippet, now + std::chrono::seconds(attempt)), {}};
    // Refers to `app.settings` in this coroutine's frame, which stays in place because the call is
    // awaited right below.
    auto make_dir = [&stores = app.settings, id = created.id] {
      return recordings::create_new_recording_directory(stores, id);
    };
    auto dir = co_await run_blocking(app.runtime, std::move(make_dir));
    // A file-system error ends the start; only a taken id leads to another attempt.
    if (!dir) co_return std::unexpected(std::move(dir).error());
    // The folder belongs to something else, so it is neither used nor removed.
    if (!dir->created) {
      QL_INFO("[START]", "Recording id {} is taken; trying the next second", created.id);
      continue;
    }
    created.dir = dir->path;
    // Built anew for each attempt, because the detector's payload contains the id.
    auto metadata = co_await start_metadata(r, plan, created.id, now, events);
    db::Recording row = new_recording_row(r, plan, created, now, folder_id, std::move(metadata));
    auto inserted = co_await db::insert_new_recording(db, std::move(row));
    if (!inserted) {
      QL_ERROR("", "Failed to create recording in database: {}", inserted.error().message);
      co_return fail(fmt::format("Failed to create recording: {}", inserted.error().message));
    }
    // The insert has two unhappy results: an error, which ended the start above, and false, which
    // means that the id is taken and another may still work.
    if (!*inserted) {
      // A row of that id lives in another folder: give back the folder
      // this start made (empty but for its marker) and try the next second.
      auto drop_dir = [dir = created.dir] {
        std::error_code ec;
        // The marker goes first because fs::remove deletes a directory only when it is empty. If
        // anything else has appeared in the folder, the folder stays, and the error code is
        // ignored.
        fs::remove(dir / recordings::kRecordingFolderMarkerFile, ec);
        fs::remove(dir, ec);
      };
      co_await run_blocking(app.runtime, std::move(drop_dir));
      QL_INFO("[START]", "Recording id {} is taken; trying the next second", created.id);
      continue;
    }
    QL_INFO("", "Successfully created recording in database: {}", created.id);
    // The event is claimed only now that the row exists.
    if (r.origin == "auto-meeting" && events) {
      std::optional<app::MeetingDebugEvent> copy;
      {
        // Searched again, since the list may have changed after start_metadata gave up its access.
        // The copy is emitted once this block has ended, so no event goes out while the list is
        // locked.
        auto history = co_await events->write();
        if (auto* event = unclaimed_auto_start(*history)) {
          event->recording_id = created.id;
          copy = *event;
        }
      }
      if (copy) {
        if (auto payload = app::serialize_meeting_debug_event(*copy)) (void)app.events.emit("meeting-debug-event", *payload);
      }
    }
    co_return created;
  }
  co_return fail(fmt::format("Failed to create recording: no free recording id within {} seconds",
                             kRecordingIdAttempts));
}

ScreenCaptureRequest screen_capture_request(const StartRecordingRequest& r, const StartPlan& plan, const fs::path& dir) {
  ScreenCaptureRequest req;
  req.source_id = r.screen_source ? r.screen_source->id : std::string();
  // With a camera the screen goes into a raw file and the camera into a file of its own beside it;
  // without one, screen_capture.mp4 is the only video.
  req.output_path = dir / (plan.include_camera ? "screen_capture_raw.mp4" : "screen_capture.mp4");
  // System audio is captured only when it was asked for and the speaker is not muted; the
  // microphone depends on its mute flag alone.
  req.capture_system_audio = plan.capture_system_audio && !plan.speaker_muted;
  req.capture_microphone = !plan.mic_muted;
  if (plan.include_camera) req.camera_path = dir / "camera_capture.mov";
  req.camera_overlay_position = r.camera_overlay_position;
  req.mirror_camera = plan.mirror_camera;
  return req;
}

// Keeps a failed screen recording that left media behind as a recoverable
// recording (marker file, end time, duration); drops the row otherwise.
Task<void> cleanup_failed_screen_recording(Runtime& runtime, const db::Database& db, std::string id, fs::path dir,
                                           std::string message) {
  auto probe = [dir] { return recording_core::dir_has_nonempty_media_file(dir); };
  auto has_media = co_await run_blocking(runtime, std::move(probe));
  // The row is dropped only when the probe succeeded and found nothing. A probe that failed counts
  // as possible media, so a recording is not lost to a folder that could not be read.
  if (has_media && !*has_media) {
    if (auto deleted = co_await db::delete_recording(db, id); !deleted)
      QL_ERROR("[START]", "Could not remove empty screen recording: {}", deleted.error().message);
    co_return;
  }
  // Written before the row is touched, so the folder carries the reason even when the database
  // steps below fail. A failure to write it is logged, and the row is still updated.
  auto write_marker = [dir, message] { return write_capture_failure_marker(dir, message); };
  if (auto written = co_await run_blocking(runtime, std::move(write_marker)); !written)
    QL_ERROR("[START]", "Could not save screen recovery marker: {}", written.error().message);
  auto loaded = co_await db::get_recording(db, id);
  if (!loaded || !*loaded) co_return;
  db::Recording row = std::move(**loaded);
  // The end is the time of this clean-up, as no stop was ever recorded.
  const db::UtcTime end = start_utc(runtime.clock().system_now());
  row.record_end = end;
  // Cleared first, so a row without a start time ends up with no duration. Otherwise whole seconds
  // are stored, rounded down: 12.9 s gives 12.
  row.duration.reset();
  if (row.record_start)
    row.duration = std::chrono::duration_cast<std::chrono::seconds>(end - *row.record_start).count();
  if (auto updated = co_await db::update_recording(db, std::move(row)); !updated)
    QL_ERROR("[START]", "Could not save screen recovery metadata: {}", updated.error().message);
}

// The state machine's Start, as the record's own operation: clears the
// pause flag, delivers Start and waits for the set-up, then takes the error
// the set-up left. Called with the record's lock held.
Task<Result<void>> deliver_start(app::AppState& state, recording_core::StartSessionParams params) {
  QL_INFO("", "[AppState] start_recording called with session_id: {}", params.session_id);
  // Cleared before Start is delivered, so a pause left from the previous recording does not carry
  // over to this one.
  co_await state.is_paused->set(false);
  if (!state.recording_fsm) co_return fail("The recording state machine is not available");
  QL_INFO("", "[AppState] Sending Start event to FSM");
  recording_core::RecordingEvent start = recording_core::recording_event::Start{std::move(params)};
  co_await state.recording_fsm->handle(std::move(start));
  // The awaited handle call reports no failure by itself; the set-up's error has to be fetched
  // from the machine afterwards.
  if (auto error = state.recording_fsm->take_last_start_error()) co_return fail(std::move(*error));
  QL_INFO("", "[AppState] FSM handle completed");
  co_return Result<void>{};
}

Task<void> start_local_transcription_server(const RecordingServices& services, app::AppState& state,
                                            const db::Database& db, const std::string& id) {
  // A server that is already running is kept. hand_off_session calls this with the state lock
  // held, so two starts cannot both find the member empty.
  if (state.local_transcription_server) co_return;
  auto started = co_await services.neighbours->start_local_transcription_server(transcription::kLocalTranscriptionPort);
  // Success needs both a result and a handle in it; a null handle is treated as a failure too.
  if (started && *started) {
    state.local_transcription_server = std::move(*started);
    co_return;
  }
  // The recording goes on without live text: its live outcome is marked
  // incomplete, so that the finaliser transcribes the saved audio, and the
  // user is told so (rather than shown the socket's error).
  const std::string error = started ? std::string("no server handle") : started.error().message;
  QL_ERROR("[START]", "Local transcription server could not start for {}: {}", id, error);
  // Stays null when there is no machine or no transcription outcome. Otherwise it points into the
  // machine's context, and it is used in the call below before this coroutine suspends again.
  std::atomic<bool>* incomplete = nullptr;
  if (state.recording_fsm)
    if (const auto& outcome = state.recording_fsm->context().transcription_outcome)
      incomplete = &outcome->live_transcript_incomplete;
  transcription::report_live_transcription_unavailable(
      services.recorder().events, services.local_transcription->listen_port(transcription::kLocalTranscriptionPort),
      incomplete);
  // The flag above marks the running session, and this call marks the stored row. If it fails,
  // that is only logged and the recording goes on.
  if (auto marked = co_await mark_live_transcript_incomplete(db, id, error); !marked)
    QL_WARN("[START]", "Could not mark live transcript incomplete for {}: {}", id, marked.error().message);
}

// Makes the recording current and starts its session. Holds the record's
// lock until the outcome is known; the clean-up after an audio failure runs
// after releasing it.
Task<Result<void>> hand_off_session(const RecordingServices& services, app::SharedAppState& shared,
                                    const db::Database& db, const StartRecordingRequest& r, const StartPlan& plan,
                                    const CreatedRecording& created) {
  const RecorderApp app = services.recorder();
  // This copy keeps the object alive for the blocking tasks below, which hold it by reference.
  auto neighbours_ptr = services.neighbours;
  auto& neighbours = *neighbours_ptr;
  // Kept in an optional so that the audio-failure path can release the lock before the function
  // ends.
  std::optional<app::SharedAppState::Locked> locked;
  locked.emplace(co_await shared.lock());
  app::AppState& state = **locked;
  const std::string& id = created.id;

  // Checked again because the lock was free while the folder and row were made. The recording that
  // got there first stays current, and the row made for this start is withdrawn.
  if (auto current = co_await state.current_recording_id->get()) {
    QL_WARN("", "[START] Recording became active while preparing session {} - ignoring late start (origin={})",
            id, debug_text(r.origin));
    if (auto deleted = co_await db::delete_recording(db, id); !deleted)
      QL_WARN("", "[START] Failed to cleanup pre-created recording {} after duplicate start: {}", id,
              deleted.error().message);
    co_await state.starting_recording_id->set(std::nullopt);
    co_return fail(kAlreadyRecording);
  }
  // The current id is set before the marker is cleared, so at each step one of the two shows that
  // a recording is under way.
  co_await state.current_recording_id->set(id);
  co_await state.starting_recording_id->set(std::nullopt);
  QL_INFO("", "[START] Set current_recording_id to: {}", id);
  (void)app.events.emit("force-status-update", nullptr);
  // Live-transcript handlers wait while the session is being set up.
  auto start_guard = co_await state.recording_start_lock->write();

  // The screen capture comes before the audio session, so when it fails there is no session to
  // take down.
  if (plan.is_screen) {
    auto start_screen = [&neighbours, request = screen_capture_request(r, plan, created.dir)]() -> Result<void> {
      return neighbours.start_screen_capture(request);
    };
    Result<void> screen = fail("");
    // An exception from the blocking call becomes an ordinary failure, so both kinds go through
    // the same clean-up below.
    try {
      screen = co_await run_blocking(app.runtime, std::move(start_screen));
    } catch (const std::exception& e) {
      screen = fail(fmt::format("start_capture join error: {}", e.what()));
    }
    if (!screen) {
      const std::string message = screen.error().message;
      // Both cells are cleared before the event goes out, so a front end that asks for the status
      // in answer to it does not find the failed recording.
      co_await state.current_recording_id->set(std::nullopt);
      co_await state.starting_recording_id->set(std::nullopt);
      (void)app.events.emit("force-status-update", nullptr);
      QL_ERROR("", "[START] Failed to start screen recording for {}: {}", id, message);
      co_await cleanup_failed_screen_recording(app.runtime, db, id, created.dir, message);
      co_return fail(message);
    }
    QL_INFO("", "[Diarization] Skipping enhanced diarization for screen recording mode");
  }
  QL_INFO("", "[START] Diarization initialized: enabled={}", false);
  QL_INFO("", "[START] Calling state_guard.start_recording");

  recording_core::StartSessionParams params;
  params.session_id = id;
  params.recording_dir = recordings::path_text(created.dir);
  params.mic_device = r.mic_device_id;
  params.speaker_device = r.speaker_device_id;
  params.capture_system_audio = plan.capture_system_audio;
  params.mic_muted = plan.mic_muted;
  params.speaker_muted = plan.speaker_muted;
  params.run_transcription = plan.live_transcription_enabled;
  auto session = co_await deliver_start(state, std::move(params));
  if (session) {
    // Released before the events are emitted, so live-transcript handlers that waited for the
    // set-up can go on. The state lock is held until this function returns.
    start_guard.unlock();
    QL_INFO("", "[START] state_guard.start_recording completed");
    (void)app.events.emit("recording-started", nullptr);
    (void)app.events.emit("started", nullptr);
    QL_INFO("", "[START] Emitted recording-started event");
    (void)app.events.emit("force-status-update", nullptr);
    QL_INFO("", "[START] Emitted force-status-update event");
    // Runs after the recording has been announced, and its failure does not change the result: the
    // audio is already being captured.
    if (plan.live_transcription_enabled) co_await start_local_transcription_server(services, state, db, id);
    co_return Result<void>{};
  }

  // The audio could not start: nothing of this recording may stay current.
  const std::string message = session.error().message;
  QL_ERROR("", "[START] Audio capture failed for {}: {}", id, message);
  // Cleared while the lock is still held, so the next command to get the lock no longer sees this
  // recording as active.
  co_await state.current_recording_id->set(std::nullopt);
  co_await state.starting_recording_id->set(std::nullopt);
  start_guard.unlock();
  // Ends the use of `state`, which must not be touched below. The file and database work that
  // follows can be slow, and other commands can take the lock meanwhile.
  locked.reset();

  if (plan.is_screen) {
    // The screen capture is already running here and has to stop before its folder is probed for
    // media. A failed stop is logged, and the clean-up continues.
    auto stop_screen = [&neighbours]() -> Result<void> { return neighbours.stop_screen_capture(); };
    try {
      if (auto stopped = co_await run_blocking(app.runtime, std::move(stop_screen)); !stopped)
        QL_WARN("", "[START] Failed to stop screen capture after audio startup error: {}",
                stopped.error().message);
    } catch (const std::exception& e) {
      QL_WARN("", "[START] Screen-capture cleanup task failed after audio startup error: {}", e.what());
    }
    co_await cleanup_failed_screen_recording(app.runtime, db, id, created.dir, message);
  } else {
    if (auto deleted = co_await db::delete_recording(db, id); !deleted)
      QL_WARN("", "[START] Failed to remove database row {} after audio startup error: {}", id,
              deleted.error().message);
    // The folder was created by this start (exclusively), so it holds
    // nothing of any other recording.
    auto remove_dir = [dir = created.dir]() -> Result<void> {
      std::error_code ec;
      fs::remove_all(dir, ec);
      // A folder that is already gone counts as removed.
      if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
      return {};
    };
    try {
      if (auto removed = co_await run_blocking(app.runtime, std::move(remove_dir)); !removed)
        QL_WARN("", "[START] Failed to remove recording directory after audio startup error: {}",
                removed.error().message);
    } catch (const std::exception& e) {
      QL_WARN("", "[START] Recording-directory cleanup task failed: {}", e.what());
    }
  }
  (void)app.events.emit("recording-start-failed", nlohmann::json{{"error", message}});
  (void)app.events.emit("force-status-update", nullptr);
  // The command's error adds a prefix, while the recording-start-failed event carries the bare
  // message: "device busy" is returned as "Recording could not start: device busy".
  co_return fail(fmt::format("Recording could not start: {}", message));
}

}  // namespace

std::string recording_id_at(bool is_snippet, SystemTime at) {
  // Rounded down explicitly, because to_time_t may round or truncate: 09:07:02.8 UTC always gives
  // a stamp ending in _090702.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
  std::tm utc{};
  // UTC keeps the ids in time order when local clocks change. gmtime_r fills the caller's own
  // struct, so starts on several threads do not share a buffer.
  gmtime_r(&t, &utc);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &utc);
  return fmt::format("{}_{}", is_snippet ? "snippet" : "recording", std::string_view(stamp, n));
}

// Local time, because the label is meant for reading, unlike the UTC stamp in the id: 15:04
// becomes "at 03:04 PM".
std::string recording_date_label(SystemTime at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%B %d, %Y at %I:%M %p", &local);
  return std::string(buffer, n);
}

// The first case that fits wins: snippet, screen recording, meeting, plain recording. A screen
// recording made during a meeting is therefore named after its source, not after the meeting.
std::string recording_title(const StartRecordingRequest& r, const StartPlan& plan, std::string_view date_label) {
  if (plan.is_snippet) {
    if (r.source_app) {
      // Trimmed before the test, so a name of spaces only falls back to the date, and "  Editor "
      // gives "Snippet in Editor".
      std::string_view app_name = text::trim_white_space(*r.source_app);
      if (!app_name.empty()) return fmt::format("Snippet in {}", app_name);
    }
    return fmt::format("Snippet {}", date_label);
  }
  if (plan.is_screen) {
    std::string_view name = r.screen_source ? text::trim_white_space(r.screen_source->name) : std::string_view();
    return fmt::format("{} {}", name.empty() ? std::string_view("Screen Recording") : name, date_label);
  }
  // The meeting's title is used as it is, without a date.
  if (r.meeting_context) return r.meeting_context->event_title;
  return fmt::format("Recording {}", date_label);
}

Result<void> write_capture_failure_marker(const fs::path& dir, std::string_view message) {
  // The message can come from a system error in any encoding, so invalid UTF-8 is replaced rather
  // than allowed to throw.
  const std::string text =
      nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return write_file_atomically(dir / "capture_failure.json", text);
}

// Returns the new recording's id once its session runs. `services` is taken by reference and has
// to outlive the awaited call; the state, the database and the request are held in the coroutine's
// frame.
Task<Result<std::string>> start_recording(const RecordingServices& services, std::shared_ptr<app::SharedAppState> state,
                                          std::shared_ptr<db::Database> db, StartRecordingRequest request) {
  const RecorderApp app = services.recorder();
  platform::Shell& shell = services.window.shell;
  auto neighbours_ptr = services.neighbours;
  auto& neighbours = *neighbours_ptr;
  const Instant started_at = app.runtime.clock().now();
  const std::string kind_label = request.kind.value_or("recording");
  const std::string origin_label = request.origin.value_or("unknown");
  const StartRecordingRequest& r = request;

  // The dictation's warm microphone would hold the input device.
  if (r.kind != "snippet") neighbours.release_warm_mic();

  StartSnapshot snap;
  {
    // The lock is released again after this block, so these values may be out of date by the time
    // of the start guard, which reads the ids afresh.
    auto locked = co_await state->lock();
    snap.current_before = co_await locked->current_recording_id->get();
    snap.meeting_detected = co_await locked->meeting_active->get();
    snap.auto_record_on_meeting = co_await locked->auto_record_on_meeting->get();
    snap.auto_stop_enabled = co_await locked->auto_stop_enabled->get();
    snap.debug_events = locked->meeting_debug_events;
  }
  const StartPlan plan = plan_start(r);
  QL_INFO("",
          "Starting recording: origin={}, trigger_context={}, mic_device_id={}, speaker_device_id={}, mic_muted={}, "
          "speaker_muted={}, include_camera={}, mirror_camera={}, meeting_context_present={}, kind={}, "
          "backend_meeting_detected={}, auto_record_on_meeting={}, auto_stop_enabled={}, "
          "current_recording_id_before={}",
          debug_text(r.origin), debug_text(r.trigger_context), debug_text(r.mic_device_id),
          debug_text(r.speaker_device_id), plan.mic_muted, plan.speaker_muted, plan.include_camera, plan.mirror_camera,
          r.meeting_context.has_value(), debug_text(r.kind), snap.meeting_detected, snap.auto_record_on_meeting,
          snap.auto_stop_enabled, debug_text(snap.current_before));

  // Both refusals come before the marker is claimed, so they have nothing to undo.
  if (plan.is_screen && plan.is_snippet) co_return fail(kSnippetsNoScreen);
  if (plan.is_screen && !r.screen_source) co_return fail(kScreenSourceRequired);

  // The start guard: the first start to get here owns the marker until its
  // recording is current or it fails.
  app::SharedCell<std::shared_ptr<const meeting::MeetingNotePrompt>> prompt;
  {
    auto locked = co_await state->lock();
    // Tested under the same lock that sets the marker, so no start can slip in between the test
    // and the claim.
    if (locked->closing) {
      QL_WARN("", "[START] The app is shutting down; ignoring start request (origin={})", debug_text(r.origin));
      co_return fail(kAppShuttingDown);
    }
    bool busy = (co_await locked->current_recording_id->get()).has_value();
    // A start between its claim and its hand-over has no current id yet, and only the marker shows
    // it.
    if (!busy) busy = (co_await locked->starting_recording_id->get()).has_value();
    if (busy) {
      QL_WARN("", "[START] Recording already active or starting; ignoring duplicate start request (origin={})",
              debug_text(r.origin));
      co_return fail(kAlreadyRecording);
    }
    // From here on, each early exit has to clear the marker, or later starts would be refused as
    // duplicates.
    co_await locked->starting_recording_id->set(plan.capture_mode);
    // Takes the cell out of the state, so the prompt can be cleared below without the state lock.
    prompt = locked->active_meeting_note_prompt;
  }

  if (plan.is_screen) {
    // Done before hand_off_session starts the screen capture. The window is hidden only if it
    // exists.
    co_await prompt->set(nullptr);
    if (shell.has_window("meeting-prompt")) {
      (void)app.events.emit("meeting-note-prompt-dismissed", nullptr);
      (void)shell.hide("meeting-prompt");
    }
  }
  if (!plan.is_snippet && !r.meeting_context && r.origin == "auto-meeting" && !neighbours.calendar_disconnected())
    QL_DEBUG("", "[START] No current calendar event found for auto-meeting start");

  // Judged by the first snapshot: a request that arrived during a recording is refused even if
  // that recording ended before the guard. The marker is already claimed here, so it is given
  // back.
  if (snap.current_before) {
    QL_WARN("", "[START] Already recording (id={}), ignoring duplicate start request (origin={})",
            *snap.current_before, debug_text(r.origin));
    co_await clear_start_marker(*state);
    co_return fail(kAlreadyRecording);
  }

  auto created = co_await create_recording(app, *db, r, plan, snap.debug_events);
  if (!created) {
    co_await clear_start_marker(*state);
    co_return std::unexpected(std::move(created).error());
  }
  auto handed = co_await hand_off_session(services, *state, *db, r, plan, *created);
  // The marker needs no clearing here, because hand_off_session resets it on success and on each
  // failure it returns.
  if (!handed) co_return std::unexpected(std::move(handed).error());

  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(app.runtime.clock().now() - started_at);
  QL_INFO("", "[START][Timing] start_recording command took={}ms (kind={}, origin={})", took.count(),
          kind_label, origin_label);
  co_return created->id;
}

}  // namespace ql::recording_flows
