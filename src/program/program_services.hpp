#pragma once
// The services records of the window layer, meeting detection,
// transcription and the speech models as the program wires them from its
// parts. Built once, after the registry holds the shell's facilities they
// take (the tray, the desktop's windows, the audio devices, the local
// transcription service) and before the command surface opens, and put under management for the
// command bodies; the start-up neighbours get them too.

#include <memory>

#include "meeting/meeting_services.hpp"
#include "models/model_services.hpp"
#include "platform/app_handle.hpp"
#include "transcription/transcription_services.hpp"
#include "window/window_services.hpp"

namespace ql::program {

struct ProgramServices {
  std::shared_ptr<window::WindowServices> window;
  std::shared_ptr<meeting::MeetingServices> meeting;
  std::shared_ptr<transcription::TranscriptionServices> transcription;
  std::shared_ptr<models::ModelServices> models;
};

// The window layer's record over `app`'s parts, with the program's one
// dashboard navigation slot.
window::WindowServices window_services(platform::AppHandle& app);

// Meeting detection's record over `app`'s parts and `window`, with the
// tray facility and the desktop's windows the registry holds (each absent
// when it holds none). The tray's parts and the SDK bridge are filled in
// later, by the set-up step's tray and bridge (ProgramNeighbours).
meeting::MeetingServices meeting_services(platform::AppHandle& app, window::WindowServices window);

// Every record, built and put under management.
ProgramServices manage_program_services(platform::AppHandle& app);

}  // namespace ql::program
