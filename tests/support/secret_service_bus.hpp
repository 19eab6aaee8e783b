#pragma once
// A private D-Bus session bus for the credential-store tests, with
// gnome-keyring's Secret Service on it when asked for. Everything lives in a
// temporary folder: the bus socket, the keyring daemon's home, data and
// runtime folders (its "login" keyring, created and unlocked with a fixed
// password, is the default collection). Nothing can be started on the bus
// by D-Bus activation, so a bus without the daemon is a session without a
// Secret Service. The process environment is not touched: clients connect
// by address().

#include <filesystem>
#include <optional>
#include <string>

#include "core/child_process.hpp"
#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

class SecretServiceBus {
 public:
  SecretServiceBus() = default;
  ~SecretServiceBus();
  SecretServiceBus(const SecretServiceBus&) = delete;
  SecretServiceBus& operator=(const SecretServiceBus&) = delete;

  // Starts the bus and waits (at most 10 s) until it answers; the error
  // says why it could not (dbus-daemon missing, ...).
  Result<void> start_bus();
  // Starts the bus when it is not running, then gnome-keyring's daemon with
  // only its Secret Service, and waits (at most 10 s) until it owns
  // "org.freedesktop.secrets".
  Result<void> start_keyring();
  // As start_keyring(), but the daemon is given no password: it has no
  // login keyring, hence no default one, and cannot make one (its prompt
  // reaches no display), as on a desktop whose keyring was never set up.
  Result<void> start_keyring_without_login();
  // Kills the keyring daemon (as a crashed one ends).
  void stop_keyring();
  // "unix:path=<folder>/bus".
  std::string address() const;
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  // Whether `name` has an owner on the bus, asked with gdbus; nullopt when
  // the bus does not answer.
  std::optional<bool> name_has_owner(const std::string& name) const;
  Result<void> start_keyring_daemon(bool with_login);

  TempDir dir_;
  std::optional<ChildProcess> bus_;
  std::optional<ChildProcess> keyring_;
};

}  // namespace ql::test
