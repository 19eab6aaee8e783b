#pragma once
// What a page's controls look like on the screen, for the windowed checks:
// how far a control's words stand out from its own fill, and where the
// switches of a column lie. Also where Home's record dock puts its Record
// button in the dashboard (at the window's own size).

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "windowed_program.hpp"
#include "x_desktop.hpp"

namespace ql::program {

// WCAG: body text against what it stands on.
inline constexpr double kReadableTextContrast = 4.5;

// The inside of Home's "Record" button (its rounded ends and shadow left
// out), from the dashboard's top left corner.
inline constexpr unsigned kRecordButtonLeft = 836, kRecordButtonTop = 681, kRecordButtonWidth = 74,
                          kRecordButtonHeight = 26;

inline double relative_luminance(const ::ql::test::Rgb& p) {
  const auto channel = [](double v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(p.r) + 0.7152 * channel(p.g) + 0.0722 * channel(p.b);
}

inline double contrast_between(const ::ql::test::Rgb& a, const ::ql::test::Rgb& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between a control's fill (the commonest colour in the box
// left, top, width, height of `image`) and the pixel of the box that stands
// out from it most (its words or icon): what a reader sees.
inline double text_contrast_in(const ::ql::test::ScreenImage& image, unsigned left, unsigned top, unsigned width,
                               unsigned height) {
  std::map<std::tuple<int, int, int>, int> counts;
  for (unsigned y = top; y < top + height && y < image.height; ++y)
    for (unsigned x = left; x < left + width && x < image.width; ++x) {
      const auto& p = image.at(x, y);
      ++counts[{p.r, p.g, p.b}];
    }
  if (counts.empty()) return 0;
  const auto fill_key = std::ranges::max_element(counts, {}, [](const auto& e) { return e.second; })->first;
  const ::ql::test::Rgb fill{static_cast<std::uint8_t>(std::get<0>(fill_key)),
                             static_cast<std::uint8_t>(std::get<1>(fill_key)),
                             static_cast<std::uint8_t>(std::get<2>(fill_key))};
  double most = 1;
  for (const auto& [key, n] : counts) {
    const ::ql::test::Rgb p{static_cast<std::uint8_t>(std::get<0>(key)), static_cast<std::uint8_t>(std::get<1>(key)),
                            static_cast<std::uint8_t>(std::get<2>(key))};
    most = std::max(most, contrast_between(fill, p));
  }
  return most;
}

// A switch that is on, as its brand-coloured track shows it.
struct SwitchBox {
  unsigned left = 0, top = 0, right = 0, bottom = 0;
  int centre_y() const { return static_cast<int>(top + bottom) / 2; }
};

// The switches that are on in the columns [left, right) of `image`, top to
// bottom: rows that hold a run of brand pixels as wide as a switch's track
// beside its knob (not the one-pixel border of a chosen card, nor its top
// and bottom lines, which run wider than the column's switch).
inline std::vector<SwitchBox> switches_on(const ::ql::test::ScreenImage& image, unsigned left, unsigned right) {
  std::vector<SwitchBox> found;
  std::optional<SwitchBox> open;
  for (unsigned y = 0; y < image.height; ++y) {
    unsigned run = 0, start = 0, row_left = right, row_right = 0;
    bool track = false;
    for (unsigned x = left; x <= right && x <= image.width; ++x) {
      const bool brand = x < right && x < image.width && is_brand(image.at(x, y));
      if (brand) {
        if (run++ == 0) start = x;
        continue;
      }
      if (run >= 8 && run <= 40) {
        track = true;
        row_left = std::min(row_left, start);
        row_right = std::max(row_right, start + run - 1);
      }
      run = 0;
    }
    if (track) {
      if (!open) open = SwitchBox{row_left, y, row_right, y};
      open->left = std::min(open->left, row_left);
      open->right = std::max(open->right, row_right);
      open->bottom = y;
    } else if (open) {
      if (open->bottom - open->top >= 6) found.push_back(*open);
      open.reset();
    }
  }
  return found;
}

}  // namespace ql::program
