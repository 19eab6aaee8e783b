/*
 * Drives the command surface from a caller's side and checks the reply that comes back for a given
 * name and payload. SurfaceTest cases go through the real command table by name, while
 * CustomCommands cases build their own Command entries and hand them straight to the inline or the
 * runtime runner. Both paths end in a one-shot channel: the invocation owns the sending end and
 * the test polls the receiving end. An inline command has replied by the time dispatch returns,
 * but a runtime command replies from a task, so the runtime must be run until idle before its
 * reply is read.
 */
#include <algorithm>

#include "commands/runner.hpp"
#include "core/runtime.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {

// A record declared with the JSON codec, as a body's reply.
struct Reading {
  // The fields stand in neither alphabetical nor reverse order, so a writer that sorted its keys
  // would give a reply the order test can tell apart.
  std::string zed;
  std::int32_t alpha = 0;
  std::optional<double> level;
};
inline auto json_declaration(std::type_identity<Reading>) {
  using namespace ql::json::decl;
  // The order of the fields in this call is the order DeclaredRecordsReplyInDeclarationOrder
  // expects in the reply text.
  return ql::json::decl::record<Reading>("Reading", field("zed", &Reading::zed), field("alpha", &Reading::alpha),
                         field("level", &Reading::level));
}

namespace {

using nlohmann::json;

TEST_F(SurfaceTest, NamesOutsideTheTableAreNotFound) {
  const std::string too_long(200, 'a');
  // c_str() keeps every element of the list a const char*, which the deduced initializer list
  // needs; too_long stays alive for the whole loop, so the pointer stays valid.
  for (const std::string name : {"Start_recording", "start_recording ", " start_recording", "start-recording",
                                 "START_RECORDING", "", "test_command\n", too_long.c_str()}) {
    // The name comes back exactly as it was sent, neither trimmed nor shortened: the trailing
    // newline and the 200 letters are part of the expected text.
    EXPECT_EQ(call(name), failure("Command " + name + " not found")) << name;
  }
}

TEST_F(SurfaceTest, DispatchReportsWhetherAnEntryTookTheInvocation) {
  // Polling the receiver tells three states apart: Disconnected when the sender was dropped
  // unused, Empty while a reply is still owed, and a value once it was sent.
  auto [tx, rx] = make_oneshot<platform::Reply>();
  EXPECT_FALSE(dispatch_command(app, platform::Invocation{"nope", json::object(), "main", platform::ReplyHandle(std::move(tx))}));
  // Released without a reply: the shell answers instead.
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);

  auto [tx2, rx2] = make_oneshot<platform::Reply>();
  EXPECT_TRUE(dispatch_command(app, platform::Invocation{"pause_recording", json::object(), "main",
                                                         platform::ReplyHandle(std::move(tx2))}));
  // A runtime command replies from its task, not before dispatch returns.
  EXPECT_EQ(rx2.try_recv().error(), RecvError::Empty);
  // Lets the queued task run; without this the receiver below would still be Empty.
  runtime->run_until_idle();
  EXPECT_FALSE(rx2.try_recv()->success);
}

TEST_F(SurfaceTest, InlineCommandsReplyBeforeDispatchReturns) {
  // The runtime is not run between the invocation and the poll, so a reply that needed a task
  // would show up here as a missing value.
  auto rx = shell.invoke("has_notch", json::object());
  EXPECT_EQ(*rx.try_recv(), ok("false"));
}

