#pragma once
// What the front end tells the core about the two bars' painted areas and
// sizes: read by the native paint and hit-test code of the bar windows and
// by the bar layout commands. Process-wide, each value behind its own lock.

#include <mutex>
#include <optional>
#include <utility>

namespace ql::app {

struct DictationPaint {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool non_empty = false;  // left < right and top < bottom
};

struct NotchPill {
  double top = 0, height = 0, width = 0;
  bool visible = false;  // width and height both positive
};

struct NotchPaintInset {
  double inset = 0, extra_height = 0;
};

struct BarSize {
  double width = 0, height = 0;
};

// A value and the lock that guards it. Safe for concurrent use.
template <class T>
class GuardedBarValue {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Takes the value, leaving T{} behind.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct BarGeometry {
  GuardedBarValue<DictationPaint> dictation_paint;
  GuardedBarValue<NotchPill> notch_pill;
  GuardedBarValue<NotchPaintInset> notch_paint_inset;
  // The floating bar's window size and painted size, once the front end
  // has told them.
  GuardedBarValue<std::optional<BarSize>> floating_bar_window;
  GuardedBarValue<std::optional<BarSize>> floating_bar_paint;
  // Left behind by leaving the notch layout: the next painted size places
  // the bar centred near the bottom of its monitor.
  GuardedBarValue<bool> bottom_centre_pending;
};

// The process's one BarGeometry.
inline BarGeometry& bar_geometry() {
  static BarGeometry geometry;
  return geometry;
}

}  // namespace ql::app
