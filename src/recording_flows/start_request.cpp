#include "recording_flows/start_request.hpp"

#include "core/text.hpp"

namespace ql::recording_flows {

StartPlan plan_start(const StartRecordingRequest& r) {
  StartPlan p;
  p.kind = r.kind.value_or("recording");
  // Exactly "snippet": "Snippet" or " snippet" are ordinary recordings.
  p.is_snippet = p.kind == "snippet";
  p.capture_mode = text::unicode_lower(text::trim_white_space(r.capture_mode.value_or("audio")));
  p.is_screen = p.capture_mode == "screen";
  p.mic_muted = r.mic_muted.value_or(false);
  p.speaker_muted = r.speaker_muted.value_or(false);
  p.include_camera = r.include_camera.value_or(false);
  p.mirror_camera = r.mirror_camera.value_or(true);
  p.capture_system_audio = r.capture_system_audio.value_or(!p.is_snippet);
  p.live_transcription_enabled = p.is_screen ? r.screen_transcript_enabled.value_or(false) : !p.is_snippet;
  return p;
}

}  // namespace ql::recording_flows
