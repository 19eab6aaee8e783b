#pragma once
// The arguments of start_recording and the values derived from them once,
// at the start, that the creation of the recording and the hand-off to the
// session share.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "meeting/meeting_context.hpp"
#include "screen_recording/screen_capture_source.hpp"

namespace ql::recording_flows {

// The calendar event a recording belongs to ("meetingContext").
using meeting::MeetingContext;

// The display or window to record ("screenSource"); a start reads its id,
// kind, name and app name.
using StartScreenSource = screen_recording::ScreenCaptureSource;

// Every argument is optional; absent and null both mean "not given".
struct StartRecordingRequest {
  std::optional<std::string> mic_device_id;
  std::optional<std::string> speaker_device_id;
  std::optional<bool> mic_muted;
  std::optional<bool> speaker_muted;
  std::optional<MeetingContext> meeting_context;
  std::optional<std::string> kind;
  std::optional<bool> capture_system_audio;
  std::optional<std::string> source_app;
  std::optional<std::string> dictation_tone;
  std::optional<std::string> origin;
  std::optional<std::string> trigger_context;
  std::optional<std::string> capture_mode;
  std::optional<StartScreenSource> screen_source;
  std::optional<bool> screen_transcript_enabled;
  std::optional<bool> include_camera;
  std::optional<std::string> camera_overlay_position;
  std::optional<bool> mirror_camera;
};

// The values every step of the start uses, derived once from the request.
struct StartPlan {
  std::string kind;  // "kind" as given, else "recording"
  bool is_snippet = false;
  std::string capture_mode;  // trimmed, lower-cased; "audio" when not given
  bool is_screen = false;
  bool mic_muted = false;
  bool speaker_muted = false;
  bool include_camera = false;
  bool mirror_camera = true;
  bool capture_system_audio = true;
  bool live_transcription_enabled = true;
};

StartPlan plan_start(const StartRecordingRequest& request);

}  // namespace ql::recording_flows

