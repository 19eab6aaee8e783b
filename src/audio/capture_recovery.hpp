#pragma once
// Keeps one recording's audio capture alive: runs capture runs one after
// another on the recording's capture thread and, when a run breaks,
// rebuilds it after a growing delay (500 ms, 1 s, 2 s, 4 s, 4 s ...) within
// a 20 s recovery window of at most 7 rebuilds. A failure before the start
// reported readiness fails the start at once; later ones are absorbed.
//
// The recording's system-audio capture (system_audio_capture.hpp) lives
// here, across the runs: a run that breaks rebuilds only the microphone.
//
// Also the capture thread's body, which turns a failure into the start's
// error or, after the start, into the failed-capture finaliser.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_session.hpp"

namespace ql::audio {

inline constexpr Duration kCaptureRecoveryWindow = std::chrono::seconds(20);
inline constexpr std::uint32_t kCaptureMaxRebuilds = 7;
inline constexpr Duration kCaptureRebuildBaseDelay = std::chrono::milliseconds(500);
inline constexpr Duration kCaptureWaitSlice = std::chrono::milliseconds(100);
inline constexpr std::string_view kCaptureBudgetSpent = "Audio capture could not recover within its retry budget";

// Delay before rebuild `n` (from 0): 500 ms << min(n, 3).
Duration capture_rebuild_delay(std::uint32_t n);

struct CaptureRecoveryInputs {
  // The runtime's clock, the bus and the settings the microphone selection
  // is read from.
  std::optional<RecorderApp> app;
  std::shared_ptr<AudioDevices> devices;
  Sender<CaptureAudioMessage> mic_sender;
  Sender<CaptureAudioMessage> speaker_sender;
  SharedBool run;   // the recording's is-recording flag
  SharedBool stop;  // the recording's shutting-down flag
  std::optional<std::string> mic_fallback;
  std::optional<std::string> speaker_selection;
  bool capture_system_audio = true;
  std::shared_ptr<CaptureReadinessSlot> readiness;
  ThreadSleep sleep;
  MicReinitRequest* mic_reinit = &mic_reinit_request();
  // One capture attempt; run_capture_session unless a test stands in.
  std::function<CaptureRunOutcome(CaptureSessionParams)> run_session = run_capture_session;
};

// Blocks for the whole recording. Nothing on an orderly end; the error
// text when capture could not be kept alive.
Result<void> rebuild_capture_in_session(CaptureRecoveryInputs inputs);

// The capture thread body: runs the recovery loop; on an error logs
// "Audio capture thread error: {}", reports it to a start that still waits
// and otherwise (the recording had started, no teardown, the
// capture-active flag still set: it is cleared) calls `on_failed_capture`
// with the error text once. The program passes the recording's run flag as
// the capture-active flag; it is cleared before the channels into the
// mixer close.
void run_capture_thread(CaptureRecoveryInputs inputs, SharedBool capture_active,
                        std::function<void(std::string)> on_failed_capture);

}  // namespace ql::audio
