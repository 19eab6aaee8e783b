#pragma once
// The program's updater. On Linux the program is installed and updated by
// the system's package manager, so the backend here never offers an update of
// its own and says so; the update commands report that answer to the user.

#include <optional>
#include <string>

#include "core/error.hpp"

namespace ql::platform {

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // The newer version the update service offers, nullopt when the running
  // one is current.
  virtual Result<std::optional<UpdateOffer>> check() = 0;
  // Downloads, verifies and installs the offered version.
  virtual Result<void> download_and_install() = 0;
  // false when updates are delivered by something else than this program.
  virtual bool self_updating() const = 0;
};

inline constexpr const char* kPackageManagedUpdateText =
    "Updates for this installation are delivered by the system's package manager.";

// Never offers an update; installing one fails with kPackageManagedUpdateText.
class PackageManagedUpdater final : public Updater {
 public:
  Result<std::optional<UpdateOffer>> check() override { return std::optional<UpdateOffer>{}; }
  Result<void> download_and_install() override { return fail(kPackageManagedUpdateText); }
  bool self_updating() const override { return false; }
};

}  // namespace ql::platform
