// With offline mode on, as every start has it, the program in its own
// windows sends nothing the user did not ask for: every connection to a
// host not on this machine is sent to one loopback listener, which records
// what came (the TLS server name, or an HTTP request's first line), and a
// start left alone past its background work (the pages' first update and
// model checks, the speech model's background upgrade a record asks to
// resume) leaves it with nothing.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "sound_machine.hpp"
#include "windowed_program.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace offline_start_windows {

using namespace std::chrono_literals;

// The server name of a TLS ClientHello, else empty.
std::string tls_server_name(const std::string& hello) {
  const auto byte = [&](std::size_t i) -> unsigned { return i < hello.size() ? static_cast<unsigned char>(hello[i]) : 0; };
  const auto two = [&](std::size_t i) { return (byte(i) << 8) | byte(i + 1); };
  if (byte(0) != 0x16 || byte(5) != 0x01) return {};
  std::size_t at = 5 + 4 + 2 + 32;  // record and handshake heads, version, random
  at += 1 + byte(at);               // session id
  at += 2 + two(at);                // cipher suites
  at += 1 + byte(at);               // compression methods
  const std::size_t end = at + 2 + two(at);
  for (at += 2; at + 4 <= end && at + 4 <= hello.size();) {
    const unsigned type = two(at);
    const unsigned length = two(at + 2);
    if (type == 0 && byte(at + 6) == 0) {  // server_name, host_name
      const unsigned name_length = two(at + 7);
      return hello.substr(at + 9, name_length);
    }
    at += 4 + length;
  }
  return {};
}

// A listener on a free loopback port that keeps, for each connection, what
// it was for: "TLS <server name>" or the first line of a plain request.
class OutsideListener {
 public:
  OutsideListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OutsideListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  OutsideListener(const OutsideListener&) = delete;
  OutsideListener& operator=(const OutsideListener&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd listening{fd_, POLLIN, 0};
      if (::poll(&listening, 1, 100) <= 0) continue;
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) continue;
      // What the client sends first, within a second (nothing is answered:
      // the request then fails as an unreachable host's would).
      std::string first;
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 1000) > 0) {
        char buf[4096];
        const ssize_t n = ::read(connection, buf, sizeof buf);
        if (n > 0) first.assign(buf, static_cast<std::size_t>(n));
      }
      ::close(connection);
      std::string what = tls_server_name(first);
      if (!what.empty())
        what = "TLS " + what;
      else
        what = first.substr(0, first.find('\r'));
      std::lock_guard lock(mutex_);
      seen_.push_back(what.empty() ? std::string("(a connection that sent nothing)") : what);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

struct OfflineStartWindowsTest : ProgramWindowsTest {};

TEST_F(OfflineStartWindowsTest, AStartWithOfflineModeOnReachesNoOutsideHost) {
  OutsideListener listener;
  ASSERT_NE(listener.port(), 0) << "no loopback listener";
  env.set("QL_OUTSIDE_HOSTS_TO_PORT", std::to_string(listener.port()));
  // A sound server, so the pages find a microphone as on a user's desktop.
  test::SoundMachine sound;
  if (auto started = sound.start(/*output_tone=*/false); started) env.set("PULSE_SERVER", sound.address());
  // Past the first-run setup, with the speech model's background upgrade
  // left half done at the last run: the start would resume its download.
  const auto log = finish_onboarding_keeping_the_log({{"engine_upgrade",
                                                       {{"target_model", "ggml-distil-small.en.bin"},
                                                        {"status", "downloading"},
                                                        {"last_error", nullptr},
                                                        {"attempts", 1}}}});
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  ASSERT_TRUE(x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s)) << "the dashboard never opened";
  // The pages' own first checks run within a few seconds of their start
  // (updates after 2 s, models after 1 s); the core's upgrade at once.
  program.read_for(20s);
  std::ifstream in(log);
  const std::string logged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(listener.seen(), std::vector<std::string>{}) << logged;
  EXPECT_TRUE(logged.contains("Offline mode is on; the background download waits until it is turned off"))
      << "the upgrade was never asked to resume\n"
      << logged;

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
}

