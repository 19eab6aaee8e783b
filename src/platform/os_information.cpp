/*
 * Gathers what is known of the running system and turns it into one line for reports. read()
 * begins with fixed values, then overwrites them with what uname(2) and the first readable
 * os-release file give. A source that fails therefore costs only its own fields, and summary()
 * does without the version.
 */
#include "platform/os_information.hpp"

#include <sys/utsname.h>

#include "core/fs_util.hpp"

namespace ql::platform {

std::string OsInformation::summary() const {
  if (version && !version->empty()) return *version;
  return os + " " + arch;
}

std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The character after the key must be '=', so a search for NAME passes over both PRETTY_NAME=x
    // and NAME_X=x.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view raw = line.substr(key.size() + 1);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      const char quote = raw.front();
      for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        // Only double quotes honour a backslash: "a\"b" gives a"b.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value.push_back(raw[i]);
      }
    } else {
      value.assign(raw);
    }
    // The first line with the key decides, even when its value is empty.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

LinuxOsInformation::LinuxOsInformation() : LinuxOsInformation({"/etc/os-release", "/usr/lib/os-release"}) {}

LinuxOsInformation::LinuxOsInformation(std::vector<std::filesystem::path> os_release)
    : os_release_(std::move(os_release)) {}

OsInformation LinuxOsInformation::read() const {
  OsInformation info;
  info.os = "linux";
  info.arch = "x86_64";
  utsname names{};
  if (::uname(&names) == 0) {
    info.arch = names.machine;
    info.kernel = names.release;
  }
  for (const auto& path : os_release_) {
    auto text = read_file(path);
    if (!text) continue;
    info.version = os_release_value(*text, "PRETTY_NAME");
    if (!info.version) info.version = os_release_value(*text, "NAME");
    // The first readable file settles the version, even if it holds neither key.
    break;
  }
  return info;
}

}  // namespace ql::platform
