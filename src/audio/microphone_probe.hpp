#pragma once
// The microphone readiness probe: can the program record from the default
// microphone right now? It opens the default input with its own default
// configuration, runs it for 150 ms on the runtime's clock and watches for
// stream errors. The stream is always closed before it returns.

#include <chrono>
#include <memory>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "platform/audio_host.hpp"

namespace ql::audio {

inline constexpr std::chrono::milliseconds kMicrophoneProbeDuration{150};

// Blocks the calling thread for about 150 ms of the runtime's clock when a
// stream starts; never call it on a runtime worker. The error is the
// user-facing text naming the action that failed, the device and details.
Result<void> probe_default_microphone(Runtime& runtime, platform::AudioHost& host);

// The probe's failure text. `device` empty: no device name part.
std::string microphone_probe_message(std::string_view action, std::string_view device, std::string_view details);

// Blocks the calling thread until `d` has passed on the runtime's clock.
void sleep_blocking_on_clock(Runtime& runtime, Duration d);

}  // namespace ql::audio
