#pragma once
// What the recording session's core works with: the recorder's view of the
// application (runtime, events, settings), the finalisers still busy with a
// stopped session's audio (which the program's exit waits for), and the
// failure toasts kept for a window that starts listening later. Built once
// by the program's wiring (src/program/), which also puts the finalisers
// and the toasts under management for shut-down and the toast commands;
// the recording flows' record holds it. The transcriptions in progress are
// the program's one count, which its local-model gate reads too.
//
// Every member is a reference to a program-lifetime part or a shared
// pointer: a copy refers to the same services, so a session that outlives
// its caller keeps a copy.

#include <memory>

#include "core/transcription_activity.hpp"
#include "recording_core/failure_toasts.hpp"
#include "recording_core/recording_app.hpp"
#include "recording_core/session_finalizers.hpp"

namespace ql::recording_core {

struct RecordingCoreServices {
  RecorderApp app;
  // Never null.
  std::shared_ptr<SessionFinalizers> finalizers;
  // Null: a failure toast is only emitted, not kept for a later window.
  std::shared_ptr<PendingFailureToasts> failure_toasts;
  // Where a recording says that it transcribes on this machine (its live
  // transcription on the local engine, its stop up to the end of the pass
  // over its saved audio); null: nobody is told.
  std::shared_ptr<TranscriptionActivity> transcriptions = nullptr;

  Clock& clock() const { return app.clock(); }
};

// A record over `app` and `transcriptions` with new finalisers and new kept
// toasts.
inline RecordingCoreServices make_recording_core_services(RecorderApp app,
                                                          std::shared_ptr<TranscriptionActivity> transcriptions) {
  return RecordingCoreServices{app, std::make_shared<SessionFinalizers>(), std::make_shared<PendingFailureToasts>(),
                               std::move(transcriptions)};
}

}  // namespace ql::recording_core
