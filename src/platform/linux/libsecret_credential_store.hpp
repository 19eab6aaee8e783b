#pragma once
// The credential store on Linux: the desktop's Secret Service (GNOME
// Keyring, KWallet, KeePassXC ...) on the D-Bus session bus, through
// libsecret. Each entry is one item of the default collection with the
// attributes "service" and "account" under the schema
// "com.quillory.recorder.Credential".
//
// The store keeps its own connection to the bus (not GLib's process-wide
// one), so a test can point it at a private bus. Opening an entry checks
// that a Secret Service runs, starting one by D-Bus activation when the bus
// can; when none can be reached the error is Unavailable and says so, and
// the log says it once (until one is reachable again). Nothing is ever kept
// in a file in its place.

#include <memory>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"

namespace ql::platform {

struct LibsecretCredentialStoreOptions {
  // The bus to use ("unix:path=..."); none: the user's session bus.
  std::optional<std::string> bus_address;
};

class LibsecretCredentialStore final : public CredentialStore {
 public:
  explicit LibsecretCredentialStore(LibsecretCredentialStoreOptions options = {});
  ~LibsecretCredentialStore() override;
  LibsecretCredentialStore(const LibsecretCredentialStore&) = delete;
  LibsecretCredentialStore& operator=(const LibsecretCredentialStore&) = delete;

  CredentialResult<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view account) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace ql::platform
