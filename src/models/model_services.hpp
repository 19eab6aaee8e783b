#pragma once
// What the speech models' downloads, the background engine upgrade and the
// transcription test session work with: the runtime, the event bus and the
// settings stores; where model downloads come from (the test bridge's
// "model_host" control, or a test, puts loopback catalogues in after the
// start); the upgrade's and the test session's own state; the audio
// devices the test session listens on; and the transcription services,
// whose local server the test session speaks to. Built once by the
// program's wiring (src/program/), which puts it under management for the
// model commands and hands it to the start-up neighbours (the engine
// upgrade).
//
// Every member is a reference to a program-lifetime part or a shared
// pointer, so a copy is cheap and refers to the same services; a task that
// outlives its caller takes the record by value.

#include <memory>

#include "app/offline_mode.hpp"

#include "core/event_bus.hpp"
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "core/service_slot.hpp"
#include "core/settings_store.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::audio {
class AudioDevices;
}  // namespace ql::audio

namespace ql::models {

struct EngineUpgradeState;  // engine_upgrade.cpp
struct ModelSources;        // model_sources.hpp
struct TestSessionSlot;     // test_session.cpp

struct ModelServices {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;

  // Never null; empty: the built-in catalogues and HTTP limits.
  std::shared_ptr<ServiceSlot<const ModelSources>> sources;
  // Never null: the background upgrade's download flag and record lock.
  std::shared_ptr<EngineUpgradeState> engine_upgrade;
  // Never null: the running test session and its capture threads (which
  // end, joined, when the last copy of it goes).
  std::shared_ptr<TestSessionSlot> test_session;
  // Null: no microphone for the test session.
  std::shared_ptr<audio::AudioDevices> audio_devices;
  // Never null.
  std::shared_ptr<const transcription::TranscriptionServices> transcription;
  // Never null: while it is on, no download starts that the user did not
  // ask for.
  std::shared_ptr<app::OfflineMode> offline = std::make_shared<app::OfflineMode>();

  Clock& clock() const { return runtime.clock(); }
  RecorderApp recorder() const { return {runtime, events, settings}; }
};

// A record over the program's parts and `transcription`, with empty model
// sources, new upgrade and test-session state and no audio devices; the
// wiring (or a test) then sets what it has.
ModelServices make_model_services(Runtime& runtime, EventBus& events, SettingsStores& settings,
                                  std::shared_ptr<const transcription::TranscriptionServices> transcription);

}  // namespace ql::models
