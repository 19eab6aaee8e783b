#pragma once
// The hand-off of a downloaded, verified update package to whatever installs
// it on this system. The program's own updater fetches the release manifest,
// downloads the package and checks its signature; only a package that passed
// that check ever reaches install(). On Linux the program is installed and
// updated by the system's package manager, so the real backend refuses and
// says so; tests drive a simulated installer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::platform {

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Installs the verified package at `package` (a file the caller removes
  // once this returns). Safe to call from any thread; may block.
  virtual Result<void> install(const std::filesystem::path& package, std::string_view version) = 0;
  // Why no package can be installed here at all (asked before anything is
  // downloaded); nullopt when install() may succeed.
  virtual std::optional<std::string> unavailable_reason() const { return std::nullopt; }
};

inline constexpr const char* kPackageManagedUpdateText =
    "Updates for this installation are delivered by the system's package manager.";

// Refuses every package with kPackageManagedUpdateText.
class PackageManagedInstaller final : public UpdateInstaller {
 public:
  Result<void> install(const std::filesystem::path&, std::string_view) override {
    return fail(kPackageManagedUpdateText);
  }
  std::optional<std::string> unavailable_reason() const override { return kPackageManagedUpdateText; }
};

}  // namespace ql::platform
