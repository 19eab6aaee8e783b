#pragma once
// What the recording flows work with: the recording core's services
// (runtime, events, settings, the finalisers, the kept failure toasts), the
// window layer's record (the shell, whose take-notes prompt a screen
// recording hides), the library's database and the application state
// (both made by set-up, after this record), the local transcription server
// and the live-transcript viewers, the neighbouring subsystems' services
// the commands call, post-processing, dictation, and the calls into the
// subsystems whose entry points still take the application handle. Built
// once by the program's wiring (src/program/), which puts it under
// management for the recording commands and builds the recording state
// machine with it.
//
//   Task<Result<void>> stop_recording(Call& call) {
//     auto recording = services<recording_flows::RecordingServices>(call);
//     co_return co_await recording_flows::stop_recording(*recording, state, db, request);
//   }
//
// Every member is a reference to a program-lifetime part, a shared pointer
// or a function over such parts: a copy refers to the same services, so a
// task that outlives its caller (the automatic stops, the session hooks)
// takes the record by value.

#include <memory>

#include "app/app_state.hpp"
#include "core/service_slot.hpp"
#include "db/database.hpp"
#include "dictation/dictation_services.hpp"
#include "post_processing/post_processing_services.hpp"
#include "recording_core/recording_core_services.hpp"
#include "recording_flows/neighbour_calls.hpp"
#include "recording_flows/recording_neighbours.hpp"
#include "window/window_services.hpp"

namespace ql::transcription {
class LocalTranscriptionService;
class LiveTranscriptViewerRegistry;
}  // namespace ql::transcription

namespace ql::recording_flows {

struct RecordingServices {
  recording_core::RecordingCoreServices core;
  window::WindowServices window;
  // Never null; empty until set-up opens the library (and in safe mode),
  // and again once shut-down closes it: the session's library reads then
  // fail as without a database.
  std::shared_ptr<WeakServiceSlot<db::Database>> database;
  // Never null; empty until set-up builds the application state, which
  // holds the state machine whose hooks hold this record (hence weakly).
  std::shared_ptr<WeakServiceSlot<app::SharedAppState>> app_state;
  // Never null.
  std::shared_ptr<transcription::LocalTranscriptionService> local_transcription;
  // Never null.
  std::shared_ptr<transcription::LiveTranscriptViewerRegistry> live_viewers;
  // Never null: the program's stand-in (StandInRecordingNeighbours), or a
  // test's.
  std::shared_ptr<RecordingNeighbours> neighbours;
  // Never null.
  std::shared_ptr<const post_processing::PostProcessingServices> post_processing;
  // Dictation's record, for a snippet's whole-clip pass. Null: the pass is
  // not run (an error is logged).
  std::shared_ptr<const dictation::DictationServices> dictation;
  NeighbourCalls calls;

  const RecorderApp& recorder() const { return core.app; }
  Clock& clock() const { return core.clock(); }
};

}  // namespace ql::recording_flows
