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
