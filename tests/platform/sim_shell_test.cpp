#include <gtest/gtest.h>

#include "platform/sim/sim_shell.hpp"

namespace ql::platform {
namespace {

TEST(SimShell, WindowOperationsAreAppliedAndRecorded) {
  SimShell shell;
  shell.add_window("main");
  ASSERT_TRUE(shell.show("main"));
  ASSERT_TRUE(shell.set_focus("main"));
  ASSERT_TRUE(shell.set_position("main", {10, 20}));
  ASSERT_TRUE(shell.set_size("main", {400, 300}));
  ASSERT_TRUE(shell.minimize("main"));
  EXPECT_TRUE(shell.is_minimized("main").value());
  ASSERT_TRUE(shell.unminimize("main"));
  EXPECT_TRUE(shell.is_visible("main").value());
  EXPECT_EQ(shell.position("main").value(), (Position{10, 20}));
  EXPECT_EQ(shell.size("main").value(), (Size{400, 300}));
  EXPECT_FALSE(shell.show("nowhere"));
  EXPECT_EQ(shell.operations(), (std::vector<std::string>{"show main", "focus main", "position main 10 20",
                                                         "size main 400 300", "minimize main", "unminimize main"}));
}

TEST(SimShell, CloseRequestCanBePreventedByAHandler) {
  SimShell shell;
  shell.add_window("main");
  shell.add_window("settings");
  shell.set_window_event_handler([&](const WindowEvent& e) {
    if (e.kind == WindowEventKind::CloseRequested && e.label == "main") {
      e.close->prevent_close();
      (void)shell.hide("main");
    }
  });
  EXPECT_FALSE(shell.request_close("main"));
  EXPECT_TRUE(shell.has_window("main"));
  EXPECT_FALSE(shell.is_visible("main").value());
  EXPECT_TRUE(shell.request_close("settings"));
  EXPECT_FALSE(shell.has_window("settings"));
}

TEST(SimShell, InvocationGetsExactlyOneReplyAndExitIsRecorded) {
  SimShell shell;
  shell.set_command_handler([](Invocation inv) {
    inv.reply.resolve("\"" + inv.command + "\"");
    inv.reply.reject("second reply is ignored");
  });
  auto rx = shell.invoke("ping", nlohmann::json::object());
  auto reply = rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Reply{true, "\"ping\""}));

  shell.set_command_handler([](Invocation) {});  // drops the reply handle
  EXPECT_EQ(shell.invoke("lost", nullptr).try_recv().error(), RecvError::Disconnected);

  shell.exit(0);
  shell.restart();
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_EQ(shell.restart_count(), 1);
}

}  // namespace
}  // namespace ql::platform
