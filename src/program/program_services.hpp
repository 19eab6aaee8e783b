#pragma once
// The services records of the window layer, of meeting detection, of
// transcription and the speech models, of start-up, of the cloud
// (cloud_services.hpp), of the language models, of dictation and of the
// recording path as the program wires them from its parts. Built once,
// after the registry holds the shell's facilities they take (the tray, the
// audio devices, the local transcription service, the warm microphone, the
// background tasks) and the
// sign-in's parts, and before the command surface opens, and put under
// management for the command bodies; the start-up neighbours get them too.

#include <memory>

#include "app/app_services.hpp"
#include "capture_coordination/capture_services.hpp"
#include "dazize_desktop/dazize_desktop_services.hpp"
#include "dictation/dictation_services.hpp"
#include "llm/llm_services.hpp"
#include "meeting/meeting_services.hpp"
#include "models/model_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "program/capture_stream_services.hpp"
#include "program/cloud_services.hpp"
#include "program/recording_services.hpp"
#include "transcription/transcription_services.hpp"
#include "window/window_services.hpp"

namespace ql::program {

struct ProgramServices {
  std::shared_ptr<window::WindowServices> window;
  std::shared_ptr<meeting::MeetingServices> meeting;
  std::shared_ptr<transcription::TranscriptionServices> transcription;
  std::shared_ptr<models::ModelServices> models;
  std::shared_ptr<app::AppServices> app;
  std::shared_ptr<cloud::CloudServices> cloud;
  std::shared_ptr<providers::ProviderServices> providers;
  std::shared_ptr<auth::SignInServices> sign_in;
  std::shared_ptr<llm::LlmServices> llm;
  std::shared_ptr<dictation::DictationServices> dictation;
  std::shared_ptr<feedback::FeedbackServices> feedback;
  std::shared_ptr<dazize_desktop::DazizeDesktopServices> dazize_desktop;
  std::shared_ptr<capture_coordination::CaptureStreamServices> capture_streams;
  std::shared_ptr<capture_coordination::CaptureServices> capture;
  RecordingPathServices recording_path;
};

// The capture coordination's record over `cloud`, with the claim token
// store the registry holds (run.cpp's, over the credential store; none: a
// memory-only one), put under management together with the inline capture
// commands' CaptureCoordination over it (program/capture_services.cpp).
std::shared_ptr<capture_coordination::CaptureServices> manage_capture_services(
    platform::AppHandle& app, std::shared_ptr<cloud::CloudServices> cloud);

// The window layer's record over `app`'s parts, with the program's one
// dashboard navigation slot.
window::WindowServices window_services(platform::AppHandle& app);

// Meeting detection's record over `app`'s parts and `window`, with the
// tray facility the registry holds (absent when it holds none) and the
// desktop's windows (null: none). The tray's parts and the SDK bridge are
// filled in later, by the set-up step's tray and bridge (ProgramNeighbours).
meeting::MeetingServices meeting_services(platform::AppHandle& app, window::WindowServices window,
                                          std::shared_ptr<platform::DesktopWindows> desktop_windows);

// Start-up's record over `app`'s parts, with the launch-at-login facility
// the registry holds (absent when it holds none). Its slots are filled by
// the set-up step (app_services.cpp).
app::AppServices app_services(platform::AppHandle& app);

// Every record, built and put under management (the recording path's over
// the language-model and dictation records; program/recording_services.hpp);
// `desktop` is the session's desktop (none: no hot-key, front window,
// typing or clipboard).
ProgramServices manage_program_services(platform::AppHandle& app, platform::DesktopInput desktop = {});

}  // namespace ql::program
