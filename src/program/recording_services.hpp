#pragma once
// The recording path's services records as the program wires them from its
// parts: the summaries', post-processing's and the recording flows', over
// one database slot and one application-state slot that set-up fills
// (SetupOptions), with the session finalisers, the kept failure toasts and
// the set of post-processed recordings made here. Those three are put
// under management too, before set-up, so that shut-down and the toast
// commands reach the same ones (set-up's own then stay out).

#include <memory>

#include "app/setup_app.hpp"
#include "dictation/dictation_services.hpp"
#include "llm/llm_services.hpp"
#include "platform/app_handle.hpp"
#include "post_processing/post_processing_services.hpp"
#include "recording_core/session_setup.hpp"
#include "recording_flows/recording_services.hpp"
#include "summaries/summaries_services.hpp"
#include "transcription/transcription_services.hpp"
#include "window/window_services.hpp"

namespace ql::program {

struct RecordingPathServices {
  std::shared_ptr<summaries::SummariesServices> summaries;
  std::shared_ptr<post_processing::PostProcessingServices> post_processing;
  std::shared_ptr<recording_flows::RecordingServices> recording;
};

// The three records over `app`'s parts, `window`, `llm`, `dictation`
// (which may be null) and `transcription` (the local transcription service
// and the live-transcript viewers are its), with the screen recorder and
// the warm microphone the registry holds (either may be absent); the
// recordings say in `transcriptions` when they transcribe (null: nowhere).
RecordingPathServices recording_path_services(platform::AppHandle& app, window::WindowServices window,
                                              const llm::LlmServices& llm,
                                              std::shared_ptr<const dictation::DictationServices> dictation,
                                              std::shared_ptr<transcription::TranscriptionServices> transcription,
                                              std::shared_ptr<TranscriptionActivity> transcriptions);

// The records, with their finalisers, toasts and post-processed set put
// under management.
RecordingPathServices manage_recording_path_services(platform::AppHandle& app, window::WindowServices window,
                                                     const llm::LlmServices& llm,
                                                     std::shared_ptr<const dictation::DictationServices> dictation,
                                                     std::shared_ptr<transcription::TranscriptionServices> transcription,
                                                     std::shared_ptr<TranscriptionActivity> transcriptions);

// What set-up takes of the recording path: the recording state machine's
// factory over the record and `lifecycle` (the capture run, or a stand-in),
// and the slots for the database and the application state it makes.
void add_recording_path_to_setup(app::SetupOptions& setup, const RecordingPathServices& services,
                                 recording_core::SessionLifecycleFactory lifecycle);

}  // namespace ql::program
