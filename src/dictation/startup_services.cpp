/*
 * Passes both start-up calls on to dictation's own functions, locking the weakly held services
 * record for the length of the call.
 */
#include "dictation/startup_services.hpp"

#include "dictation/frontmost_app.hpp"
#include "dictation/hotkey_listener.hpp"

namespace ql::dictation {

void DictationStartupNeighbours::start_hotkey_listener(platform::AppHandle&) {
  // The `dictation::` qualifier is needed: without it the name would find this member function,
  // not the free one.
  if (auto dictation = dictation_.lock()) dictation::start_hotkey_listener(*dictation);
}

void DictationStartupNeighbours::start_frontmost_app_tracker(platform::AppHandle&) {
  if (auto dictation = dictation_.lock()) dictation::start_frontmost_app_tracker(*dictation);
}

}  // namespace ql::dictation
