#pragma once
// The snippet finaliser: the detached task that a dictation snippet's
// tear-down hands the snippet's tasks to. It joins the mixer, save and
// transcription tasks within short limits, makes sure the snippet's audio
// file is usable (a save that reported a failure may still have left a
// complete file), tells the front end the snippet stopped, runs the
// dictation pass or records why it cannot, logs one timing line and hands
// the snippet to post-processing. It holds no lock of the state machine.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "recording_core/recording_app.hpp"
#include "recording_core/session_finalizers.hpp"
#include "recording_core/session_setup.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::recording_core {

// The mixer and save joins of a snippet.
inline constexpr Duration kSnippetTaskJoinLimit = std::chrono::seconds(5);
// The recovery checks of a snippet's WAV file after a failed save.
inline constexpr int kSnippetWavChecks = 10;
inline constexpr Duration kSnippetWavCheckPause = std::chrono::milliseconds(250);
// A WAV file of this size or less holds no audio (44 bytes is a bare header).
inline constexpr std::uint64_t kSnippetWavMinBytes = 45;

struct SnippetFinalizerInputs {
  RecorderApp app;
  std::string snippet_id;
  std::string backend;
  // How long the tear-down's join of the capture thread took.
  std::uint64_t audio_join_ms = 0;
  // finalizer_wait_for_backend(backend).
  Duration transcription_join_limit{std::chrono::milliseconds(2500)};
  // When the tear-down began its capture-thread join.
  Instant teardown_started{};
  std::optional<JoinHandle<void>> mixer_task;
  std::optional<JoinHandle<void>> save_task;
  std::shared_ptr<std::atomic<bool>> save_failed;
  std::optional<JoinHandle<void>> transcription_task;
  // Released once the mixer and the save task are done with.
  std::shared_ptr<SessionFinalizers::AudioPending> audio_pending;
};

// One check of a snippet's WAV file: its size, or none when it cannot be
// read; and whether it begins with "RIFF" (false when it cannot be read).
struct SnippetWavProbe {
  std::optional<std::uint64_t> size;
  bool riff = false;
};
SnippetWavProbe probe_snippet_wav(const std::filesystem::path& wav);

// The recovery after a failed save: at most kSnippetWavChecks checks of
// "mixed_audio.wav" in `folder`, kSnippetWavCheckPause apart; the file is
// accepted when it holds at least kSnippetWavMinBytes, is as large as at
// the previous check (itself large enough) and begins with "RIFF". Its
// size when accepted.
Task<std::optional<std::uint64_t>> recover_snippet_wav(RecorderApp app, std::filesystem::path folder);

Task<void> finalize_snippet(SnippetFinalizerInputs inputs, std::shared_ptr<const SessionHooks> hooks);

}  // namespace ql::recording_core
