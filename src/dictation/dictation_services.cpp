/*
 * Assembles the record that the dictation code shares. The runtime, events and settings come from
 * the handle, the stateful parts are created fresh here, and the optional services start out null
 * for the caller to fill in. Copies of the record share these parts through their pointers.
 */
#include "dictation/dictation_services.hpp"

#include "dictation/arming_hold.hpp"
#include "dictation/dictation_stream.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation/hotkey_listener.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "dictation/speech_model_preload.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::dictation {

DictationServices make_dictation_services(platform::AppHandle handle, window::WindowServices window,
                                          std::shared_ptr<const llm::LlmServices> llm) {
  // Must come before the record is built: the loader needs llm, which is moved into the record
  // below. The second function is how the preload stops a warm-up.
  auto speech_preload = std::make_shared<SpeechModelPreload>(
      speech_model_preload_load(llm), [] { transcription::whisper_model_cache()->stop_warm_up(); });
  return DictationServices{
      .runtime = handle.runtime,
      .events = handle.events,
      .settings = handle.settings,
      .window = std::move(window),
      .llm = std::move(llm),
      .desktop = {},
      .warm_mic = nullptr,
      .background_tasks = nullptr,
      .streams = std::make_shared<DictationStreamSlots>(),
      .frontmost = std::make_shared<FrontmostAppTracker>(),
      .hotkey_listener = std::make_shared<HotkeyListener>(),
      .cleaner_prewarm = std::make_shared<SnippetCleanerPrewarmFlag>(),
      .arming_hold = std::make_shared<ArmingRunnerHold>(),
      .speech_preload = std::move(speech_preload),
      .clip_engines = nullptr,
      .accounts = nullptr,
      .converter = nullptr,
      .handle = handle,
  };
}

}  // namespace ql::dictation
