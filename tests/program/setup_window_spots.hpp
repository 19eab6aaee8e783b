#pragma once
// Where the first-run setup window puts the controls the windowed checks
// click, from its top left corner: its size, the full-width footer button,
// the first goal card and "Not now" on the microphone's row.

namespace ql::program {

constexpr unsigned kSetupWidth = 620;
constexpr unsigned kSetupHeight = 780;
constexpr int kFooterButtonY = 744;
constexpr int kFirstGoalY = 170;
constexpr int kNotNowX = 462;
constexpr int kMicRowY = 202;

}  // namespace ql::program
