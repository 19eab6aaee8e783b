#pragma once
// A throwaway minisign key pair made by the minisign tool for one test, and
// signatures of files with it, in the forms the updater's manifests carry
// (base64 of the whole public-key file and of the whole signature file).
// Nothing here is a key of any release: each pair lives in a temporary
// folder for one test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace ql::test {

inline std::string base64_of(const std::string& bytes) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kChars[n >> 18], kChars[(n >> 12) & 63], kChars[(n >> 6) & 63], kChars[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kChars[n >> 18], kChars[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kChars[n >> 18], kChars[(n >> 12) & 63], kChars[(n >> 6) & 63], '='};
  }
  return out;
}

class MinisignKeys {
 public:
  // nullopt when the minisign tool is missing or fails.
  static std::optional<MinisignKeys> generate() {
    MinisignKeys keys;
    const auto command = "minisign -G -W -p '" + keys.pub().string() + "' -s '" + keys.sec().string() +
                         "' </dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return keys;
  }

  // Base64 of the public-key file.
  std::string public_key() const { return base64_of(read(pub())); }

  // Base64 of the signature file of `bytes` (prehashed unless `legacy`),
  // its trusted comment naming the package "quillory_<version>_amd64.tar.gz";
  // empty when signing failed.
  std::string sign(const std::string& bytes, bool legacy = false, const std::string& version = "0.5.0") const {
    return sign_with_comment(bytes, "timestamp:1700000000\tfile:quillory_" + version + "_amd64.tar.gz", legacy);
  }
  // The same with `comment` as the trusted comment (no single quote in it).
  std::string sign_with_comment(const std::string& bytes, const std::string& comment, bool legacy = false) const {
    const auto file = holder_->path() / "package";
    std::ofstream(file, std::ios::binary) << bytes;
    const auto sig = holder_->path() / "package.minisig";
    const auto command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec().string() + "' -m '" +
                         file.string() + "' -x '" + sig.string() + "' -t \"$(printf '" + comment +
                         "')\" </dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return base64_of(read(sig));
  }

 private:
  MinisignKeys() = default;
  std::filesystem::path pub() const { return holder_->path() / "test.pub"; }
  std::filesystem::path sec() const { return holder_->path() / "test.key"; }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::shared_ptr<TempDir> holder_ = std::make_shared<TempDir>();
};

}  // namespace ql::test
