/*
 * Gives tests a throwaway folder and environment changes that their destructors undo. Setting or
 * unsetting a variable first records its old value, which the destructor puts back. The test home
 * joins both, pointing the home variables into its own folder.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>

#include "core/fs_util.hpp"

namespace ql::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the template must be a writable string.
  std::string tmpl = (fs::temp_directory_path() / "ql-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first value counts: setting an unset variable to "1", then "2", still ends with it
  // unset.
  if (saved_.contains(name)) return;
  const char* v = std::getenv(name.c_str());
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::add_sanitizer_options(const std::string& name, const std::string& options) {
  // An empty value counts as none, avoiding a leading colon; "a=1" plus "b=2" gives "a=1:b=2".
  const char* had = std::getenv(name.c_str());
  set(name, had && *had ? std::string(had) + ":" + options : options);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  for (auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

TestHome::TestHome() {
  env_.set("HOME", dir_.path().string());
  env_.set("XDG_DATA_HOME", data_home().string());
  env_.set("XDG_CONFIG_HOME", config_home().string());
  env_.set("XDG_CACHE_HOME", cache_home().string());
  fs::create_directories(data_home());
  fs::create_directories(config_home());
  fs::create_directories(cache_home());
}

fs::path TestHome::app_data() const { return data_home() / "com.quillory.recorder"; }

std::size_t count_files(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks count even when dangling, but linked folders are not entered.
    if (it->is_regular_file(ec) || it->is_symlink(ec)) ++n;
  }
  return n;
}

std::string file_text(const fs::path& file) { return read_file(file).value_or("<unreadable>"); }

}  // namespace ql::test
