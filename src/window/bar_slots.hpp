#pragma once
// What the front end tells the core about the bars it paints inside their
// transparent windows: the floating bar's window size and painted size,
// the notch bar's pill and paint inset, the dictation bar's painted
// rectangle. Read by the bar commands, the placement of the floating bar
// and the hit tests; process-wide, each value behind its own lock, no two
// locks held at once.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace ql::window {

// Logical pixels.
struct BarSize {
  double width = 0, height = 0;
  bool operator==(const BarSize&) const = default;
};

// Where a painted bar's top-left corner is in its window, logical pixels.
struct BarOrigin {
  double x = 0, y = 0;
  bool operator==(const BarOrigin&) const = default;
};

// Relative to the dictation window, logical pixels.
struct DictationPaint {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool present = false;  // left < right and top < bottom
};

struct NotchPill {
  double top = 0, height = 0, width = 0;
  bool present = false;  // width and height both positive
};

struct NotchPaintInset {
  double inset = 0, extra_height = 0;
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
  // Stores `value` and answers the one it replaces.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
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

struct BarSlots {
  // The window size the front end last asked for the floating bar, and the
  // size of the bar it paints inside it; empty until first told, never
  // emptied again.
  GuardedBarValue<std::optional<BarSize>> floating_bar_window;
  GuardedBarValue<std::optional<BarSize>> floating_bar_paint;
  // Where the floating bar's page paints the bar in its window; empty
  // until told: then the margin, on each side.
  GuardedBarValue<std::optional<BarOrigin>> floating_bar_origin;
  // Set when the bar goes back to the floating style: the next painted
  // size places it again. Read and cleared in one exchange, so one report
  // places it.
  std::atomic<bool> floating_bar_needs_placement{false};
  GuardedBarValue<DictationPaint> dictation_paint;
  GuardedBarValue<NotchPill> notch_pill;
  GuardedBarValue<std::optional<NotchPaintInset>> notch_paint_inset;
  // True while "main" shows the safe-mode recovery card.
  std::atomic<bool> recovery_card_shown{false};
};

// The process's one BarSlots.
inline BarSlots& bar_slots() {
  static BarSlots slots;
  return slots;
}

}  // namespace ql::window
