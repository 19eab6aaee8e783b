#pragma once
// Temporary folders and environment overrides for tests. TestHome points
// HOME and the XDG folders at a fresh temporary tree, so nothing a test does
// touches the real home folder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ql::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables for its lifetime and restores them after.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  // Sets a sanitizer's options ("ASAN_OPTIONS", ...) to what the process
  // has (the test preset's, with the symbolizer's path) followed by
  // `options`, which win where they name the same flag.
  void add_sanitizer_options(const std::string& name, const std::string& options);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

class TestHome {
 public:
  TestHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_home() const { return dir_.path() / "data"; }
  std::filesystem::path config_home() const { return dir_.path() / "config"; }
  std::filesystem::path cache_home() const { return dir_.path() / "cache"; }
  // data_home()/"com.quillory.recorder"
  std::filesystem::path app_data() const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// Number of regular files below `root` (recursively), for tests that check
// nothing was deleted.
std::size_t count_files(const std::filesystem::path& root);

// A file's whole text, or "<unreadable>" where it cannot be read, so that a
// comparison shows the missing file.
std::string file_text(const std::filesystem::path& file);

}  // namespace ql::test
