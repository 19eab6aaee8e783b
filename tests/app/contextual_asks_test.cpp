/*
 * Checks the record of prompts shown to the user: the time format, how a new entry merges with the
 * stored one, and that parallel updates are all kept. The tests go through the fixture's settings
 * store and its hand-moved clock, so the expected times are exact.
 */
#include <thread>

#include <gtest/gtest.h>

#include "app/contextual_asks.hpp"
#include "startup_fixture.hpp"

namespace ql::app::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(ContextualAskTime, Rfc3339InUtcWithTheFewestExactFractionDigits) {
  const SystemTime base{std::chrono::seconds(1'700'000'000)};
  struct Case {
    SystemTime t;
    const char* expected;
  };
  // The fraction grows in groups of three digits: 120ms needs three, 1500us needs six, 7ns needs
  // nine, and a whole second has none. One millisecond before the epoch borrows from the second
  // and gives 23:59:59.999.
  const std::vector<Case> cases = {
      {base, "2023-11-14T22:13:20+00:00"},
      {base + 120ms, "2023-11-14T22:13:20.120+00:00"},
      {base + 1'500us, "2023-11-14T22:13:20.001500+00:00"},
      {base + 7ns, "2023-11-14T22:13:20.000000007+00:00"},
      {SystemTime{}, "1970-01-01T00:00:00+00:00"},
      {SystemTime{} - 1ms, "1969-12-31T23:59:59.999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_contextual_ask_time(c.t), c.expected);
}

struct ContextualAsksTest : ::testing::Test {
  ql::test::StartupFixture fx;
};

TEST_F(ContextualAsksTest, NothingRecordedRepliesAnEmptyObject) {
  EXPECT_EQ(get_contextual_asks(*fx.settings).value(), json::object());
}

TEST_F(ContextualAsksTest, DismissalSticksWhileTheShownTimeMovesOn) {
  auto asks = record_contextual_ask(*fx.settings, fx.clock(), "calendar_connect", true).value();
  EXPECT_EQ(asks, json({{"calendar_connect", {{"last_shown_at", "2023-11-14T22:13:20+00:00"}, {"dismissed", true}}}}));
  fx.runtime->advance(1500ms);
  // No dismissed value is passed, so the stored true stays and just the time moves, by 1.5
  // seconds.
  asks = record_contextual_ask(*fx.settings, fx.clock(), "calendar_connect", std::nullopt).value();
  EXPECT_EQ(asks["calendar_connect"],
            json({{"last_shown_at", "2023-11-14T22:13:21.500+00:00"}, {"dismissed", true}}));
  asks = record_contextual_ask(*fx.settings, fx.clock(), "mic_tip", false).value();
  EXPECT_EQ(asks["mic_tip"]["dismissed"], false);
  EXPECT_EQ(asks.size(), 2u);
  EXPECT_EQ(get_contextual_asks(*fx.settings).value(), asks);
  EXPECT_EQ(fx.read_file_json(fx.settings_file())["contextual_asks"], asks);
}

TEST_F(ContextualAsksTest, OddStoredValuesAreReplaced) {
  auto s = fx.settings->open(fx.settings_file()).value();
  // For "a", the text "yes" is no boolean and counts as false, and the entry is rebuilt without
  // "extra".
  s->set("contextual_asks", json{{"a", {{"dismissed", "yes"}, {"extra", 1}}}, {"b", 3}});
  auto asks = record_contextual_ask(*fx.settings, fx.clock(), "a", std::nullopt).value();
  EXPECT_EQ(asks["a"], json({{"last_shown_at", "2023-11-14T22:13:20+00:00"}, {"dismissed", false}}));
  EXPECT_EQ(asks["b"], 3);  // other entries are kept as they were

  // A stored array is read back as it is, but the next record call starts over from an object that
  // holds "c" alone.
  s->set("contextual_asks", json::array());
  EXPECT_EQ(get_contextual_asks(*fx.settings).value(), json::array());
  asks = record_contextual_ask(*fx.settings, fx.clock(), "c", true).value();
  EXPECT_EQ(asks.size(), 1u);
}

TEST_F(ContextualAsksTest, ConcurrentAsksBothSurvive) {
  // Replaces the file write with one that does nothing, so the threads contend for the update
  // itself and not for the disk.
  fx.settings->open(fx.settings_file()).value()->set_writer_for_testing(
      [](auto&, auto) -> Result<void> { return {}; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(record_contextual_ask(*fx.settings, fx.clock(), fmt::format("k{}_{}", t, i), false));
    });
  }
  for (auto& th : threads) th.join();
  // 6 threads with 40 distinct keys each make 240. A read-modify-write that was not atomic could
  // lose some and leave fewer.
  EXPECT_EQ(get_contextual_asks(*fx.settings).value().size(), 240u);
}

}  // namespace
}  // namespace ql::app::test
