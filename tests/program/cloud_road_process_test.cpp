// The cloud features end to end, as a person tries them offline: the fake
// cloud program started with one command, the real program pointed at it
// through its local API base, signed in on the fake's login page and
// listing the seeded workspace; then both end and nothing is left running.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/temp_file.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Whether something accepts connections on 127.0.0.1:`port`.
bool listening(std::uint16_t port) {
  // The socket is close-on-exec, so a program started by the test cannot inherit it. Each call
  // opens its own socket, since one that has been connected cannot be used to try again.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The socket API takes port and address in network byte order, hence htons here and htonl for
  // the loopback address.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With no listener on the port the connection is refused, connect returns -1 and the result is
  // false. The result is kept in a variable because the descriptor is closed before returning.
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::uint16_t port_of(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// The processes whose parent is `pid`.
std::vector<std::string> children_of(pid_t pid) {
  // Walks /proc and compares the parent recorded in each process's stat line. Only direct children
  // are found, not grandchildren.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    // Entries that are not processes have no readable stat line, and a process can end between
    // being listed and being opened. Both are passed over rather than failing the test.
    if (!stat || !std::getline(stat, text)) continue;
    // "pid (name) state ppid ...": the name may hold spaces.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    // Skips the closing parenthesis and the space after it. For "412 (my prog) S 77 ..." the
    // parenthesis is at index 12, so reading starts at 14 with state "S" and then parent 77.
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    // Keeps the pid with the name in parentheses, such as "412 (my prog)".
    if (parent == pid) found.push_back(text.substr(0, close + 1));
  }
  return found;
}

// Googletest makes a new fixture for each test, so no test sees another's keyring bus or bridge
// caller. The bus exists from the start, but a test that signs in must call start_keyring itself.
struct CloudRoadTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::BridgeCaller caller;
  ql::test::SecretServiceBus bus;

  // A child process takes its environment when it starts, so the variables are set here, before a
  // test body can start the program. The bus is a member and is already constructed when its
  // address is read.
  CloudRoadTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  }
  // Writes the whole settings file, not a merge, so a test that needs more keys writes its own.
  // The folder is created first, as the file goes directly into it.
  void point_at(const std::string& address) {
    std::filesystem::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"local_api_base", address}, {"use_local_ql", true}}.dump()));
  }
};

