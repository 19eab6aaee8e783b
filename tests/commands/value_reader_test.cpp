/*
 * Compares the exact text format_float gives for a table of doubles, with values close to both
 * points where plain digits give way to an exponent.
 */
#include <gtest/gtest.h>

#include "commands/value_reader.hpp"

namespace ql::commands {
namespace {

using nlohmann::json;

TEST(FormatFloat, ShortestRoundTripWithPointOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain digits still hold for 0.00001 and 1234567890123456.0, while 0.000001 and 1e16 take an
  // exponent; a whole number in plain digits keeps its ".0".
  for (auto [value, text] : {Case{3.0, "3.0"}, Case{0.5, "0.5"}, Case{2.5, "2.5"}, Case{1e21, "1e21"},
                             Case{18446744073709551616.0, "1.8446744073709552e19"}, Case{-1.5, "-1.5"},
                             Case{1e16, "1e16"}, Case{1234567890123456.0, "1234567890123456.0"},
                             Case{0.0001, "0.0001"}, Case{0.00001, "0.00001"}, Case{0.000001, "1e-6"}, Case{1.5e-7, "1.5e-7"},
                             Case{0.1 + 0.2, "0.30000000000000004"}, Case{300.5, "300.5"}}) {
    EXPECT_EQ(format_float(value), text) << value;
  }
}

}  // namespace
}  // namespace ql::commands
