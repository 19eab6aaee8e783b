#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "json/time.hpp"
#include "recordings/recording_titles.hpp"

namespace ql::recordings {
namespace {

using namespace std::chrono;

sys_time<nanoseconds> utc(std::string_view rfc3339) { return json::parse_rfc3339(rfc3339).value().instant; }

// A zone pinned for the test, whatever the machine's TZ: UTC+1, and UTC-5.
seconds plus_one(sys_seconds) { return hours(1); }
seconds minus_five(sys_seconds) { return hours(-5); }

TEST(PlaceholderTitleTest, WritesTheLocalTimeInTheFixedFormat) {
  struct Case {
    const char* created;
    seconds (*zone)(sys_seconds);
    const char* title;
  };
  const std::vector<Case> cases = {
      {"2025-03-05T13:07:59.9Z", plus_one, "Recording March 05, 2025 at 02:07 PM"},
      {"2025-03-05T23:30:00Z", plus_one, "Recording March 06, 2025 at 12:30 AM"},
      {"2025-03-05T04:05:00Z", minus_five, "Recording March 04, 2025 at 11:05 PM"},
      {"2025-12-31T11:00:00Z", plus_one, "Recording December 31, 2025 at 12:00 PM"},
  };
  for (const auto& c : cases) {
    const std::string title = placeholder_recording_title(utc(c.created), c.zone);
    EXPECT_EQ(title, c.title) << c.created;
    // What the system writes, it recognises as its own.
    EXPECT_TRUE(is_placeholder_recording_title(title, std::nullopt, false)) << title;
  }
}

TEST(PlaceholderTitleTest, TellsMadeUpTitlesFromChosenOnes) {
  struct Case {
    const char* title;
    std::optional<std::string_view> reference;
    bool missing_counts;
    bool placeholder;
  };
  const std::vector<Case> cases = {
      {"  ", std::nullopt, false, true},
      {"Weekly sync", std::nullopt, true, true},            // never linked: any title goes
      {"Weekly sync", " \t", true, true},                   // a blank reference counts as missing
      {"Weekly sync", std::nullopt, false, false},
      {" Standup ", "Standup  ", true, true},               // still the old invite's title
      {"My notes", "Standup", true, false},                 // changed by the user
      {"NEW Recording", "Standup", true, true},
      {"Recording March 05, 2025 at 02:07 PM", "Standup", true, true},
      {"Recording mar 5, 2025 at 2:07 pm", "Standup", true, true},  // the parser's leniency
      {"Recording March 5 2025", "Standup", true, false},            // not the format
      {"Recording February 30, 2025 at 02:07 PM", "Standup", true, false},  // no such day
      {"Recording March 05, 2025 at 13:07 PM", "Standup", true, false},
      {"Recording March 05, 2025 at 02:07 PM!", "Standup", true, false},
      {"recording March 05, 2025 at 02:07 PM", "Standup", true, false},     // the prefix is case-sensitive
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_placeholder_recording_title(c.title, c.reference, c.missing_counts), c.placeholder)
        << '"' << c.title << "\" against " << (c.reference ? std::string(*c.reference) : "<none>");
}

}  // namespace
}  // namespace ql::recordings
