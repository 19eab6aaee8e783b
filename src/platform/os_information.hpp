#pragma once
// Operating-system information: what the diagnostics and feedback reports
// name as the platform. The os name and the processor architecture are facts
// of the build; the version is read from the running system and may be
// missing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::platform {

struct OsInformation {
  std::string os;                      // "linux"
  std::string arch;                    // "x86_64"
  std::optional<std::string> version;  // e.g. "Debian GNU/Linux 12 (bookworm)"
  std::string kernel;                  // e.g. "6.1.0-18-amd64"; empty if unknown

  // The version when known, else "<os> <arch>".
  std::string summary() const;
};

class OsInformationSource {
 public:
  virtual ~OsInformationSource() = default;
  virtual OsInformation read() const = 0;
};

// The running system: PRETTY_NAME of os-release (the first of `os_release`
// that exists), and uname(2) for the kernel release and machine.
class LinuxOsInformation final : public OsInformationSource {
 public:
  LinuxOsInformation();
  explicit LinuxOsInformation(std::vector<std::filesystem::path> os_release);
  OsInformation read() const override;

 private:
  std::vector<std::filesystem::path> os_release_;
};

// The value of `key` in os-release text (shell-style assignments, values
// optionally quoted with backslash escapes); nullopt if absent or empty.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

}  // namespace ql::platform
