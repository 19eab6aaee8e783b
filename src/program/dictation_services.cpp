/*
 * Takes dictation's base record and adds the desktop input and two parts looked up in the
 * registry.
 */
#include "program/dictation_services.hpp"

#include "app/background_tasks.hpp"
#include "audio/warm_mic.hpp"

namespace ql::program {

dictation::DictationServices dictation_services(platform::AppHandle& app, window::WindowServices window,
                                                std::shared_ptr<const llm::LlmServices> llm,
                                                platform::DesktopInput desktop) {
  auto dictation = dictation::make_dictation_services(app, std::move(window), std::move(llm));
  dictation.desktop = std::move(desktop);
  // The registry is asked once, here: a microphone or task list put there later does not reach
  // this record.
  dictation.warm_mic = app.state.try_get<audio::WarmMic>();
  dictation.background_tasks = app.state.try_get<app::BackgroundTasks>();
  return dictation;
}

}  // namespace ql::program