TEST_F(SurfaceTest, FixedAnswersAndWrapperBodies) {
  // Reply bodies are JSON text, so a string answer carries its own quotes: the word denied is
  // written as "\"denied\"", while null, false and [] stand bare.
  struct Case {
    const char* command;
    platform::Reply reply;
  };
  for (const auto& c : {
           Case{"check_screen_recording_permission", ok("true")},
           Case{"request_screen_recording_permission", ok("true")},
           Case{"check_camera_access", ok("true")},
           Case{"request_camera_access", ok("true")},
           Case{"check_system_audio_access", ok("true")},
           Case{"request_system_audio_access", ok("null")},
           Case{"check_accessibility_access", ok("true")},
           Case{"request_accessibility_access", ok("null")},
           Case{"check_input_monitoring_access", ok("true")},
           Case{"request_input_monitoring_access", ok("null")},
           Case{"check_automation_access", ok("true")},
           Case{"request_automation_access", ok("null")},
           Case{"has_notch", ok("false")},
           Case{"get_notch_info", ok(R"({"has_notch":false,"notch_height":0.0,"notch_width":0.0,"screen_width":0.0,"left_area_width":0.0,"right_area_width":0.0})")},
           Case{"stop_audio_device_monitor", ok("null")},
           Case{"get_current_audio_output", ok(R"({"deviceId":"unknown","deviceName":"Unknown","deviceType":"unknown"})")},
           Case{"get_available_diarization_models", ok("[]")},
           Case{"get_current_meeting", ok("null")},
           Case{"get_calendars", ok("[]")},
           Case{"get_upcoming_meetings", ok("[]")},
           Case{"request_calendar_permission", failure("Calendar access is only supported on macOS")},
           Case{"check_calendar_permission", ok("\"denied\"")},
           Case{"is_parakeet_available", ok("false")},
           Case{"test_command", ok("\"Test successful!\"")},
       }) {
    // Same answer on every call, with or without a payload.
    EXPECT_EQ(call(c.command), c.reply) << c.command;
    // The key x is declared by none of these commands; the equal reply shows that an unknown key
    // is ignored and not refused.
    EXPECT_EQ(call(c.command, json{{"x", 1}}), c.reply) << c.command;
  }
}

TEST_F(SurfaceTest, ArgumentOnlyBodiesDecodeThenDoNothing) {
  EXPECT_EQ(call("set_dock_icon_visible", json{{"visible", true}}), ok("null"));
  EXPECT_EQ(call("set_dock_icon_visible", json{{"visible", false}}), ok("null"));
  EXPECT_EQ(call("set_dictation_escape_armed", json{{"armed", true}}), ok("null"));
  EXPECT_EQ(call("get_screen_capture_source_preview", json{{"sourceId", "display:1"}}), ok("null"));
  // The same command answers without arguments in the table above, so these three are optional;
  // sending them must decode and still give the empty list.
  EXPECT_EQ(call("get_upcoming_meetings", json{{"hoursAhead", 168}, {"videoOnly", true}, {"calendarIds", {"work"}}}),
            ok("[]"));
}

