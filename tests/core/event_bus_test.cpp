// The bus at the end of a run: cleared while the runtime still stands, it
// keeps answering the registrations that leave it later.

#include <gtest/gtest.h>

#include <memory>

#include "core/event_bus.hpp"

namespace ql {
namespace {

TEST(EventBus, ClearDropsListenersAndSinkAndLaterUnlistensDoNothing) {
  EventBus bus;
  int heard = 0;
  int sunk = 0;
  auto kept = std::make_shared<int>(0);
  const auto one = bus.listen("recording-status", [&heard, kept](const std::string&, const EventBus::Payload&) { ++heard; });
  (void)bus.listen_all([&heard](const std::string&, const EventBus::Payload&) { ++heard; });
  bus.set_front_end_sink([&sunk](const std::string&, const EventBus::Payload&) { ++sunk; });
  ASSERT_TRUE(bus.emit("recording-status", EventBus::Payload::object()));
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(sunk, 1);

  bus.clear();
  EXPECT_EQ(kept.use_count(), 1) << "the listener's captures are released by the clear";
  ASSERT_TRUE(bus.emit("recording-status", EventBus::Payload::object()));
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(sunk, 1);
  bus.unlisten(one);

  // A listener added afterwards gets a fresh id and hears what follows.
  const auto two = bus.listen("recording-status", [&heard](const std::string&, const EventBus::Payload&) { ++heard; });
  EXPECT_NE(two, one);
  ASSERT_TRUE(bus.emit("recording-status", EventBus::Payload::object()));
  EXPECT_EQ(heard, 3);
}

}  // namespace
}  // namespace ql
