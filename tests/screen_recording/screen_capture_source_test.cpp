// The display or window chosen for screen recording ("screenSource" of
// start_recording), read from the value tree.

#include "screen_recording/screen_capture_source.hpp"

#include <gtest/gtest.h>

#include "support/record_outcomes.hpp"

namespace ql::screen_recording {
namespace {

// The value tree is met in ascending byte order of keys; absent required
// members are reported only after every present one was read.
TEST(ScreenCaptureSourceRecord, FirstFaultInKeyOrder) {
  ql::test::expect_record_outcomes<ScreenCaptureSource>({
      {R"({"width":-1,"name":7})", "invalid type: integer `7`, expected a string"},
  });
}

TEST(ScreenCaptureSourceRecord, DefaultsAndBounds) {
  EXPECT_EQ(ql::test::record_value<ScreenCaptureSource>(R"({"id":"1","kind":"display","name":"n"})"),
            (ScreenCaptureSource{"1", "display", "n", std::nullopt, std::nullopt, 0, 0}));
  EXPECT_EQ(ql::test::record_value<ScreenCaptureSource>(R"(["1","window","n"])"),
            (ScreenCaptureSource{"1", "window", "n", std::nullopt, std::nullopt, 0, 0}));
  EXPECT_EQ(ql::test::record_value<ScreenCaptureSource>(R"(["1","w","n",null,"p",4294967295])").width, 4294967295u);
  ql::test::expect_record_outcomes<ScreenCaptureSource>({
      {R"({"id":"1","kind":"k","name":"n","width":null})", "invalid type: null, expected u32"},
      {R"({"id":"1","kind":"k","name":"n","width":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"1","kind":"k","name":"n","width":1920.5})", "invalid type: floating point `1920.5`, expected u32"},
      {R"(["1","k"])", "invalid length 2, expected struct ScreenCaptureSource with 7 elements"},
      {R"(["1","k","n",null,null,1,2,3])", "invalid length 8, expected fewer elements in array"},
  });
}

}  // namespace
}  // namespace ql::screen_recording
