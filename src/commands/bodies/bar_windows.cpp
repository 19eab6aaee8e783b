#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/bodies/bar_windows.hpp"

#include <climits>
#include <cmath>
#include <cstdint>

#include "app/bar_geometry.hpp"
#include "app/dictation_window.hpp"
#include "app/settings_navigation.hpp"
#include "app/settings_values.hpp"
#include "core/logger.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kBarSettingsFile = "settings.json";
constexpr const char* kBarMainWindow = "main";
constexpr double kBarPaintMargin = 24;

// Logical pixels as the shell takes them: rounded, never negative, never
// past what an int holds.
int bar_pixels(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(std::lround(value));
}
int bar_pixels(std::uint32_t value) {
  return value > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

Result<void> bar_resize(platform::Shell& shell, const std::string& label, int width, int height,
                        std::string_view failure) {
  auto resized = shell.set_size(label, {width, height});
  if (!resized) return fail(fmt::format(fmt::runtime(failure), resized.error().message));
  return {};
}

Result<void> require_main_window(platform::Shell& shell) {
  if (!shell.has_window(kBarMainWindow)) return fail("Main window not found");
  return {};
}

// The notch layout places the bar against its monitor's top edge; the shell
// does not describe monitors yet.
Result<void> notch_monitor_unavailable() { return fail("No monitor found"); }

Result<void> leave_notch_layout(platform::Shell& shell) {
  QL_TRY(require_main_window(shell));
  auto& geometry = app::bar_geometry();
  app::BarSize size{kFloatingBarWidth, kFloatingBarHeight};
  if (auto window = geometry.floating_bar_window.get()) {
    size = *window;
  } else if (auto paint = geometry.floating_bar_paint.get()) {
    size = {paint->width + kBarPaintMargin, paint->height + kBarPaintMargin};
  }
  QL_TRY(bar_resize(shell, kBarMainWindow, bar_pixels(size.width), bar_pixels(size.height),
                    "Failed to resize window: {}"));
  QL_INFO("[Notch]", "Disabled notch mode, restored to floating bar");
  return {};
}

}  // namespace

Result<void> set_window_height(Call& call) {
  // Keeping the bar inside its monitor needs the monitor's bounds, which
  // the shell does not give yet: the bar is resized in place.
  return bar_resize(call.app().shell, call.window_label(), kFloatingBarWidth,
                    bar_pixels(call.get<std::uint32_t>("height")), "Failed to resize window: {}");
}

Result<void> set_window_width(Call& call) {
  return bar_resize(call.app().shell, call.window_label(), bar_pixels(call.get<std::uint32_t>("width")),
                    kFloatingBarHeight, "Failed to resize window: {}");
}

Result<void> set_notch_focusable(Call& call) {
  auto& shell = call.app().shell;
  QL_TRY(require_main_window(shell));
  if (call.get<bool>("focusable")) (void)shell.set_focus(kBarMainWindow);
  return {};
}

void set_dictation_paint(Call& call) {
  app::DictationPaint paint{call.get<double>("left"), call.get<double>("top"), call.get<double>("right"),
                            call.get<double>("bottom")};
  paint.non_empty = paint.left < paint.right && paint.top < paint.bottom;
  const app::DictationPaint before = app::bar_geometry().dictation_paint.get();
  app::bar_geometry().dictation_paint.set(paint);
  // The page repeats an unchanged area now and then; only a change reshapes.
  if (before.left != paint.left || before.top != paint.top || before.right != paint.right ||
      before.bottom != paint.bottom)
    call.app().shell.reshape_to_page(call.window_label());
}

void set_notch_pill(Call& call) {
  app::NotchPill pill{call.get<double>("top"), call.get<double>("height"), call.get<double>("width")};
  pill.visible = pill.width > 0 && pill.height > 0;
  QL_TRACE("[Notch]", "pill -> top {} ({}x{})", pill.top, pill.width, pill.height);
  app::bar_geometry().notch_pill.set(pill);
}

void set_notch_paint_inset(Call& call) {
  app::NotchPaintInset inset{call.get<double>("inset"), call.get<double>("extraHeight")};
  QL_TRACE("[Notch]", "paint inset -> {} (+{} tall)", inset.inset, inset.extra_height);
  app::bar_geometry().notch_paint_inset.set(inset);
}

