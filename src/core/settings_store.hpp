#pragma once
// The key-value settings files ("settings.json", "startup_health.json"): a
// JSON object on disk, one in-memory instance per file, read and written by
// many subsystems under snake_case keys.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace ql {

// Deepest nesting a settings file may have. The value tree is copied and
// written recursively; a deeper file is treated as damaged.
inline constexpr int kMaxSettingsDepth = 127;

// Where a damaged settings file is kept: next to it, named after it with
// ".damaged-" and the UTC time (for example
// "settings.json.damaged-20250301T101500Z").
std::filesystem::path damaged_settings_path(const std::filesystem::path& file,
                                            std::chrono::system_clock::time_point now);

// Parses the text of a settings file: a JSON object nested at most
// kMaxSettingsDepth levels. The error says what is wrong and where
// ("... at line L column C").
Result<nlohmann::json> parse_settings_text(std::string_view text);

class SettingsStore {
 public:
  // Replaces the real file write, so tests can make a save fail.
  using Writer = std::function<Result<void>(const std::filesystem::path&, std::string_view)>;

  // Loads `file` when it exists; no file gives an empty store. A file whose
  // text is not a JSON object (damaged, empty, nested deeper than
  // kMaxSettingsDepth) is renamed aside next to it with a time stamp
  // (`damaged_settings_path`), logged with the reason and its position, and
  // the store starts empty, so the next save writes a good file. A file that
  // cannot be checked or read, a folder and anything that is not a regular
  // file are errors (the store cannot be opened); they are never moved.
  static Result<std::shared_ptr<SettingsStore>> open(const std::filesystem::path& file);

  // Safe for concurrent use by multiple threads.
  std::optional<nlohmann::json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(std::string_view key, nlohmann::json value);
  // True when the key was there.
  bool remove(std::string_view key);
  std::vector<std::string> keys() const;
  // A copy of every entry.
  nlohmann::json entries() const;

  // Writes the file atomically (two-space indented JSON). On failure the
  // in-memory values stay as they are and the error is returned. Saves are
  // serialised: when two run at once, the file ends with the later state.
  Result<void> save();

  const std::filesystem::path& path() const { return path_; }
  void set_writer_for_testing(Writer writer);

 private:
  explicit SettingsStore(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  // Held for a whole save (snapshot, then write and rename), so an older
  // snapshot can never replace a newer one on disk. Taken before mutex_.
  std::mutex save_mutex_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  Writer writer_;
};

// One SettingsStore per file path, shared by everything that opens it.
class SettingsStores {
 public:
  Result<std::shared_ptr<SettingsStore>> open(const std::filesystem::path& file);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<SettingsStore>> stores_;
};

}  // namespace ql
