#pragma once
// The services records of the window layer, of meeting detection and of the
// language models as the program wires them from its parts. Built once, after the registry holds
// the shell's facilities they take (the tray, the desktop's windows) and
// before the command surface opens, and put under management for the
// command bodies; the start-up neighbours get them too.

#include <memory>

#include "llm/llm_services.hpp"
#include "meeting/meeting_services.hpp"
#include "platform/app_handle.hpp"
#include "window/window_services.hpp"

namespace ql::program {

struct ProgramServices {
  std::shared_ptr<window::WindowServices> window;
  std::shared_ptr<meeting::MeetingServices> meeting;
  std::shared_ptr<llm::LlmServices> llm;
};

// The window layer's record over `app`'s parts, with the program's one
// dashboard navigation slot.
window::WindowServices window_services(platform::AppHandle& app);

// Meeting detection's record over `app`'s parts and `window`, with the
// tray facility and the desktop's windows the registry holds (each absent
// when it holds none). The tray's parts and the SDK bridge are filled in
// later, by the set-up step's tray and bridge (ProgramNeighbours).
meeting::MeetingServices meeting_services(platform::AppHandle& app, window::WindowServices window);

// The records, built and put under management (with the recordings' text
// steps over the language-model record; program/llm_services.hpp).
ProgramServices manage_program_services(platform::AppHandle& app);

}  // namespace ql::program