// The test plays the login window's part: it fetches each page itself with cloud.get and reports
// the same address to the program as a navigation of the "auth" window.
TEST_F(CloudRoadTest, TheProgramSignsInOnTheFakesLoginPageAndListsTheSeededWorkspace) {
  // A machine that cannot run a private keyring skips the test instead of failing it.
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud;
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  point_at(cloud.address());
  // Left empty here and filled by start_bridged_program along with the bridge address. Being
  // declared after the fake, it is destroyed first, so the program never outlives its cloud on an
  // early return.
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {});

  auto started = caller.invoke(bridge, "start_auth_flow", {{"useLocal", true}});
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  const auto url = started["value"].get<std::string>();
  // The prefix holds the fake's own address, which shows that the program took its login server
  // from the local API base.
  ASSERT_TRUE(url.starts_with(cloud.address() + "/realms/quillory/protocol/openid-connect/auth?")) << url;
  EXPECT_TRUE(program->wait_for_line("[shell] create auth", 10s));
  EXPECT_EQ(caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", url}}), ql::test::ok_reply(true));

  // The login window shows the fake's page; its one link signs the seeded
  // person in, and the provider's redirect goes back to the window.
  auto [page_status, page, no_redirect] = cloud.get(url);
  ASSERT_EQ(page_status, 200) << page;
  EXPECT_NE(page.find("Sign in as Ada Lovelace"), std::string::npos) << page;
  // The 6 is the length of href=" itself, so the link runs from there to the next quote. In <a
  // href="/x?y"> the match is at 3, the link starts at 9 and the quote at 13 leaves four
  // characters. The link is relative, so the address goes in front.
  const auto href = page.find("href=\"") + 6;
  const auto link = cloud.address() + page.substr(href, page.find('"', href) - href);
  EXPECT_EQ(caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", link}}), ql::test::ok_reply(true));
  auto [click_status, click_body, callback] = cloud.get(link);
  // cloud.get hands back the redirect's target instead of following it, which is how the callback
  // with its code can be read here.
  ASSERT_EQ(click_status, 302) << click_body;
  ASSERT_TRUE(callback.starts_with("quillory://callback?code=")) << callback;
  EXPECT_EQ(caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", callback}}), ql::test::ok_reply(false));
  // All the calls below need the signed-in session, so the test stops here if the event does not
  // come.
  ASSERT_TRUE(program->wait_for_line("[event] auth-completed null", 30s)) << ql::test::printed_output(*program);

  auto profile = caller.invoke(bridge, "get_user_info", {{"useLocal", true}});
  ASSERT_EQ(profile.value("ok", false), true) << profile.dump();
  EXPECT_EQ(profile["value"]["sub"], "user-1");
  EXPECT_EQ(profile["value"]["email"], "ada@example.com");

  // The complete expected reply, kept because the same listing is compared again after the fault
  // and its value feeds the picker below.
  const auto seeded =
      ql::test::ok_reply(json::array({{{"id", 1}, {"name", "Analytical Engines"}, {"segment_identifier", "analytical-engines"}}}));
  EXPECT_EQ(caller.invoke(bridge, "get_workspaces", {{"useLocal", true}}), seeded);

  // A fault put on the fake from outside reaches the program once.
  ASSERT_TRUE(cloud.fault("POST", "/v1/graphql", "malformed"));
  auto faulted = caller.invoke(bridge, "get_workspaces", {{"useLocal", true}});
  // The default is true here, unlike in the success checks, so a reply with no "ok" at all fails
  // this check too.
  EXPECT_EQ(faulted.value("ok", true), false) << faulted.dump();
  EXPECT_EQ(caller.invoke(bridge, "get_workspaces", {{"useLocal", true}}), seeded);

  // The fake kept what the program sent: the code grant, and the workspace
  // query as a user with the issued token and no workspace key.
  const auto requests = cloud.requests();
  // The requests were copied before a workspace is chosen, so the folder listing further down does
  // not enter the counts.
  std::vector<json> token_posts, graphql_posts;
  for (const auto& request : requests) {
    if (request["path"] == "/realms/quillory/protocol/openid-connect/token") token_posts.push_back(request);
    if (request["path"] == "/v1/graphql") graphql_posts.push_back(request);
  }
  // One sign-in exchanges its code once. The assertion also guards the index on the next line.
  ASSERT_EQ(token_posts.size(), 1u) << requests.dump();
  EXPECT_NE(token_posts[0]["body"].get<std::string>().find("grant_type=authorization_code"), std::string::npos);
  // Three listings were asked for: the first, the faulted one and the one after it. Exactly three
  // posts mean that the program neither repeated the malformed one by itself nor answered a
  // listing without asking the cloud.
  ASSERT_EQ(graphql_posts.size(), 3u) << requests.dump();
  for (const auto& post : graphql_posts) {
    std::map<std::string, std::string> headers;
    // Headers are recorded as name and value pairs. Names are matched in their exact case, and a
    // header that was not sent reads as an empty string, which fails the comparisons below.
    for (const auto& header : post["headers"]) headers[header[0].get<std::string>()] = header[1].get<std::string>();
    EXPECT_EQ(headers["x-hasura-role"], "user");
    EXPECT_TRUE(headers["Authorization"].starts_with("Bearer ")) << post.dump();
    EXPECT_FALSE(headers.contains("x-quillory-organization-key")) << post.dump();
    // The body is a JSON array of operations, so the name is read from its first element.
    EXPECT_EQ(json::parse(post["body"].get<std::string>())[0]["operationName"], "useGetMyUsers_Query");
  }

  // Choosing the seeded workspace by the value the picker stores (its
  // segment identifier): the workspace's Collections are listed for it.
  const auto chosen = ql::test::picker_value(seeded["value"], "Analytical Engines");
  // The picker stores neither the numeric id 1 nor the display name; the calls below pass this
  // value as workspaceId.
  ASSERT_EQ(chosen, "analytical-engines");
  EXPECT_EQ(caller.invoke(bridge, "set_selected_workspace", {{"workspaceId", chosen}}), ql::test::ok_reply(nullptr));
  EXPECT_TRUE(program->wait_for_line(R"([event] quillory-workspace-changed {"workspaceId":"analytical-engines"})", 10s))
      << ql::test::printed_output(*program);
  auto listed = caller.invoke(bridge, "list_quillory_folders",
                              {{"request",
                                {{"context", {{"workspaceId", chosen}, {"useLocal", true}}},
                                 {"filter", {{"includeSubfolders", true}}}}}});
  ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
  std::vector<std::string> names;
  // A reply without "folders" leaves the list empty, so the search below fails and prints the
  // reply.
  for (const auto& folder : listed["value"].value("folders", json::array())) names.push_back(folder.value("name", ""));
  for (const auto* seeded_folder : {"Product", "Roadmap"})
    EXPECT_NE(std::find(names.begin(), names.end(), seeded_folder), names.end()) << listed.dump();

  // Then signing out, as the account menu does.
  EXPECT_EQ(caller.invoke(bridge, "logout"), ql::test::ok_reply(nullptr));
  EXPECT_EQ(caller.invoke(bridge, "is_authenticated"), ql::test::ok_reply(false));

  // The program ends while the fake is still serving, so anything it sends on its way out still
  // has a listener.
  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
  // The port and the children are read before the fake is stopped: once a process has ended, its
  // children get another parent and would no longer be found under its pid.
  const auto port = port_of(cloud.address());
  EXPECT_TRUE(children_of(cloud.process().pid()).empty());
  EXPECT_EQ(cloud.stop(), 0) << ql::test::printed_output(cloud.process());
  EXPECT_EQ(cloud.process().lines().back(), "fake cloud: stopped");
  EXPECT_FALSE(listening(port));
}

TEST_F(CloudRoadTest, TheSpeechAndLanguageFeaturesGoThroughTheFakesRecorderEndpoints) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  // The settings are written here rather than through point_at because the two "ql_agent" backends
  // must be in the same file.
  std::filesystem::create_directories(home.app_data());
  ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                    json{{"local_api_base", cloud.address()},
                                         {"use_local_ql", true},
                                         {"snippet_cleaner_backend", "ql_agent"},
                                         {"llm_backend", "ql_agent"}}
                                        .dump()));
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {});

  // Signed in at once, in the seeded workspace.
  auto started = caller.invoke(bridge, "start_auth_flow", {{"useLocal", true}});
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  // With sign-in at once the login address itself answers with the redirect, so there is no page
  // to read a link from.
  auto [status, body, callback] = cloud.get(started["value"].get<std::string>());
  ASSERT_EQ(status, 302) << body;
  EXPECT_EQ(caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", callback}}), ql::test::ok_reply(false));
  ASSERT_TRUE(program->wait_for_line("[event] auth-completed null", 30s)) << ql::test::printed_output(*program);
  // The transform's workspace header, checked at the end, carries this value.
  EXPECT_EQ(caller.invoke(bridge, "set_selected_workspace", {{"workspaceId", "analytical-engines"}}), ql::test::ok_reply(nullptr));

  // The dictation clean-up goes through the fake's transform.
  EXPECT_EQ(caller.invoke(bridge, "cleanup_dictation_text", {{"text", "lets  meet at noon"}}),
            ql::test::ok_reply("Lets meet at noon."));
  // A question to the cloud agent is answered from the fake's stream.
  auto answer = caller.invoke(bridge, "live_ask_question",
                              {{"transcript", "Ada: we ship on Friday."}, {"question", "When do we ship?"}});
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump() << ql::test::printed_output(*program);
  EXPECT_TRUE(answer["value"].get<std::string>().starts_with("The fake cloud agent heard: ")) << answer.dump();
  EXPECT_TRUE(program->wait_for_line("[event] llm-token \"The fake cloud agent heard: \"", 10s));

  // The workspace's credits run out: the agent says so to the front end.
  auto [set_status, set_body] = cloud.send(
      "POST", "/__fake/credits",
      json{{"workspace", "analytical-engines"},
           {"credits",
            {{"transcription", {{"isAllowed", false}, {"isUnlimited", false}}},
             {"chat", {{"isAllowed", false}, {"isUnlimited", false}}},
             {"subscription", {{"isActive", true}, {"plan", "pro"}}}}}}
          .dump());
  // The subscription stays active while both allowances are refused, so the refusal below comes
  // from the chat allowance and not from a missing plan.
  ASSERT_EQ(set_status, 200) << set_body;
  auto refused = caller.invoke(bridge, "live_ask_question", {{"transcript", "Ada: hi."}, {"question", "Anything?"}});
  EXPECT_EQ(refused.value("ok", true), false) << refused.dump();
  EXPECT_TRUE(program->wait_for_line(
      R"([event] ql-credits-exhausted {"service":"chat","message":"Quillory AI chat credits exhausted."})", 10s))
      << ql::test::printed_output(*program);

  // The key status lists the four providers, a saved key at once.
  EXPECT_EQ(caller.invoke(bridge, "save_cloud_api_key", {{"provider", "groq"}, {"apiKey", "gsk-road"}}), ql::test::ok_reply(nullptr));
  auto keys = caller.invoke(bridge, "get_cloud_api_key_status");
  ASSERT_EQ(keys.value("ok", false), true) << keys.dump();
  // Guards the fixed indexes below; the comparison of the whole list then pins the order, with
  // groq at 3 and deepgram at 0.
  ASSERT_EQ(keys["value"].size(), 4u) << keys.dump();
  std::vector<std::string> providers;
  for (const auto& row : keys["value"]) providers.push_back(row["provider"].get<std::string>());
  EXPECT_EQ(providers, (std::vector<std::string>{"deepgram", "openai", "anthropic", "groq"}));
  EXPECT_EQ(keys["value"][3]["has_key"], true);
  EXPECT_EQ(keys["value"][0]["has_key"], false);
  // The status may say that a key exists but must not contain its text anywhere in the reply.
  EXPECT_EQ(keys.dump().find("gsk-road"), std::string::npos);

  // What the fake received: the transform and the chat as the workspace.
  std::size_t transforms = 0, chats = 0;
  for (const auto& request : cloud.requests()) {
    std::map<std::string, std::string> headers;
    for (const auto& header : request["headers"]) headers[header[0].get<std::string>()] = header[1].get<std::string>();
    if (request["path"] == "/v3/rest/recorder/transform" && request["method"] == "POST") {
      ++transforms;
      EXPECT_EQ(headers["x-quillory-organization-key"], "analytical-engines");
    }
    if (request["path"] == "/v3/rest/recorder/chat") ++chats;
  }
  EXPECT_EQ(transforms, 1u);
  // Two questions were asked but only one reached the chat endpoint: the one asked after the
  // credits ran out was refused before it was sent there.
  EXPECT_EQ(chats, 1u);

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
  EXPECT_EQ(cloud.stop(), 0) << ql::test::printed_output(cloud.process());
}