// The same listener sees the program's traffic once the user turns offline
// mode off: the half-done upgrade's download goes out then, and nothing
// before (the check above would not see a request the seam let by), not
// even for the changelog and release notes a page asks for.
struct OfflineSwitchProcessTest : ::testing::Test, test::ProgramHome {
  test::BridgeCaller caller;
};

TEST_F(OfflineSwitchProcessTest, TurningOfflineModeOffSendsTheWaitingUpgradeToTheListener) {
  OutsideListener listener;
  ASSERT_NE(listener.port(), 0) << "no loopback listener";
  env.set("QL_OUTSIDE_HOSTS_TO_PORT", std::to_string(listener.port()));
  std::filesystem::create_directories(home.app_data());
  std::ofstream(home.app_data() / "settings.json")
      << nlohmann::json{{"onboarding", {{"completed", true}}},
                        {"debug_logging_enabled", true},
                        {"engine_upgrade",
                         {{"target_model", "ggml-distil-small.en.bin"},
                          {"status", "downloading"},
                          {"last_error", nullptr},
                          {"attempts", 1}}}}
             .dump();
  test::ProgramProcess program({"--test-bridge"});
  auto bridge = test::bridge_of(program);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(program.wait_for_line("[host] ready"));
  program.read_for(3s);
  // The settings' Changelog and the release-notes dialog stay on this
  // machine too: the built-in changelog, and no notes from the download host.
  const auto changelog = caller.invoke(*bridge, "get_changelog");
  EXPECT_TRUE(changelog.value("value", std::string()).starts_with("# Changelog")) << changelog.dump().substr(0, 300);
  EXPECT_EQ(caller.invoke(*bridge, "fetch_release_notes", {{"version", "9.9.9"}}),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(listener.seen(), std::vector<std::string>{});
  EXPECT_EQ(caller.invoke(*bridge, "set_offline_mode", {{"enabled", false}}).value("ok", false), true);
  std::vector<std::string> seen;
  for (int i = 0; i < 300 && (seen = listener.seen()).empty(); ++i) std::this_thread::sleep_for(100ms);
  std::ifstream in(home.app_data() / "logs" / "recorder.log");
  ASSERT_FALSE(seen.empty()) << "nothing reached the listener with offline mode off\n"
                             << std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(seen.front(), "TLS huggingface.co");
}

// The listener itself sees an outside request: what the check above relies
// on. A TLS hello names its host; a plain request gives its first line.
TEST(OfflineStartListener, RecordsTheHostOfATlsHelloAndAPlainRequestsLine) {
  OutsideListener listener;
  ASSERT_NE(listener.port(), 0);
  const auto send = [&](const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    char c;
    (void)::read(fd, &c, 1);  // until the listener closes
    ::close(fd);
  };
  // A ClientHello with one cipher suite and a server_name extension.
  const std::string host = "huggingface.co";
  std::string sni;
  sni += '\0';
  sni += '\0';  // type server_name
  const auto put16 = [](std::string& s, std::size_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xff);
  };
  put16(sni, host.size() + 5);
  put16(sni, host.size() + 3);
  sni += '\0';
  put16(sni, host.size());
  sni += host;
  std::string body = std::string("\x03\x03", 2) + std::string(32, 'r') + std::string(1, '\0');
  put16(body, 2);
  body += std::string("\x13\x01", 2);
  body += std::string("\x01\x00", 2);
  put16(body, sni.size());
  body += sni;
  std::string hello = std::string(1, '\x01') + std::string(1, '\0');
  put16(hello, body.size());
  hello += body;
  std::string record = std::string("\x16\x03\x01", 3);
  put16(record, hello.size());
  record += hello;
  send(record);
  send("GET /desktop/latest-linux-x86_64.json HTTP/1.1\r\nHost: downloads.quillory.com\r\n\r\n");
  std::vector<std::string> seen;
  for (int i = 0; i < 100 && (seen = listener.seen()).size() < 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(seen, (std::vector<std::string>{"TLS huggingface.co", "GET /desktop/latest-linux-x86_64.json HTTP/1.1"}));
}

}  // namespace offline_start_windows
}  // namespace ql::program
