/*
 * Brings up dbus-daemon and, on request, gnome-keyring-daemon as children, and counts each as
 * started only when the bus says so. Both starts poll name_has_owner(): an answer of either kind
 * proves that the bus is up, while only "true" proves that the keyring has taken its name. The
 * keyring's start brings up the bus first, and teardown runs the other way round. bus_ and
 * keyring_ are empty after a failed start, so a start can be tried again.
 */
#include "support/secret_service_bus.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace ql::test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// A session bus that accepts this user only and finds no service files.
std::string bus_config(const std::filesystem::path& socket) {
  // dbus-daemon refuses what no rule allows, so the `own` rule is what lets the keyring daemon
  // claim org.freedesktop.secrets.
  return fmt::format(
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:path={}</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "  <policy context=\"default\">\n"
      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
      "    <allow eavesdrop=\"true\"/>\n"
      "    <allow own=\"*\"/>\n"
      "  </policy>\n"
      "</busconfig>\n",
      socket.string());
}

}  // namespace

// The keyring is a client of the bus, so it goes first. dir_ is declared before both children and
// thus outlives them, with the socket and the keyring files.
SecretServiceBus::~SecretServiceBus() {
  stop_keyring();
  if (bus_) bus_->kill(std::chrono::milliseconds(500));
}

std::string SecretServiceBus::address() const { return "unix:path=" + (dir_.path() / "bus").string(); }

// Keeps "no answer" apart from "no owner": nullopt when gdbus cannot run, fails or times out,
// false when the bus replied that nobody owns the name.
std::optional<bool> SecretServiceBus::name_has_owner(const std::string& name) const {
  ChildSpec spec;
  spec.argv = {"gdbus",
               "call",
               "--address",
               address(),
               "--dest",
               "org.freedesktop.DBus",
               "--object-path",
               "/org/freedesktop/DBus",
               "--method",
               "org.freedesktop.DBus.NameHasOwner",
               name};
  spec.out = ChildStream::Pipe;
  spec.err = ChildStream::Pipe;
  RunLimits limits;
  // Keeps a bus that accepts the connection but never replies from blocking the polling loops.
  limits.timeout = std::chrono::seconds(5);
  auto ran = run_child(spec, limits);
  if (!ran || !ran->status.success()) return std::nullopt;
  // gdbus prints the reply as a tuple, "(true,)" or "(false,)", so looking for the word is enough.
  return ran->out.find("true") != std::string::npos;
}

Result<void> SecretServiceBus::start_bus() {
  if (bus_) return {};
  const auto config = dir_.path() / "bus.conf";
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // dbus-daemon reads it.
  std::ofstream(config) << bus_config(dir_.path() / "bus");
  ChildSpec spec;
  // --nofork keeps the daemon in the process started here, the one that try_wait() and kill() act
  // on.
  spec.argv = {"dbus-daemon", "--nofork", "--config-file=" + config.string()};
  spec.err = ChildStream::Null;
  spec.out = ChildStream::Null;
  auto started = ChildProcess::start(spec);
  if (!started) return fail(fmt::format("dbus-daemon cannot start: {}", started.error().message));
  bus_.emplace(std::move(*started));
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // Tests whether there is an answer, not what it says: only nullopt keeps the loop going.
  while (!name_has_owner("org.freedesktop.DBus")) {
    // Looked at after each unanswered query, so a daemon that refuses its configuration fails the
    // start at once instead of at the deadline.
    if (bus_->try_wait()) {
      bus_.reset();
      return fail("dbus-daemon ended at start");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      bus_->kill();
      bus_.reset();
      return fail("the private D-Bus bus did not answer within 10 s (is gdbus installed?)");
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return {};
}

Result<void> SecretServiceBus::start_keyring() { return start_keyring_daemon(true); }

Result<void> SecretServiceBus::start_keyring_without_login() { return start_keyring_daemon(false); }

// `with_login` decides whether --unlock and the password are given. A keyring already started in
// either form is left as it is, so switching forms needs stop_keyring() first.
Result<void> SecretServiceBus::start_keyring_daemon(bool with_login) {
  QL_TRY(start_bus());
  if (keyring_) return {};
  for (const char* sub : {"home", "data", "config", "run"}) std::filesystem::create_directories(dir_.path() / sub);
  // Owner-only access (0700) is what the XDG rules ask of a runtime folder.
  std::filesystem::permissions(dir_.path() / "run", std::filesystem::perms::owner_all);
  ChildSpec spec;
  spec.argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  if (with_login) spec.argv.push_back("--unlock");
  // The bus address reaches the daemon through its environment alone, and the folders keep it off
  // the keyrings of the user running the tests.
  spec.env_set = {{"DBUS_SESSION_BUS_ADDRESS", address()},
                  {"HOME", (dir_.path() / "home").string()},
                  {"XDG_DATA_HOME", (dir_.path() / "data").string()},
                  {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
                  {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()}};
  // No prompt may reach a display.
  spec.env_unset = {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL"};
  spec.in = ChildStream::Pipe;
  spec.out = ChildStream::Null;
  spec.err = ChildStream::Null;
  auto started = ChildProcess::start(spec);
  if (!started) return fail(fmt::format("gnome-keyring-daemon cannot start: {}", started.error().message));
  keyring_.emplace(std::move(*started));
  // The login keyring's password, then end of input: the daemon creates
  // the keyring with it (or unlocks it) and makes it the default.
  static constexpr std::string_view kPassword = "ql-test-keyring";
  if (with_login && ::write(keyring_->stdin_fd(), kPassword.data(), kPassword.size()) < 0) {
    // The daemon ended already; the wait below reports it.
  }
  // With --unlock the daemon reads the password up to end of input, so leaving the pipe open would
  // keep it waiting.
  keyring_->close_stdin();
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // Compared with true on purpose: nullopt and false both differ from it, so the loop goes on
  // until the name is owned.
  while (name_has_owner("org.freedesktop.secrets") != true) {
    if (auto status = keyring_->try_wait()) {
      keyring_.reset();
      return fail(fmt::format("gnome-keyring-daemon ended at start ({})", status->text()));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Empties keyring_ as well, so a later start spawns a new daemon; the bus stays up.
      stop_keyring();
      return fail("gnome-keyring-daemon did not take the Secret Service's name within 10 s");
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return {};
}

// The bus and the folders remain, so a later start_keyring() finds the earlier login keyring and
// unlocks it with the same password.
void SecretServiceBus::stop_keyring() {
  if (!keyring_) return;
  keyring_->kill();
  keyring_.reset();
}

}  // namespace ql::test
