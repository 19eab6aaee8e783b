#pragma once
// The floating bar as its pixels show it, for the checks that look at the
// bar's window: where the pixels of one colour lie, the colours of its
// record button, badge, meter, warning, icons and text, the stop button's
// square, and the bar's window once it fits the vertical bar.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <optional>
#include <thread>
#include <utility>

#include "windowed_program.hpp"
#include "x_desktop.hpp"

namespace ql::program {

// Where the pixels of one kind lie in a picture: their bounding box and
// their number.
struct BarSpot {
  unsigned left = UINT_MAX, top = UINT_MAX, right = 0, bottom = 0;
  std::size_t count = 0;
  int centre_x() const { return static_cast<int>(left + right) / 2; }
  int centre_y() const { return static_cast<int>(top + bottom) / 2; }
  unsigned height() const { return count ? bottom - top + 1 : 0; }
};

inline BarSpot bar_spot(const ::ql::test::ScreenImage& image, bool (*is)(const ::ql::test::Rgb&)) {
  BarSpot spot;
  for (unsigned y = 0; y < image.height; ++y)
    for (unsigned x = 0; x < image.width; ++x)
      if (is(image.at(x, y))) {
        spot.left = std::min(spot.left, x);
        spot.right = std::max(spot.right, x);
        spot.top = std::min(spot.top, y);
        spot.bottom = std::max(spot.bottom, y);
        ++spot.count;
      }
  return spot;
}

// The record button's red dot (#ff5d52).
inline bool bar_record_red(const ::ql::test::Rgb& p) { return p.r > 200 && p.g < 140 && p.b < 130 && p.r - p.g > 90; }
// The application's badge (#7c4dff).
inline bool bar_badge_purple(const ::ql::test::Rgb& p) { return p.b > 200 && p.r > 95 && p.r < 155 && p.g > 45 && p.g < 110; }
// The microphone's bar of the level meter (#deb2ff).
inline bool bar_mic_meter(const ::ql::test::Rgb& p) { return p.r > 200 && p.g > 150 && p.g < 205 && p.b > 235 && p.r - p.g > 25; }
// The warning the badge shows while the live transcript has failed (#ffa734).
inline bool bar_warning_amber(const ::ql::test::Rgb& p) { return p.r > 220 && p.g > 130 && p.g < 200 && p.b < 110; }
// The bar's own white (its icons), against its dark capsule.
inline bool bar_icon_white(const ::ql::test::Rgb& p) {
  return std::min({p.r, p.g, p.b}) > 200 && std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 30;
}
// The bar's muted text (the elapsed time) or anything lighter.
inline bool bar_text(const ::ql::test::Rgb& p) { return std::min({p.r, p.g, p.b}) > 110; }

// The stop button's filled square: the first stretch of at least 10 rows
// that each hold a run of 8 or more white pixels (no other icon of the bar
// has a run that long). Its centre, or nullopt. The square is 12 rows
// tall: a shorter stretch is a square the window's shape still cuts, as
// it does for a moment after the bar grows on a screen without a
// compositor (the shape follows the page's next snapshot).
inline std::optional<std::pair<int, int>> bar_stop_square(const ::ql::test::ScreenImage& image) {
  // Only the capsule's column: the window's see-through room beside it
  // shows whatever lies under the bar, a light page among them.
  BarSpot badge = bar_spot(image, bar_badge_purple);
  if (badge.count <= 20) badge = bar_spot(image, bar_warning_amber);
  const bool found = badge.count > 20;
  const unsigned from = found && badge.left > 8 ? badge.left - 8 : 0;
  const unsigned to = found ? std::min(image.width, badge.right + 9) : image.width;
  int first_row = -1, run_centre = 0;
  for (unsigned y = 0; y <= image.height; ++y) {
    unsigned best = 0, best_end = 0, run = 0;
    for (unsigned x = from; y < image.height && x < to; ++x) {
      run = bar_icon_white(image.at(x, y)) ? run + 1 : 0;
      if (run > best) best = run, best_end = x;
    }
    if (best >= 8) {
      if (first_row < 0) first_row = static_cast<int>(y);
      run_centre = static_cast<int>(best_end) - static_cast<int>(best) / 2;
    } else if (first_row >= 0) {
      if (static_cast<int>(y) - first_row >= 10) return std::pair{run_centre, (first_row + static_cast<int>(y) - 1) / 2};
      first_row = -1;
    }
  }
  return std::nullopt;
}

// The bar's window once it fits the vertical bar.
inline bool is_vertical_bar_window(const ::ql::test::ScreenWindow& w) { return is_bar_window(w) && w.height >= 320; }

// The vertical bar once it has drawn its record button (the main window's
// page, which listens for the hot-key, is then drawn); none within two
// minutes.
inline std::optional<::ql::test::ScreenWindow> drawn_vertical_bar(::ql::test::XDesktop& x) {
  using namespace std::chrono_literals;
  auto bar = x.wait_for_window(is_vertical_bar_window, 120s);
  if (!bar) return std::nullopt;
  if (!poll_until(120s, [&] {
        x.raise(*bar);
        return bar_spot(x.grab(*bar), bar_record_red).count >= 50;
      }))
    return std::nullopt;
  return bar;
}

// A windowed start as the user meets it ready: the program's host up and
// its vertical bar drawn with the record button; what the program said,
// when either never came.
inline ::testing::AssertionResult started_with_its_bar_drawn(::ql::test::ProgramProcess& program,
                                                             ::ql::test::XDesktop& x) {
  using namespace std::chrono_literals;
  if (!program.wait_for_line("[host] ready", 120s))
    return ::testing::AssertionFailure() << "the program never came up\n" << joined(program.lines());
  if (!x.connected()) return ::testing::AssertionFailure() << "the private desktop cannot be reached";
  if (!drawn_vertical_bar(x))
    return ::testing::AssertionFailure() << "the vertical bar never drew its record button\n" << joined(program.lines());
  return ::testing::AssertionSuccess();
}

// Holds the dictation hot-key until the dictation window listens at its
// active size and a second and a half has passed, then lets it go; gives
// that window, none when it never came up (the key is let go all the same).
inline std::optional<::ql::test::ScreenWindow> hold_dictation_key(::ql::test::XDesktop& x) {
  using namespace std::chrono_literals;
  x.key("Alt_L", true);
  const auto window = x.wait_for_window(400, 280, 120s);
  if (window) std::this_thread::sleep_for(1500ms);
  x.key("Alt_L", false);
  return window;
}

}  // namespace ql::program
