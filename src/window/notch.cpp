// Places the main window as a notch bar, records the painted areas reported to it, and answers
// whether the pointer is over painted content. Window operations go through the shell and return
// at the first error that matters. The setters write to the shared bar_slots(), from which the
// floating bar's hit test reads its painted size. A hit test turns a shell reading into a
// WindowPointer with a usable scale and then compares in logical pixels. As builtin_notch_info
// gives an empty record, set_notch_mode ends in restore_floating_bar.
#define QL_LOG_TARGET "quillory_recorder_lib::window"
#include "window/notch.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "window/bar_slots.hpp"
#include "window/labels.hpp"
#include "window/main_bar.hpp"

namespace ql::window {
namespace {

// Lower bound of the stored inset: -35 becomes -20, while -5 stays -5.
constexpr double kNotchMinInset = -20;

// max(a, b) where a NaN operand yields the other.
double notch_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

Result<void> notch_require_main(platform::Shell& shell) {
  if (!shell.has_window(kMainWindow)) return fail("Main window not found");
  return {};
}

}  // namespace

NotchInfo builtin_notch_info() { return {}; }

Result<void> set_notch_mode(platform::Shell& shell, bool enabled) {
  const NotchInfo notch = builtin_notch_info();
  // A bar hung from a notch that is not there would sit half off the
  // screen's left edge: without a notch the bar stays floating.
  if (!enabled || !notch.has_notch) return restore_floating_bar(shell);
  // Checked only on the notch path; the fallback above returns whatever restore_floating_bar
  // reports.
  QL_TRY(notch_require_main(shell));
  if (auto r = shell.set_size(kMainWindow, platform::LogicalSize{kNotchWidth, kNotchCollapsedHeight}); !r)
    return fail(fmt::format("Failed to resize window: {}", r.error().message));
  // Half of the width left over goes on each side: a 1512 wide screen gives (1512 - 404) * 0.5 =
  // 554.
  const double x = (notch.screen_width - kNotchWidth) * 0.5;
  if (auto r = shell.set_position(kMainWindow, platform::LogicalPosition{x, 0}); !r)
    return fail(fmt::format("Failed to position window: {}", r.error().message));
  QL_INFO("[Notch]", "Enabled notch mode: {}x{} at ({}, {}) (notch={})", kNotchWidth, kNotchCollapsedHeight, x, 0,
          notch.notch_width);
  return {};
}

void set_notch_expanded(SettingsStores& settings, bool expanded) {
  QL_INFO("[Notch]", "set_notch_expanded called with expanded={}", expanded);
  const std::string style = get_window_style(settings);
  QL_INFO("[Notch]", "set_notch_expanded ignored: stored window style is '{}', not '{}'", style, "notch");
}

Result<void> reposition_notch_window(platform::Shell& shell) {
  QL_TRY(notch_require_main(shell));
  auto monitor = shell.primary_monitor(kMainWindow);
  // Two different failures: the query itself may fail, or it may succeed and name no monitor.
  if (!monitor) return fail(fmt::format("Failed to get monitor: {}", monitor.error().message));
  if (!*monitor) return fail("No monitor found");
  if (auto r = shell.set_size(kMainWindow, platform::LogicalSize{kNotchWidth, kNotchRepositionHeight}); !r)
    return fail(fmt::format("Failed to resize window: {}", r.error().message));
  // Centred on the monitor, both sides measured in the window's logical
  // pixels.
  const auto& m = **monitor;
  // Zero, a negative number and NaN all fail this test and count as 1, so the divisions below stay
  // defined.
  const double s = m.scale > 0 ? m.scale : 1.0;
  // The monitor's offset is scaled as well: a 3840 wide monitor at x = 1920 with scale 2 gives 960
  // + (1920 - 404) * 0.5 = 1718.
  const double x = m.position.x / s + (m.size.width / s - kNotchWidth) * 0.5;
  const double y = m.position.y / s;
  if (auto r = shell.set_position(kMainWindow, platform::LogicalPosition{x, y}); !r)
    return fail(fmt::format("Failed to position window: {}", r.error().message));
  QL_INFO("[Notch]", "Repositioned window: {}x{} at x={}", kNotchWidth, kNotchRepositionHeight, x);
  return {};
}

Result<void> set_notch_focusable(platform::Shell& shell, bool focusable) {
  QL_TRY(notch_require_main(shell));
  QL_TRY(shell.set_focusable(kMainWindow, focusable));
  // Focus is asked for only once the window has been made focusable; if that fails, the new flag
  // stays in force.
  if (focusable) (void)shell.set_focus(kMainWindow);
  return {};
}

void set_notch_pill(double top, double height, double width) {
  QL_TRACE("[Notch]", "pill -> top {} ({}x{})", top, width, height);
  // The last field is true only when both sides are positive; a NaN side compares false and clears
  // it too.
  bar_slots().notch_pill.set(NotchPill{top, height, width, width > 0 && height > 0});
}

void set_notch_paint_inset(double inset, double extra_height) {
  QL_TRACE("[Notch]", "paint inset -> {} (+{} tall)", inset, extra_height);
  bar_slots().notch_paint_inset.set(NotchPaintInset{notch_max(inset, kNotchMinInset), notch_max(extra_height, 0)});
}

bool set_dictation_paint(double left, double top, double right, double bottom) {
  // An empty or inverted rectangle is stored with its edges as given, but with the last flag
  // false.
  const DictationPaint paint{left, top, right, bottom, top < bottom && left < right};
  // Storing the new value and fetching the old one is a single exchange, so the comparison is with
  // exactly the value this call replaced. A NaN edge differs from everything, itself included, and
  // so reports a change every time.
  const DictationPaint before = bar_slots().dictation_paint.exchange(paint);
  return before.left != paint.left || before.top != paint.top || before.right != paint.right ||
         before.bottom != paint.bottom;
}

HitTest floating_bar_hit_test(platform::Shell& shell, const std::string& label) {
  return floating_bar_hit_test(read_window_pointer(shell, label));
}

HitTest floating_bar_hit_test(const std::optional<WindowPointer>& p) {
  if (!p) return {};
  if (!p->over_window()) return {HitTest::Kind::Outside};
  // The window's own size stands in until the front end has reported a painted size.
  BarSize paint{p->width(), p->height()};
  if (auto reported = bar_slots().floating_bar_paint.get()) paint = *reported;
  const BarOrigin origin = floating_bar_origin();
  const double bx = p->x() - origin.x, by = p->y() - origin.y;
  // The test is relative to the bar, but the answer is relative to the window. With the bar's
  // origin at (12, 12) and a 200 x 40 bar, a pointer at (20, 30) is at (8, 18) in the bar and is
  // reported as (20, 30).
  if (bx >= 0 && bx <= paint.width && by >= 0 && by <= paint.height) return {HitTest::Kind::Inside, p->x(), p->y()};
  return {HitTest::Kind::Outside};
}

namespace {

// Never divided by: a scale that is not a positive normal number counts as
// 1 (no display reports one).
double usable_scale(double scale) { return std::isnormal(scale) && scale > 0 ? scale : 1.0; }

}  // namespace

std::optional<WindowPointer> read_window_pointer(platform::Shell& shell, const std::string& label) {
  auto r = shell.window_pointer(label);
  // The error is dropped here; the hit tests turn the missing pointer into Undecided, not Outside.
  if (!r) return std::nullopt;
  return WindowPointer{usable_scale(r->scale), r->window, r->size, r->cursor};
}

std::optional<WindowPointer> window_pointer_of(const Result<platform::PointerScene::Window>& window,
                                               const Result<platform::PhysicalPosition>& cursor) {
  if (!window || !cursor) return std::nullopt;
  return WindowPointer{usable_scale(window->scale), window->position, window->size, *cursor};
}

HitTest notch_hit_test(platform::Shell& shell, const std::string& label) {
  auto p = read_window_pointer(shell, label);
  if (!p) return {};
  if (!p->over_window()) return {HitTest::Kind::Outside};
  // Inside the window the answer needs the notch's measures, which no
  // display here has.
  return {};
}

}  // namespace ql::window
