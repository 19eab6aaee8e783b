#pragma once
// What the cloud-road checks share: the program, started with its test
// bridge, signed in to the local environment through a fake cloud program
// that signs in at once (--sign-in-at-once), as the login window would be
// led through the fake identity provider's redirect; and the workspace
// context of the seeded workspace for the Collection commands.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include "bridge_caller.hpp"
#include "core/nlohmann.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"

namespace ql::test {

// The seeded workspace as the picker stores it (its segment identifier),
// in the local environment.
inline constexpr const char* kSeededWorkspace = "analytical-engines";
inline nlohmann::json seeded_workspace() { return {{"workspaceId", kSeededWorkspace}, {"useLocal", true}}; }

// The value the workspace picker stores for the workspace shown as `name`:
// the segment identifier of the listed entry, or "" when none is listed.
inline std::string picker_value(const nlohmann::json& listed, const std::string& name) {
  if (!listed.is_array()) return {};
  for (const auto& workspace : listed)
    if (workspace.value("name", "") == name) return workspace.value("segment_identifier", "");
  return {};
}

// The link of the fake's login page that signs `person` in, or "".
inline std::string sign_in_link(const std::string& page, const std::string& person) {
  const auto text = page.find(">Sign in as " + person + "</a>");
  if (text == std::string::npos) return {};
  const auto href = page.rfind("href=\"", text);
  if (href == std::string::npos) return {};
  std::string link = page.substr(href + 6, page.find('"', href + 6) - href - 6);
  for (std::size_t at; (at = link.find("&amp;")) != std::string::npos;) link.replace(at, 5, "&");
  return link;
}

// The login window's road: the authorisation address, the fake's login
// page when it shows one (its link for `person`), the fake's redirect to
// the program's callback, and the callback handed to the window's
// navigation rule. No workspace is chosen yet.
inline ::testing::AssertionResult sign_in_through_fake_only(BridgeCaller& caller, const BridgeAddress& bridge,
                                                            ProgramProcess& program, FakeCloudProcess& cloud,
                                                            const std::string& person = "Ada Lovelace") {
  using namespace std::chrono_literals;
  auto started = caller.invoke(bridge, "start_auth_flow", {{"useLocal", true}});
  if (started.value("ok", false) != true) return ::testing::AssertionFailure() << started.dump();
  const auto url = started["value"].get<std::string>();
  if (!program.wait_for_line("[shell] create auth", 10s)) return ::testing::AssertionFailure() << "no login window";
  caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", url}});
  auto [status, body, callback] = cloud.get(url);
  if (status == 200) {
    const auto link = sign_in_link(body, person);
    if (link.empty()) return ::testing::AssertionFailure() << "no link for " << person << " on " << body;
    caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", cloud.address() + link}});
    std::tie(status, body, callback) = cloud.get(cloud.address() + link);
  }
  if (status != 302 || !callback.starts_with("quillory://callback?code="))
    return ::testing::AssertionFailure() << status << " " << body << " " << callback;
  caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", callback}});
  if (!program.wait_for_line("[event] auth-completed null", 30s))
    return ::testing::AssertionFailure() << "the sign-in did not complete";
  return ::testing::AssertionSuccess();
}

// The same road, then the seeded workspace is chosen as the picker
// chooses it: from the listed workspaces, by the value it stores.
inline ::testing::AssertionResult sign_in_through_fake(BridgeCaller& caller, const BridgeAddress& bridge,
                                                       ProgramProcess& program, FakeCloudProcess& cloud,
                                                       const std::string& person = "Ada Lovelace") {
  if (auto signed_in = sign_in_through_fake_only(caller, bridge, program, cloud, person); !signed_in) return signed_in;
  auto listed = caller.invoke(bridge, "get_workspaces", {{"useLocal", true}});
  const auto value = picker_value(listed.value("value", nlohmann::json()), "Analytical Engines");
  if (value.empty()) return ::testing::AssertionFailure() << "no seeded workspace listed: " << listed.dump();
  auto chosen = caller.invoke(bridge, "set_selected_workspace", {{"workspaceId", value}});
  if (chosen.value("ok", false) != true) return ::testing::AssertionFailure() << chosen.dump();
  return ::testing::AssertionSuccess();
}

// Signs the home in once, through a start with the test bridge that quits
// afterwards, so that the windowed start a check makes next is signed in.
// Fails the test otherwise (call it under ASSERT_NO_FATAL_FAILURE).
inline void sign_in_once(BridgeCaller& caller, FakeCloudProcess& cloud) {
  using namespace std::chrono_literals;
  std::optional<ProgramProcess> program;
  BridgeAddress bridge;
  start_bridged_program(program, bridge, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(sign_in_through_fake(caller, bridge, *program, cloud)) << printed_output(*program);
  program->type("quit");
  ASSERT_EQ(program->wait_exit(60s), 0) << printed_output(*program);
}

}  // namespace ql::test
