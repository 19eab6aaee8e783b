#pragma once
// The texts the program writes for the windowed checks when
// QL_TEST_PAGE_TEXT_DIR is set: each window's visible text, and whether a
// just-opened dashboard has drawn its settings, which a check waits for
// before its first click on them (a click on a page still drawing itself
// lands on whatever was there before).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "windowed_program.hpp"

namespace ql::program {

// The text of window `label`'s page as the program last wrote it for the
// test (QL_TEST_PAGE_TEXT_DIR), or "".
inline std::string page_text_of(const std::filesystem::path& dir, const std::string& label) {
  std::ifstream in(dir / (label + ".txt"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A box the page draws, as the program writes it for the test beside the
// page's text ("[box] <name> x,y,w,h", window pixels): each element marked
// data-ql-box, and each toast (named "toast").
struct PageBox {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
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
    if (fields >> box.name >> box.x >> comma >> box.y >> comma >> box.width >> comma >> box.height) boxes.push_back(box);
  }
  return boxes;
}

// Waits until the dashboard's page shows the settings' sidebar (its "Back
// to app" row and the tab `tab`), then until its picture rests: what a user
// sees before clicking a tab.
inline ::testing::AssertionResult settings_sidebar_drawn(test::XDesktop& x, const test::ScreenWindow& dashboard,
                                                         const std::filesystem::path& texts, const std::string& tab) {
  std::string text;
  const bool shown = poll_until(std::chrono::seconds(90), [&] {
    text = page_text_of(texts, "dashboard");
    return text.find("Back to app") != std::string::npos && text.find(tab) != std::string::npos;
  });
  if (!shown) return ::testing::AssertionFailure() << "the settings' sidebar never showed; the page said:\n" << text;
  (void)settled(x, dashboard);
  return ::testing::AssertionSuccess();
}

}  // namespace ql::program
