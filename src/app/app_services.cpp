#include "app/app_services.hpp"

#include "app/background_tasks.hpp"
#include "app/startup_health.hpp"

namespace ql::app {

AppServices make_app_services(Runtime& runtime, platform::Shell& shell, EventBus& events, SettingsStores& settings) {
  return AppServices{runtime,
                     shell,
                     events,
                     settings,
                     nullptr,
                     std::make_shared<BackgroundTasks>(),
                     std::make_shared<ServiceSlot<StartupHealth>>(),
                     std::make_shared<ServiceSlot<SharedAppState>>()};
}

}  // namespace ql::app