Result<void> set_floating_bar_window(Call& call) {
  app::BarSize size{call.get<double>("width"), call.get<double>("height")};
  app::bar_geometry().floating_bar_window.set(size);
  return bar_resize(call.app().shell, call.window_label(), bar_pixels(size.width), bar_pixels(size.height),
                    "Failed to resize bar window: {}");
}

void set_floating_bar_paint(Call& call) {
  app::BarSize size{std::max(0.0, call.get<double>("width")), std::max(0.0, call.get<double>("height"))};
  app::bar_geometry().floating_bar_paint.set(size);
  call.app().shell.reshape_to_page(call.window_label());
}

Result<void> reposition_notch_window(Call& call) {
  QL_TRY(require_main_window(call.app().shell));
  return notch_monitor_unavailable();
}

Result<void> set_notch_expanded(Call& call) {
  std::string style = "floating";
  if (auto stored = app::read_settings_value(call.app(), "window_style"); stored && *stored && (*stored)->is_string())
    style = (*stored)->get<std::string>();
  if (style != "notch") {
    QL_INFO("[Notch]", "set_notch_expanded ignored: stored window style is '{}', not '{}'", style, "notch");
    return {};
  }
  QL_TRY(require_main_window(call.app().shell));
  return notch_monitor_unavailable();
}

Result<void> set_notch_mode(Call& call) {
  if (!call.get<bool>("enabled")) return leave_notch_layout(call.app().shell);
  QL_TRY(require_main_window(call.app().shell));
  return notch_monitor_unavailable();
}

Result<void> set_window_style(Call& call) {
  auto store = app::open_app_settings_file(call.app(), kBarSettingsFile);
  if (!store) return fail(fmt::format("Failed to open settings store: {}", store.error().message));
  (*store)->set("window_style", "floating");
  if (auto saved = (*store)->save(); !saved)
    return fail(fmt::format("Failed to save window style: {}", saved.error().message));
  return leave_notch_layout(call.app().shell);
}

std::string get_window_style(Call& call) {
  if (auto store = app::open_app_settings_file(call.app(), kBarSettingsFile); !store)
    QL_WARN("[WindowStyle]", "Failed to read settings store, defaulting to floating: {}", store.error().message);
  return "floating";
}

Result<nlohmann::ordered_json> get_window_debug_state(Call& call) {
  auto& shell = call.app().shell;
  nlohmann::ordered_json state;
  for (const char* label : {"main", "dictation"}) {
    if (!shell.has_window(label)) {
      state[label] = nullptr;
      continue;
    }
    const bool visible = QL_TRY(shell.is_visible(label));
    const auto position = QL_TRY(shell.position(label));
    const auto size = QL_TRY(shell.size(label));
    nlohmann::ordered_json info;
    info["visible"] = visible;
    info["x"] = position.x;
    info["y"] = position.y;
    info["width"] = std::max(0, size.width);
    info["height"] = std::max(0, size.height);
    // The shell works in logical pixels at one scale.
    info["scaleFactor"] = 1.0;
    state[label] = std::move(info);
  }
  return state;
}

nlohmann::ordered_json take_pending_settings_navigation(Call&) {
  auto pending = app::pending_settings_navigation().take();
  if (!pending) return nullptr;
  nlohmann::ordered_json target;
  target["tab"] = pending->tab ? nlohmann::ordered_json(*pending->tab) : nlohmann::ordered_json(nullptr);
  target["settingId"] =
      pending->setting_id ? nlohmann::ordered_json(*pending->setting_id) : nlohmann::ordered_json(nullptr);
  return target;
}

Result<void> open_dictation_window(Call& call) { return app::ensure_dictation_window(call.app()); }

Result<void> hide_dictation_window(Call& call) { return app::hide_dictation_window(call.app()); }

Result<bool> toggle_dictation_window(Call& call) { return app::toggle_dictation_visibility(call.app()); }

Result<void> resize_dictation_window(Call& call) {
  return app::resize_dictation_window(call.app(), call.get<double>("width"), call.get<double>("height"));
}

}  // namespace ql::commands::bodies
