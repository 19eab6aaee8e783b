#pragma once
// Debug records kept with a recording row: the snippet trigger record of a
// dictation snippet's start, and the recording-end record a stop adds to
// the recording's stored debug payload.

#include "core/nlohmann.hpp"
#include <optional>
#include <string>
#include <string_view>

#include "audio/pipeline_channels.hpp"

namespace ql::recording_core {

struct SnippetTriggerInput {
  std::string recorded_at;
  std::optional<std::string> origin;
  std::optional<std::string> trigger_context;
  std::optional<std::string> source_app;
  std::optional<std::string> dictation_tone;
  bool capture_system_audio = false;
  bool mic_muted = false;
  bool speaker_muted = false;
};

// "Snippet session started from {origin}{ via context}{ while focused on app}."
std::string snippet_trigger_reason(std::string_view origin, std::optional<std::string_view> trigger_context,
                                   std::optional<std::string_view> source_app);

// The compact JSON text (keys in ascending byte order) of the snippet
// trigger record; nothing when no origin is given.
std::optional<std::string> build_snippet_trigger_debug(const SnippetTriggerInput& input);

struct RecordingEndInput {
  std::string recording_id;
  std::optional<std::string> stop_source;
  std::string recorded_at;
  bool meeting_detected = false;
  bool auto_stop_enabled = false;
  std::optional<nlohmann::json> detector_decision;
  // Blocks the recording's pipeline lost on the way to the saved file
  // (PipelineDropWatch::lost()); none or all zero: the capture was whole.
  std::optional<audio::AudioPipelineDrops> audio_lost;
};

// The recording-end record as a JSON value. When the saved audio lost blocks
// (microphone, speaker or mixed output), the record also says
// "captureComplete": false and "droppedAudioBlocks": {"mic", "speaker",
// "mixedOutput"}; a whole capture leaves both out.
nlohmann::json build_recording_end_payload(const RecordingEndInput& input);

// The stored debug payload with its "recordingEnd" record marked as missing
// audio ("captureComplete": false and "droppedAudioBlocks"), as
// build_recording_end_payload marks it. Known only once the capture has
// ended, after the record was written at the stop.
nlohmann::json mark_recording_end_audio_lost(std::optional<std::string_view> stored, const audio::AudioPipelineDrops& lost);

// The stored debug payload with "recordingEnd" set to `record`. A stored
// text that is not a JSON object is kept as a string under
// "legacyDebugPayload" unless it is blank.
nlohmann::json merge_recording_end_into_debug_payload(std::optional<std::string_view> stored,
                                                      const nlohmann::json& record);

}  // namespace ql::recording_core
