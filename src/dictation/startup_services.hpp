#pragma once
// What dictation brings to start-up: the start-up services that start the
// hot-key listener and the front-most tracker on the services record.

#include <memory>

#include "app/startup_neighbours.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

// The stand-in start-up services with dictation's own two. The record is
// held weakly: the registry owns it, and the listener's thread and the
// tracker's task it holds must go at shut-down with the registry. Once it
// is gone both starts do nothing.
class DictationStartupNeighbours : public app::StandInNeighbours {
 public:
  DictationStartupNeighbours(window::WindowServices window, app::AppServices app,
                             std::weak_ptr<const DictationServices> dictation)
      : app::StandInNeighbours(std::move(window), std::move(app)), dictation_(std::move(dictation)) {}
  // The handle the start-up interface passes is not used: the record has
  // what both need.
  void start_hotkey_listener(platform::AppHandle& app) override;
  void start_frontmost_app_tracker(platform::AppHandle& app) override;

 private:
  std::weak_ptr<const DictationServices> dictation_;
};

}  // namespace ql::dictation
