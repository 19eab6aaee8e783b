#pragma once
// Dictation's services record over a test's parts, as the program's wiring
// builds it (src/program/dictation_services.cpp): with the language-model
// record the test's registry holds (support/llm_services.hpp, put there
// first when there is none, so the test's language-model fakes are in it),
// the desktop the test gives (none by default) and the warm microphone, the
// background tasks and the transcription record its registry holds. A test
// then sets the fakes it uses on the record (the clip engines, the stream
// providers' accounts, the converter).

#include <memory>

#include "app/background_tasks.hpp"
#include "audio/warm_mic.hpp"
#include "dictation/dictation_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "support/llm_services.hpp"
#include "support/window_services.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::test {

inline dictation::DictationServices dictation_services(platform::AppHandle& app, window::WindowServices window,
                                                       platform::DesktopInput desktop = {}) {
  auto dictation = dictation::make_dictation_services(app, std::move(window), managed_llm_services(app));
  dictation.desktop = std::move(desktop);
  dictation.warm_mic = app.state.try_get<audio::WarmMic>();
  dictation.background_tasks = app.state.try_get<app::BackgroundTasks>();
  dictation.transcription = app.state.try_get<transcription::TranscriptionServices>();
  return dictation;
}
inline dictation::DictationServices dictation_services(platform::AppHandle& app, platform::DesktopInput desktop = {}) {
  return dictation_services(app, window_services(app), std::move(desktop));
}

}  // namespace ql::test