TEST_F(CloudRoadTest, TheFakeCloudProgramStartsWithOneCommandAndRefusesWhatItCannotServe) {
  // A free port, asked for by number.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which asks the kernel to pick a free one; getsockname
  // then reads back which it chose. The probe is closed before the fake starts, as the fake could
  // not bind the port otherwise.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto free_port = ntohs(address.sin_port);
  ::close(probe);
  {
    // The block ends the first fake before the refusal cases run.
    ql::test::FakeCloudProcess cloud({"--port", std::to_string(free_port), "--sign-in-at-once"});
    ASSERT_EQ(cloud.address(), "http://127.0.0.1:" + std::to_string(free_port)) << ql::test::printed_output(cloud.process());
    EXPECT_EQ(cloud.requests(), json::array());

    // Taken now: a second one says so and ends.
    ql::test::ProgramProcess second(ql::test::ProgramProcess::Other{ql::test::beside_test_program(QL_FAKE_CLOUD_PATH)},
                                    {"--port", std::to_string(free_port)});
    // Exit code 1 stands for a start that failed on a port or seed; the cases below expect 2 for
    // arguments the program does not accept.
    EXPECT_EQ(second.wait_exit(20s), 1);
    // Reads on briefly after the exit, so that output still on its way is in lines() before it is
    // searched.
    second.read_for(50ms);
    EXPECT_TRUE(ql::test::any_line_contains(second.lines(), "fake cloud: ")) << ql::test::printed_output(second);
    // The refused second start must not have disturbed the fake that holds the port.
    EXPECT_EQ(cloud.stop(), 0);
  }

  const auto seed = home.root() / "seed.json";
  struct Case {
    std::vector<std::string> args;
    std::string seed_text;  // written to `seed` first when not empty
    int exit_code;
    std::string says;
  };
  // The first seed has a folder with no organization, and the message must name both its index 0
  // and its id 1. The second case has no seed text, so nothing is written and its file stays
  // missing.
  const std::vector<Case> cases{
      {{"--seed", seed.string()}, R"({"folders":[{"id":1}]})", 1, "seed: folders[0] (id 1) has no \"organization_id\""},
      {{"--seed", (home.root() / "missing.json").string()}, "", 1, "fake cloud: cannot read the seed"},
      {{"--port", "http"}, "", 2, "usage: ql-fake-cloud"},
      {{"--listen-everywhere"}, "", 2, "usage: ql-fake-cloud"},
  };
  for (const auto& c : cases) {
    if (!c.seed_text.empty()) ASSERT_TRUE(write_file_atomically(seed, c.seed_text));
    ql::test::ProgramProcess refused(ql::test::ProgramProcess::Other{ql::test::beside_test_program(QL_FAKE_CLOUD_PATH)},
                                     c.args);
    // The first argument labels a failure, so each case needs at least one.
    EXPECT_EQ(refused.wait_exit(20s), c.exit_code) << c.args.front();
    refused.read_for(50ms);
    EXPECT_TRUE(ql::test::any_line_contains(refused.lines(), c.says)) << ql::test::printed_output(refused);
  }
}

}  // namespace
}  // namespace ql::program::test
