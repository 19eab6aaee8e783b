#pragma once
// The texts the program writes for the windowed checks when
// QL_TEST_PAGE_TEXT_DIR is set: each window's visible text, which a check
// reads to wait for what a step shows (a list's rows, a dialog's words, a
// view's heading) instead of pausing for a guessed time, and whether a
// just-opened dashboard has drawn its settings, which a check waits for
// before its first click on them (a click on a page still drawing itself
// lands on whatever was there before).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "windowed_program.hpp"

namespace ql::program {

// How long a step may take to show what it leads to before the check calls
// it lost: what a loaded two-core machine running the sanitizers needs, the
// same bound as for a click's picture to change at all. A step that shows
// its result sooner costs only that.
inline constexpr std::chrono::seconds kShownWithin{60};

// The text of window `label`'s page as the program last wrote it for the
// test (QL_TEST_PAGE_TEXT_DIR), or "".
inline std::string page_text_of(const std::filesystem::path& dir, const std::string& label) {
  std::ifstream in(dir / (label + ".txt"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls window `label`'s page text until it holds every one of `shown` and
// none of `gone`, within `within`; says what the page said when it did not.
inline ::testing::AssertionResult page_shows(const std::filesystem::path& dir, const std::string& label,
                                             std::initializer_list<std::string_view> shown,
                                             std::initializer_list<std::string_view> gone = {},
                                             std::chrono::milliseconds within = kShownWithin) {
  if (dir.empty()) return ::testing::AssertionFailure() << "the program was not asked to write its pages' texts";
  std::string text;
  const auto holds = [&] {
    // A page whose text was never written shows nothing yet, not "none of `gone`".
    if (!std::filesystem::exists(dir / (label + ".txt"))) return false;
    text = page_text_of(dir, label);
    for (std::string_view words : shown)
      if (text.find(words) == std::string::npos) return false;
    for (std::string_view words : gone)
      if (text.find(words) != std::string::npos) return false;
    return true;
  };
  if (poll_until(within, holds)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the " << label << " page ";
  if (shown.size() > 0) {
    failure << "never showed";
    for (std::string_view words : shown) failure << " \"" << words << "\"";
  }
  if (gone.size() > 0) {
    failure << (shown.size() > 0 ? " without" : "kept showing one of");
    for (std::string_view words : gone) failure << " \"" << words << "\"";
  }
  return failure << "; it said:\n" << text;
}

// The views window `label`'s page showed last (the names its elements give
// in data-view, outermost first, joined by ">"), as its input trace says,
// or "": for a page that shows no words, such as the dictation bar at rest.
inline std::string page_views_of(const std::filesystem::path& dir, const std::string& label) {
  std::ifstream in(dir / (label + ".input.txt"));
  std::string views;
  for (std::string line; std::getline(in, line);)
    if (const auto at = line.find(" page views "); at != std::string::npos) views = line.substr(at + 12);
  return views;
}

// The last `count` lines of `file` (a log, an input trace), or what says
// there is none: what a failing check prints to show what the program and
// its page did meanwhile.
inline std::string last_lines_of(const std::filesystem::path& file, std::size_t count) {
  std::ifstream in(file);
  if (!in) return "(no " + file.filename().string() + ")\n";
  std::vector<std::string> kept;
  for (std::string line; std::getline(in, line);) {
    kept.push_back(std::move(line));
    if (kept.size() > count) kept.erase(kept.begin());
  }
  std::string text;
  for (const auto& line : kept) text += line + "\n";
  return text;
}

// Polls until window `label`'s page shows the view `view`, within `within`.
inline ::testing::AssertionResult page_in_view(const std::filesystem::path& dir, const std::string& label,
                                               const std::string& view, std::chrono::milliseconds within = kShownWithin) {
  std::string views;
  if (poll_until(within, [&] { return (views = page_views_of(dir, label)).find(view) != std::string::npos; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the " << label << " page never showed its " << view << " view; it showed \""
                                       << views << "\"";
}

// A box the page draws, as the program writes it for the test beside the
// page's text ("[box] <name> x,y,w,h", window pixels, then " disabled" for
// a control that cannot act now): each element marked data-ql-box, and each
// toast (named "toast").
struct PageBox {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  bool disabled = false;
  bool operator==(const PageBox&) const = default;
  bool covers(const PageBox& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
  }
};

inline std::vector<PageBox> page_boxes_in(const std::string& text) {
  std::vector<PageBox> boxes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("[box] ")) continue;
    std::istringstream fields(line.substr(6));
    PageBox box;
    char comma = 0;
    if (!(fields >> box.name >> box.x >> comma >> box.y >> comma >> box.width >> comma >> box.height)) continue;
    std::string state;
    box.disabled = (fields >> state) && state == "disabled";
    boxes.push_back(box);
  }
  return boxes;
}

// Waits until the dashboard's page shows the settings' sidebar (its "Back
// to app" row and the tab `tab`), then until its picture rests: what a user
// sees before clicking a tab.
inline ::testing::AssertionResult settings_sidebar_drawn(::ql::test::XDesktop& x, const ::ql::test::ScreenWindow& dashboard,
                                                         const std::filesystem::path& texts, const std::string& tab) {
  if (auto shown = page_shows(texts, "dashboard", {"Back to app", tab}, {}, std::chrono::seconds(90)); !shown)
    return shown;
  (void)settled(x, dashboard);
  return ::testing::AssertionSuccess();
}

}  // namespace ql::program
