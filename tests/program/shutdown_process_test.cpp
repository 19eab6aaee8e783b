// The real program ended by SIGTERM while it is busy: pages connected to
// its loopback bridge, commands that write to the library in flight, its
// background tasks running. It must end on its own with exit code 0, with
// no report from the sanitizers it was built with, its
// library intact and its graceful exit recorded (the start-up sentinel
// cleared).

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/build_paths.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"
#include "program_process.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The whole output of the program so far, read until `needle` appears.
std::optional<std::string> wait_for_output(const fs::path& output, const std::string& needle,
                                           std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string text = read_text(output);
    if (text.find(needle) != std::string::npos) return text;
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// The exit code (128 + signal), or nullopt when it is still running at `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// "ok", or what SQLite found.
std::string integrity_of(const fs::path& db_path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return why;
  }
  std::string result;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!result.empty()) result += "; ";
      result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
  } else {
    result = sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return result;
}

struct ProgramShutdownTest : ::testing::Test, ql::test::ProgramHome {
  fs::path output = home.root() / "program.out";

  ProgramShutdownTest() {
    // Every sanitizer report fails the run, leaks at exit included: the
    // sessions still open when the runtime stops must be freed with it.
    env.add_sanitizer_options("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1");
    env.add_sanitizer_options("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1");
  }
};

// What the load loops saw.
struct ShutdownLoad {
  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
};

// Starts and stops recordings through the bridge until told to stop or the
// program is gone. Without audio capture each start writes the recording's
// row and folder and then undoes both: a writer of the library, every time.
Task<void> drive_recording_commands(std::string origin, std::string token, std::shared_ptr<ShutdownLoad> load) {
  net::HttpClient client;
  const char* commands[] = {"start_recording", "get_recording_status", "stop_recording"};
  for (int i = 0; !load->stop.load(); ++i) {
    const json body = {{"cmd", commands[i % 3]}, {"args", json::object()}, {"label", "main"}};
    net::HttpRequest request{.method = "POST",
                             .url = origin + "/invoke",
                             .headers = {{"x-ql-token", token}, {"Content-Type", "application/json"}},
                             .body = body.dump()};
    auto response = co_await client.send(std::move(request));
    if (!response) co_return;  // the program has gone
    auto text = co_await response->text();
    if (!text) co_return;
    load->answered.fetch_add(1);
  }
}

TEST_F(ProgramShutdownTest, SigtermWhileBusyEndsCleanlyWithTheLibraryIntact) {
  const pid_t pid = ql::test::spawn_program({ql::test::beside_test_program(QL_PROGRAM_PATH), "--test-bridge"}, {}, &output);
  ASSERT_GT(pid, 0);
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    ~Reaper() {
      if (!reaped) ql::test::end_program(pid);
    }
  } reaper{pid};

  auto ready = wait_for_output(output, "[host] ready", 60s);
  ASSERT_TRUE(ready) << "the program did not come up:\n" << read_text(output);
  std::smatch bridge;
  ASSERT_TRUE(std::regex_search(*ready, bridge, std::regex(R"(\[bridge\] (http://127\.0\.0\.1:(\d+)) token (\w+))")))
      << *ready;
  const std::string origin = bridge[1];
  const std::string port = bridge[2];
  const std::string token = bridge[3];

  Runtime rt{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  // Pages listening for events: open server sessions at the signal.
  std::vector<net::WebSocket> pages;
  for (const char* label : {"main", "dashboard"}) {
    auto connect = [&, label]() -> Task<net::NetResult<net::WebSocket>> {
      net::WsConnectOptions o{.url = fmt::format("ws://127.0.0.1:{}/events?token={}&label={}", port, token, label)};
      co_return co_await net::connect_websocket(rt.executor(), std::move(o));
    };
    auto page = rt.block_on(std::move(connect), 20s);
    ASSERT_TRUE(page) << page.error().message;
    pages.push_back(std::move(*page));
  }
  auto load = std::make_shared<ShutdownLoad>();
  std::vector<JoinHandle<void>> drivers;
  for (int i = 0; i < 3; ++i) drivers.push_back(spawn(rt.executor(), drive_recording_commands(origin, token, load)));
  // Commands in flight, then the signal.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (load->answered.load() < 30 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_GE(load->answered.load(), 30) << "the commands did not run:\n" << read_text(output);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);

  const auto code = wait_exit(pid, 60s);
  const std::string stacks = code ? std::string() : ql::test::thread_stacks(pid);
  reaper.reaped = code.has_value();
  load->stop = true;
  for (auto& driver : drivers) {
    auto joined = [&driver]() -> Task<void> { co_await driver.join(); };
    rt.block_on(std::move(joined), 60s);
  }
  for (auto& page : pages) page.abort();

  const std::string text = read_text(output);
  ASSERT_TRUE(code) << "the program did not end within 60 s of SIGTERM:\n" << text << "\nits threads:\n" << stacks;
  EXPECT_EQ(*code, 0) << text;
  EXPECT_NE(text.find("[host] exit 0"), std::string::npos) << text;
  for (const char* report : {"Sanitizer", "runtime error:", "WARNING: ThreadSanitizer"})
    EXPECT_EQ(text.find(report), std::string::npos) << "a sanitizer reported (" << report << "):\n" << text;

  // The library: every database the program keeps, checked whole.
  std::vector<fs::path> databases;
  for (const auto& entry : fs::recursive_directory_iterator(home.root()))
    if (entry.path().filename() == "recordings.db") databases.push_back(entry.path());
  ASSERT_EQ(databases.size(), 1u);
  EXPECT_EQ(integrity_of(databases.front()), "ok");

  // The graceful exit: the start-up sentinel cleared.
  auto health = SettingsStore::open(home.app_data() / "startup_health.json");
  ASSERT_TRUE(health);
  EXPECT_EQ((*health)->entries().value("state", json())["startupInProgress"], false);
}

}  // namespace
}  // namespace ql::program::test
