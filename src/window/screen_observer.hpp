#pragma once
// The display observer: a poll every 2 seconds that compares the display
// configuration with the last one seen and, when it changed, emits
// "display-configuration-changed" (payload null) so that the notch bar
// asks for its geometry again. The configuration here is a fixed record
// (one screen 1920 wide at the origin, no notch): the first check reports
// it and no later one finds a change.
//
// The set-up step puts the observer under management on a normal start;
// the poll runs until the observer is dropped (at shut-down), which clears
// its running flag: the poll then ends at its next turn, at most one
// period later. The poll keeps nothing of the observer but its two parts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async_mutex.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "window/window_services.hpp"

namespace ql::window {

inline constexpr std::chrono::seconds kDisplayPollPeriod{2};

struct DisplayConfig {
  std::uint64_t screen_count = 0;
  double builtin_screen_width = 0;
  double builtin_screen_x = 0;
  double builtin_screen_y = 0;
  bool has_notch = false;
  // Every field equal; the numbers compared exactly (NaN equals nothing).
  bool operator==(const DisplayConfig&) const = default;
};

// "DisplayConfig { screen_count: 1, builtin_screen_width: 1920.0,
// builtin_screen_x: 0.0, builtin_screen_y: 0.0, has_notch: false }".
std::string display_config_text(const DisplayConfig& config);
// The configuration in force: {1, 1920.0, 0.0, 0.0, false}.
DisplayConfig current_display_config();

using LastDisplayConfig = AsyncMutexed<std::optional<DisplayConfig>>;

// The managed observer. Its two parts are shared with the poll task, which
// keeps them until it ends. Dropping it clears `running` and logs
// "[ScreenObserver] Shutting down".
class ScreenObserver {
 public:
  ScreenObserver();
  ~ScreenObserver();
  ScreenObserver(const ScreenObserver&) = delete;
  ScreenObserver& operator=(const ScreenObserver&) = delete;

  const std::shared_ptr<std::atomic<bool>>& running() const { return running_; }
  const std::shared_ptr<LastDisplayConfig>& last_config() const { return last_config_; }

 private:
  std::shared_ptr<std::atomic<bool>> running_;
  std::shared_ptr<LastDisplayConfig> last_config_;
};

// Creates the observer and starts its poll on the runtime; the caller puts
// it under management (a second one is dropped, which stops its poll).
std::shared_ptr<ScreenObserver> init_screen_observer(const WindowServices& window);

// The poll: logs its start, checks, then checks again at every tick of a
// 2-second interval whose first tick is immediate, for as long as
// `running` holds when it is about to wait; logs its end.
Task<void> poll_display_configuration(WindowServices window, std::shared_ptr<std::atomic<bool>> running,
                                      std::shared_ptr<LastDisplayConfig> last_config);
// One comparison: a configuration other than the last one seen (or the
// first) is logged, kept and announced; a failed emission is logged.
Task<void> check_display_configuration(EventBus& events, LastDisplayConfig& last_config);

}  // namespace ql::window
