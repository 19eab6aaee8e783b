#pragma once
// What dictation works with: the runtime, the event bus and the settings
// stores; the window layer (the dictation bar); the language models (the
// snippet cleaner and its prewarm); the desktop the hot-key, the front-most
// tracker and paste reach (keyboard hook, windows, typing, clipboard); the
// warm microphone; dictation's own lasting state (the stream's slots, the
// front-most tracker, the hot-key listener, the clean-up prewarm's flag,
// the speech model's load ahead of the first dictation);
// the parts a test replaces (the clip engines, the stream providers'
// accounts, the audio converter); the transcription record its streams and
// the Quillory clip engine go through; and the background tasks the listener
// and the tracker are joined with at shut-down. Built once by the program's
// wiring (src/program/), which puts it under management for the dictation
// commands and hands it to the start-up neighbours that start the listener
// and the tracker.
//
// Every member is a reference to a program-lifetime part or a shared
// pointer, so a copy is cheap and refers to the same services; a task that
// outlives its caller takes the record by value. An optional service is a
// pointer that may be null, with the behaviour its comment names.

#include <memory>

#include "core/event_bus.hpp"
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "llm/llm_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "transcription/transcription_services.hpp"
#include "window/window_services.hpp"

namespace ql::app {
class BackgroundTasks;
}  // namespace ql::app

namespace ql::audio {
class WarmMic;
}  // namespace ql::audio

namespace ql::audio_encoder {
class AudioConverter;
}  // namespace ql::audio_encoder

namespace ql::dictation {

class DictationClipEngines;        // clip_dispatch.hpp
class FrontmostAppTracker;         // frontmost_app.hpp
class HotkeyListener;              // hotkey_listener.hpp
class SpeechModelPreload;          // speech_model_preload.hpp
class StreamProviderAccounts;      // stream_failures.hpp
struct DictationStreamSlots;       // dictation_stream.hpp
struct SnippetCleanerPrewarmFlag;  // snippet_cleaner_prewarm.hpp
class ArmingRunnerHold;            // arming_hold.hpp

struct DictationServices {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;
  // The dictation bar's window.
  window::WindowServices window;
  // The language models the snippet cleaner and its prewarm run on: the
  // program's one record (never null).
  std::shared_ptr<const llm::LlmServices> llm;

  // The desktop of this session. A part that is null is not there: no hook
  // means no hot-key (logged once), no windows means no front-most tracker
  // and no paste (paste_unavailable, when set, says why), no keyboard means
  // the paste keys cannot be sent, no clipboard means the text cannot be
  // copied.
  platform::DesktopInput desktop;
  // Null: no warm microphone ("The instant microphone is not available").
  std::shared_ptr<audio::WarmMic> warm_mic;
  // Null: the listener's thread and the tracker's task are not among the
  // tasks shut-down joins (each still ends with its owner).
  std::shared_ptr<app::BackgroundTasks> background_tasks;

  // Dictation's own state. Never null.
  std::shared_ptr<DictationStreamSlots> streams;
  std::shared_ptr<FrontmostAppTracker> frontmost;
  std::shared_ptr<HotkeyListener> hotkey_listener;
  std::shared_ptr<SnippetCleanerPrewarmFlag> cleaner_prewarm;
  // The kept runner held still from a key-down's prime until its arm.
  std::shared_ptr<ArmingRunnerHold> arming_hold;
  // The load of the local speech model ahead of the first dictation. Null:
  // none ahead (the model loads from key-down, as the dictation begins).
  std::shared_ptr<SpeechModelPreload> speech_preload;

  // Null: each clip engine runs as transcribe_audio_file runs it.
  std::shared_ptr<DictationClipEngines> clip_engines;
  // Null: the accounts as the program keeps them (StoredStreamProviderAccounts).
  std::shared_ptr<StreamProviderAccounts> accounts;
  // Null: one over FFmpeg's codecs, made for each load.
  std::shared_ptr<const audio_encoder::AudioConverter> converter;
  // The program's transcription record (Deepgram, the cloud's speech
  // service). Null: no stream can be opened (a start fails and dictation
  // takes the whole-clip path) and the Quillory clip engine fails.
  std::shared_ptr<const transcription::TranscriptionServices> transcription;

  // The whole application handle, only for the calls into the subsystems
  // that still take it (the cloud and the outside providers). Nothing in
  // dictation looks a service up through it; each use goes when its
  // subsystem takes a record of its own.
  platform::AppHandle handle;

  Clock& clock() const { return runtime.clock(); }
  RecorderApp recorder() const { return RecorderApp{runtime, events, settings}; }
};

// A record over `handle`'s parts, the window layer's record and the
// language-model record `llm` (not null), with new dictation state and
// every optional service absent (no desktop, no warm microphone, no
// background tasks); the wiring (or a test) then sets the ones it has.
DictationServices make_dictation_services(platform::AppHandle handle, window::WindowServices window,
                                          std::shared_ptr<const llm::LlmServices> llm);

}  // namespace ql::dictation
