#pragma once
// The transcription test session: the microphone streamed to the local
// transcription server exactly as a live client streams it, each transcript
// line that comes back forwarded to the front end ("test-transcript-chunk").
// At most one session runs per application.
//
// Three parties share a session: the start command, a capture thread that
// owns the input stream, and the session task that speaks WebSocket to the
// server. One stop flag (set once, never reset) ends all three.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "app/app_state.hpp"
#include "core/runtime.hpp"
#include "models/model_services.hpp"
#include "platform/audio_host.hpp"

namespace ql::models {

inline constexpr std::uint32_t kTestSessionRate = 16'000;
inline constexpr std::size_t kTestSessionBlockSamples = 8'000;
inline constexpr std::size_t kTestSessionChannelBlocks = 64;
inline constexpr std::chrono::seconds kTestMicStartLimit{5};
inline constexpr std::chrono::milliseconds kTestSessionTick{100};
inline constexpr std::chrono::milliseconds kTestSessionStateLock{500};
inline constexpr std::chrono::seconds kTestSessionServerLock{2};

using TestStopFlag = std::stop_source;
using AudioBlock = std::vector<float>;

// The start message, compact with sorted members.
std::string test_session_start_message();
// One audio message of 8,000 samples: `seq` and the seconds it covers
// (computed in 32-bit floating point), each sample widened to 64 bits;
// non-finite samples as null.
std::string test_session_audio_message(std::span<const float> samples, std::uint64_t seq, std::uint64_t sent);
// One callback's interleaved samples as 16 kHz mono floats: signed 16-bit
// as value / 32767, unsigned 16-bit as (value − 32767.5) / 32767.5, frames
// averaged over their channels, then resampled linearly. Empty for another
// format.
AudioBlock test_capture_block(const platform::SampleBuffer& buffer, std::uint32_t rate, std::uint16_t channels);

// An empty session slot, for the services record.
std::shared_ptr<TestSessionSlot> new_test_session_slot();

// The running session's stop flag, if any.
std::optional<TestStopFlag> current_test_session(const ModelServices& services);
// Sets the running session's flag (logs "[TestSession] stop requested");
// nothing when none runs. The session empties its slot when it has ended.
void stop_test_session(const ModelServices& services);

// start_transcription_test: null once the microphone runs and the session
// task is started, or when a session already exists; the texts of a failed
// start ("session-active: ...", "no-engine: ...", "mic-permission: ..."). A
// recording of `app_state` (when given) refuses the start; without one the
// start fails as "no-engine: transcription state is busy".
Task<Result<void>> start_transcription_test(const ModelServices& services,
                                            std::shared_ptr<app::SharedAppState> app_state);

}  // namespace ql::models
