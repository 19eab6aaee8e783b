#pragma once
// What travels on a live transcription WebSocket between the stream client
// and a speech-recognition server: the client's start, audio and
// end-of-stream messages (compact JSON, keys in byte order), and the
// client's handling of each transcript message the server sends back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "transcription/live_transcription_outcome.hpp"

namespace ql::transcription {

inline constexpr std::uint32_t kLiveStreamRateHz = 16000;
// The source of the server's status messages, which are never stored.
inline constexpr const char* kAsrSystemSource = "system";

// {"format":"json-f32","rate_hz":16000,"session_id":…,"sources":["mic","speaker"],"type":"start"}
std::string build_asr_start_message(const std::optional<std::string>& session_id);
// {"op":"eos","session_id":…,"type":"control"}
std::string build_asr_eos_message(const std::optional<std::string>& session_id);

// The audio message of one block. "seq" is `seq`; "t0_s" is
// samples_before / 16000 and "t1_s" (samples_before + size) / 16000, both
// computed in 32-bit float; each sample is written as its float value
// widened to double in shortest round-trip form (a non-finite sample as
// null).
std::string build_asr_audio_message(std::span<const float> samples, std::string_view source, std::uint64_t seq,
                                    std::uint64_t samples_before, const std::optional<std::string>& session_id);

// Speaker number of a transcript's source: 2 for exactly "speaker", else 1.
int asr_speaker_id(std::string_view source);

// Handles one text frame from the server. Text that is not JSON is dropped
// silently. An object gets "speakerId" and "speakerLabel" ("Speaker {n}")
// set (replacing any such members); any JSON value is then emitted as
// "transcript". A final message ("is_final" is anything but false) with a
// string "text" is awaited into append_final_transcript_line when both a
// recording id and a database are given, so lines are stored in arrival
// order. With `outcome`, a line is stored only while the recording's live
// transcript is open (LiveTranscriptionOutcome::begin_line_write). A message
// whose "source" is "system" (the server's greeting) is status: emitted,
// never stored.
Task<void> handle_asr_transcript_message(EventBus& events, std::string text,
                                         std::optional<std::string> recording_id, std::filesystem::path folder,
                                         std::optional<db::Database> database, SharedLiveOutcome outcome = nullptr);

}  // namespace ql::transcription