TEST_F(SurfaceTest, ShellAndLoggerBodies) {
  // The flag is set both ways, so the result does not depend on what an earlier test left in it.
  log::set_debug_logging(false);
  EXPECT_EQ(call("get_debug_logging_enabled"), ok("false"));
  log::set_debug_logging(true);
  EXPECT_EQ(call("get_debug_logging_enabled"), ok("true"));

  auto path = call("get_executable_path");
  ASSERT_TRUE(path && path->success);
  // Ties the test to its own program: the path of the running executable has to contain
  // test_commands, so renaming that target means changing this text.
  EXPECT_NE(json::parse(path->body).get<std::string>().find("test_commands"), std::string::npos);

  // The log may already hold this line, so the test compares with a count taken beforehand and not
  // with a fixed number.
  int before = count_logged("[DeviceMonitor] Device monitoring only supported on macOS");
  EXPECT_EQ(call("start_audio_device_monitor"), ok("null"));
  EXPECT_EQ(count_logged("[DeviceMonitor] Device monitoring only supported on macOS"), before + 1);

  // The fixture's shell records the restart and the exit code and does not carry them out, which
  // is why the test can go on after both calls.
  EXPECT_EQ(call("restart_app"), ok("null"));
  EXPECT_EQ(shell.restart_count(), 1);
  EXPECT_EQ(call("exit_app"), ok("null"));
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(SurfaceTest, CommandWithoutBodyRepliesNotAvailableAndLogsIt) {
  // Any command still without a body shows it: the first that takes no
  // arguments, so that bodies landing elsewhere never break this test.
  std::string name;
  for (auto candidate : commands_not_available()) {
    const Command* command = find_command(candidate);
    // An argument taken from App is supplied by the program and not by the caller, so an empty
    // payload is enough for such a command. A command with no arguments passes too, since all_of
    // holds for an empty list.
    if (command && std::ranges::all_of(command->args, [](const ArgDecl& a) { return a.source == ArgSource::App; })) {
      name = std::string(candidate);
      break;
    }
  }
  // Once no candidate is left, the test reports itself as skipped, with the reason, and does not
  // fail.
  if (name.empty()) GTEST_SKIP() << "every command without arguments has its body";
  const std::string text = "Command " + name + " is not available yet";
  int before = count_logged(text);
  EXPECT_EQ(call(name), failure(text));
  EXPECT_EQ(count_logged(text), before + 1);
}

// Table entries built for the tests below, run through the same runners.
bool g_slow_done = false;
// Sleeps on the runtime's clock and not on real time, so a test ends the 30 seconds at once by
// calling advance.
Task<std::string> slow_body(Call& call) {
  co_await sleep_for(call.app().runtime.clock(), std::chrono::seconds(30));
  g_slow_done = true;
  co_return "slow";
}
std::string fast_body(Call&) { return "fast"; }
int throwing_body(Call&) { throw std::runtime_error("boom"); }
// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception then arises inside the task and not in the plain call that creates it, which is the
// path this body is there to test.
Task<int> throwing_async_body(Call&) {
  throw std::runtime_error("async boom");
  co_return 0;
}
// The error text holds a lone 0xFF byte, which cannot occur in UTF-8, so the reply cannot carry it
// unchanged.
Result<bool> failing_body(Call& call) {
  if (call.get<bool>("flag")) return true;
  return fail(std::string("bad \xff byte"));
}
std::string echo_body(Call& call) {
  return call.get<std::string>("text") + "/" + call.get_optional<std::string>("suffix").value_or("none");
}
struct Managed {
  int value = 7;
};
int state_body(Call& call) { return call.state<Managed>("state")->value; }

// Runs a hand-built Command without looking its name up in the table, so a test can choose body,
// mode and arguments freely.
class CustomCommands : public SurfaceTest {
 protected:
  platform::Reply run(const Command& command, json payload = json::object(), const std::string& window = "main") {
    auto [tx, rx] = make_oneshot<platform::Reply>();
    platform::Invocation inv{std::string(command.name), std::move(payload), window, platform::ReplyHandle(std::move(tx))};
    // The two runners differ in when the reply is there: the inline one has replied on return, the
    // runtime one needs its task run first.
    if (command.mode == Mode::Inline) {
      run_inline_command(app, command, std::move(inv));
    } else {
      start_runtime_command(app, command, std::move(inv));
      runtime->run_until_idle();
    }
    auto reply = rx.try_recv();
    EXPECT_TRUE(reply) << command.name << " left its caller waiting";
    // A missing reply has already been recorded as a failure above; the default Reply keeps the
    // caller from reading an empty result.
    return reply.value_or(platform::Reply{});
  }
};

TEST_F(CustomCommands, SlowRuntimeCommandDoesNotDelayAFastOne) {
  Command slow{"slow", Mode::Runtime, {}, body<&slow_body>()};
  Command fast{"fast", Mode::Runtime, {}, body<&fast_body>()};
  auto [stx, srx] = make_oneshot<platform::Reply>();
  auto [ftx, frx] = make_oneshot<platform::Reply>();
  start_runtime_command(app, slow, {"slow", json::object(), "main", platform::ReplyHandle(std::move(stx))});
  start_runtime_command(app, fast, {"fast", json::object(), "main", platform::ReplyHandle(std::move(ftx))});
  // Idle is reached while the slow task still waits on its timer, so the fast reply is there and
  // the slow one is Empty, although the slow command was started first.
  runtime->run_until_idle();
  EXPECT_EQ(*frx.try_recv(), ok("\"fast\""));
  EXPECT_EQ(srx.try_recv().error(), RecvError::Empty);
  // Moves the clock by exactly the length of the sleep, which is enough to wake the slow body.
  runtime->advance(std::chrono::seconds(30));
  EXPECT_TRUE(g_slow_done);
  EXPECT_EQ(*srx.try_recv(), ok("\"slow\""));
}

TEST_F(CustomCommands, ThrowingBodyRepliesWithAnErrorAndIsLogged) {
  Command inline_cmd{"explodes", Mode::Inline, {}, body<&throwing_body>()};
  // Covers the second route an exception can take: out of a task that the runtime runs, and not
  // out of a direct call.
  Command runtime_cmd{"explodes_later", Mode::Runtime, {}, body<&throwing_async_body>()};
  EXPECT_EQ(run(inline_cmd), failure("Command explodes failed with an unexpected error: boom"));
  EXPECT_EQ(run(runtime_cmd), failure("Command explodes_later failed with an unexpected error: async boom"));
  EXPECT_GE(count_logged("Command explodes_later failed with an unexpected error: async boom"), 1);
  // A later invocation is not affected.
  EXPECT_EQ(call("test_command"), ok("\"Test successful!\""));
}

TEST_F(CustomCommands, ResultBodiesReplyValueOrErrorString) {
  Command cmd{"maybe", Mode::Inline, {req("flag", kBool)}, body<&failing_body>()};
  EXPECT_EQ(run(cmd, {{"flag", true}}), ok("true"));
  // An error text that is not valid UTF-8 still reaches the caller.
  auto reply = run(cmd, {{"flag", false}});
  EXPECT_FALSE(reply.success);
  // The bytes EF BF BD are U+FFFD, the replacement character: the single invalid byte is exchanged
  // and the text around it is kept.
  EXPECT_EQ(json::parse(reply.body).get<std::string>(), "bad \xef\xbf\xbd byte");
}

TEST_F(CustomCommands, UnwritableValueBecomesTheWritersMessage) {
  Command cmd{"echo", Mode::Runtime, {req("text", kString), opt("suffix", kString)}, body<&echo_body>()};
  EXPECT_EQ(run(cmd, {{"text", "a"}}), ok("\"a/none\""));
  // An explicit null counts as a missing optional argument, so value_or supplies "none" just as in
  // the call before.
  EXPECT_EQ(run(cmd, {{"text", "a"}, {"suffix", nullptr}}), ok("\"a/none\""));
  EXPECT_EQ(run(cmd, {{"text", "a"}, {"suffix", "b"}}), ok("\"a/b\""));
  // The body returns the bad byte as a value, "\xff/none". Unlike an error text, a value is not
  // repaired: the JSON writer refuses it and its message becomes the error reply.
  auto reply = run(cmd, {{"text", "\xff"}});
  EXPECT_FALSE(reply.success);
  EXPECT_NE(reply.body.find("invalid UTF-8"), std::string::npos) << reply.body;
}

TEST_F(CustomCommands, ManagedStateArgumentNamesTheFieldWhenMissing) {
  Command cmd{"with_state", Mode::Inline, {state_arg<Managed>("state"), req("id", kString)}, body<&state_body>()};
  // The state error comes first, before the missing key.
  EXPECT_EQ(run(cmd), failure("state not managed for field `state` on command `with_state`. You must call "
                              "`.manage()` before using this command"));
  state.manage(std::make_shared<Managed>());
  // With the state now managed, the same empty payload gets one step further and fails on the
  // missing id.
  EXPECT_EQ(run(cmd), failure("invalid args `id` for command `with_state`: command with_state missing required key id"));
  EXPECT_EQ(run(cmd, {{"id", "x"}}), ok("7"));
}

// Its message is used as it stands: the runner puts the argument and command names in front, and
// this text follows the colon.
Result<void> read_thing(const json& value) {
  if (!value.is_object()) return fail("invalid type: not a map, expected struct Thing");
  if (!value.contains("id")) return fail("missing field `id`");
  return {};
}
int count_things(Call& call) { return static_cast<int>(call.get<std::vector<json>>("things").size()); }

TEST_F(CustomCommands, RecordReaderOfTheOwnerReplacesTheShapeCheck) {
  Command cmd{"things", Mode::Inline, {req("things", record_list("Thing", &read_thing))}, body<&count_things>()};
  EXPECT_EQ(run(cmd, {{"things", {{{"id", 1}}, {{"id", 2}}}}}), ok("2"));
  // The first element passes and the second, an empty object, fails, so the reader is applied to
  // the elements of the list and one bad element refuses the whole argument.
  EXPECT_EQ(run(cmd, {{"things", {{{"id", 1}}, json::object()}}}),
            failure("invalid args `things` for command `things`: missing field `id`"));
}

std::vector<Reading> readings(Call&) { return {Reading{"z", 3, 0.5}, Reading{"y", -1, std::nullopt}}; }

TEST_F(CustomCommands, DeclaredRecordsReplyInDeclarationOrder) {
  Command cmd{"readings", Mode::Runtime, {}, body<&readings>()};
  // An empty optional is written as null and keeps its place; the key is not dropped.
  EXPECT_EQ(run(cmd), ok(R"([{"zed":"z","alpha":3,"level":0.5},{"zed":"y","alpha":-1,"level":null}])"));
}

TEST_F(SurfaceTest, ManyRuntimeCallsEachGetTheirOwnReply) {
  std::vector<OneShotReceiver<platform::Reply>> receivers;
  // Odd calls go to test_command and even ones to get_calendars, so a reply delivered to a
  // neighbour's receiver would have the wrong body.
  for (int i = 0; i < 200; ++i) receivers.push_back(shell.invoke(i % 2 ? "test_command" : "get_calendars", json::object()));
  runtime->run_until_idle();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(*receivers[i].try_recv(), ok(i % 2 ? "\"Test successful!\"" : "[]"));
}

}  // namespace
}  // namespace ql::commands::test
