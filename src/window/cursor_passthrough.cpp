#include "window/cursor_passthrough.hpp"

#include <atomic>
#include <memory>

#include "core/nlohmann.hpp"
#include "window/bar_slots.hpp"
#include "window/labels.hpp"
#include "window/main_bar.hpp"
#include "window/notch.hpp"
#include "window/placement.hpp"

namespace ql::window {
namespace {

constexpr const char* kFloatingStyleName = "floating";

// The windows of one tick and the pointer, read at one moment.
// The main bar is always entry 0; the others have an entry where they exist.
struct TickReading {
  static constexpr std::size_t kMain = 0;
  const platform::PointerScene& scene;
  std::optional<std::size_t> dictation, camera;

  const Result<platform::PointerScene::Window>& window(std::size_t i) const { return scene.windows.at(i); }
  // The pointer over the window of entry `i`, shown or not.
  std::optional<WindowPointer> pointer(std::size_t i) const { return window_pointer_of(window(i), scene.cursor); }
  // The pointer over the window of entry `i` when it is shown and everything reads.
  std::optional<WindowPointer> pointer_if_shown(std::size_t i) const {
    const auto& w = window(i);
    if (!w || !w->visible) return std::nullopt;
    return pointer(i);
  }
};

// The position gate of the main bar and the camera bubble: true when the
// window moved since the last tick (or can no longer be read after it
// could), so that nothing changes while it is dragged. Stores the reading.
bool window_moved(const Result<platform::PointerScene::Window>& reading,
                  std::optional<platform::PhysicalPosition>& last) {
  std::optional<platform::PhysicalPosition> now;
  if (reading) now = reading->position;
  const bool moved = last && (!now || *now != *last);
  last = now;
  return moved;
}

nlohmann::ordered_json cursor_point(int x, int y) {
  nlohmann::ordered_json point;
  point["x"] = x;
  point["y"] = y;
  return point;
}

// Moves `report` to the new reading; true when it must be sent.
bool cursor_report_changed(CursorReport& report, bool inside, int x, int y) {
  using Kind = CursorReport::Kind;
  const CursorReport next{inside ? Kind::Inside : Kind::Outside, inside ? x : report.x, inside ? y : report.y};
  const bool changed = report.kind == Kind::Undecided || report.kind != next.kind ||
                       (inside && (report.x != x || report.y != y));
  if (changed) report = next;
  return changed;
}

void tick_dictation(const WindowServices& window, CursorLoopState& state, const TickReading& reading) {
  auto& shell = window.shell;
  if (!reading.dictation) return;
  auto pointer = reading.pointer_if_shown(*reading.dictation);
  const bool over_window = pointer && pointer->over_window();
  int rx = 0, ry = 0;
  bool over_paint = false;
  if (over_window) {
    rx = round_to_pixels(pointer->x());
    ry = round_to_pixels(pointer->y());
    const DictationPaint paint = bar_slots().dictation_paint.get();
    over_paint = paint.present && paint.left <= rx && rx <= paint.right && paint.top <= ry && ry <= paint.bottom;
  }
  if (state.dictation_on_paint != over_paint) {
    state.dictation_on_paint = over_paint;
    (void)shell.set_ignore_cursor_events(kDictationWindow, !over_paint);
  }
  const bool inside = over_window && over_paint;
  if (cursor_report_changed(state.dictation_cursor, inside, rx, ry))
    (void)window.events.emit("dictation-cursor", inside ? cursor_point(rx, ry) : nlohmann::ordered_json(nullptr));
}

void tick_camera(const WindowServices& window, CursorLoopState& state, const TickReading& reading) {
  auto& shell = window.shell;
  if (!reading.camera) {
    // A bubble opened again starts from nothing.
    state.camera_inside.reset();
    state.camera_position.reset();
    return;
  }
  if (window_moved(reading.window(*reading.camera), state.camera_position)) return;
  bool inside = false;
  if (auto p = reading.pointer_if_shown(*reading.camera)) {
    const double s = p->scale;
    const double dx = p->cursor.x / s - (p->window.x / s + p->size.width / s * 0.5);
    const double dy = p->cursor.y / s - (p->window.y / s + p->size.height / s * 0.5);
    inside = dx * dx + dy * dy <= kCameraBubbleRadiusSquared;
  }
  if (state.camera_inside == inside) return;
  state.camera_inside = inside;
  (void)shell.set_ignore_cursor_events(kCameraPreviewWindow, !inside);
  (void)window.events.emit("camera-cursor", inside);
}

void tick_main_bar(const WindowServices& window, CursorLoopState& state, const std::string& style,
                   const TickReading& reading) {
  auto& shell = window.shell;
  std::optional<platform::LogicalRect> area;
  if (style == kFloatingStyleName && !bar_slots().recovery_card_shown.load()) {
    if (auto paint = bar_slots().floating_bar_paint.get()) {
      const BarOrigin origin = floating_bar_origin();
      area = platform::LogicalRect{origin.x, origin.y, paint->width, paint->height};
    }
    const HitTest hit = floating_bar_hit_test(reading.pointer(TickReading::kMain));
    if (hit.kind != HitTest::Kind::Undecided) {
      const bool inside = hit.kind == HitTest::Kind::Inside;
      if (cursor_report_changed(state.floating_cursor, inside, round_to_pixels(hit.x), round_to_pixels(hit.y))) {
        nlohmann::ordered_json payload = nullptr;
        if (inside) {
          payload = nlohmann::ordered_json::object();
          payload["x"] = hit.x;
          payload["y"] = hit.y;
        }
        (void)window.events.emit("floating-bar-cursor", payload);
      }
    }
  }
  if ((!state.main_area_set || state.main_area != area) && shell.set_pointer_area(kMainWindow, area)) {
    state.main_area_set = true;
    state.main_area = area;
  }
}

}  // namespace

void cursor_passthrough_tick(const WindowServices& window, CursorLoopState& state, const std::string& style) {
  auto& shell = window.shell;
  if (!shell.has_window(kMainWindow)) return;
  std::vector<std::string> labels{kMainWindow};
  std::optional<std::size_t> dictation, camera;
  if (shell.has_window(kDictationWindow)) {
    dictation = labels.size();
    labels.emplace_back(kDictationWindow);
  }
  if (shell.has_window(kCameraPreviewWindow)) {
    camera = labels.size();
    labels.emplace_back(kCameraPreviewWindow);
  }
  const platform::PointerScene scene = shell.pointer_scene(labels);
  const TickReading reading{scene, dictation, camera};
  if (window_moved(reading.window(TickReading::kMain), state.main_position)) return;
  tick_dictation(window, state, reading);
  tick_camera(window, state, reading);
  tick_main_bar(window, state, style, reading);
}

Task<void> cursor_passthrough_loop(WindowServices window, std::string style) {
  // The loop keeps the time; each tick runs on the shell's thread, where
  // its window queries and changes cost no crossing, and the worker does
  // not wait for it. The state is only touched by the ticks, one at a
  // time: a tick still queued when the next is due (a busy shell) is not
  // queued twice.
  struct Shared {
    CursorLoopState state;
    std::atomic<bool> queued{false};
  };
  auto shared = std::make_shared<Shared>();
  co_await sleep_for(window.clock(), kCursorPollPeriod);
  // A shell with a timer on its own thread keeps the time there, and the
  // runtime plays no part in the ticks at all.
  if (window.shell.post_pointer_ticks(
          kCursorPollPeriod, [window, shared, style] { cursor_passthrough_tick(window, shared->state, style); }))
    co_return;
  for (;;) {
    if (!shared->queued.exchange(true)) {
      window.shell.post([window, shared, style] {
        cursor_passthrough_tick(window, shared->state, style);
        shared->queued.store(false);
      });
    }
    co_await sleep_for(window.clock(), kCursorPollPeriod);
  }
}

void spawn_cursor_passthrough_loop(const WindowServices& window, std::string style) {
  spawn_detached(window.runtime.executor(), cursor_passthrough_loop(window, std::move(style)),
                 "cursor_passthrough_loop");
}

}  // namespace ql::window
