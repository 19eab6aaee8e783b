#define QL_LOG_TARGET "quillory_recorder_lib::window::screen_observer"
#include "window/screen_observer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::window {
namespace {

// A number as the configuration's debug form writes it: always with a
// fractional part ("1920.0", "0.5"), "NaN", "inf", "-inf".
std::string display_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string display_config_text(const DisplayConfig& c) {
  return fmt::format(
      "DisplayConfig {{ screen_count: {}, builtin_screen_width: {}, builtin_screen_x: {}, builtin_screen_y: {}, "
      "has_notch: {} }}",
      c.screen_count, display_number_text(c.builtin_screen_width), display_number_text(c.builtin_screen_x),
      display_number_text(c.builtin_screen_y), c.has_notch);
}

DisplayConfig current_display_config() { return DisplayConfig{1, 1920.0, 0.0, 0.0, false}; }

ScreenObserver::ScreenObserver()
    : running_(std::make_shared<std::atomic<bool>>(true)), last_config_(std::make_shared<LastDisplayConfig>()) {}

ScreenObserver::~ScreenObserver() {
  running_->store(false);
  QL_INFO("[ScreenObserver]", "Shutting down");
}

std::shared_ptr<ScreenObserver> init_screen_observer(const WindowServices& window) {
  auto observer = std::make_shared<ScreenObserver>();
  spawn_detached(window.runtime.executor(),
                 poll_display_configuration(window, observer->running(), observer->last_config()),
                 "poll_display_configuration");
  return observer;
}

Task<void> poll_display_configuration(WindowServices window, std::shared_ptr<std::atomic<bool>> running,
                                      std::shared_ptr<LastDisplayConfig> last_config) {
  QL_INFO("[ScreenObserver]", "Started display configuration polling");
  // An observer dropped before its poll first ran announces nothing.
  if (running->load()) co_await check_display_configuration(window.events, *last_config);
  Interval interval(window.clock(), kDisplayPollPeriod);
  while (running->load()) {
    co_await interval.tick();
    co_await check_display_configuration(window.events, *last_config);
  }
  QL_INFO("[ScreenObserver]", "Stopped display configuration polling");
}

Task<void> check_display_configuration(EventBus& events, LastDisplayConfig& last_config) {
  const DisplayConfig current = current_display_config();
  auto last = co_await last_config.lock();
  if (*last && **last == current) co_return;
  QL_INFO("[ScreenObserver]", "Display configuration changed: {}", display_config_text(current));
  *last = current;
  if (auto sent = events.emit("display-configuration-changed", nullptr); !sent)
    QL_ERROR("[ScreenObserver]", "Failed to emit display change event: {}", sent.error().message);
}

}  // namespace ql::window
