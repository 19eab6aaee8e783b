#pragma once
// The key-value settings files ("settings.json", "startup_health.json"): a
// JSON object on disk, one in-memory instance per file, read and written by
// many subsystems under snake_case keys.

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

class SettingsStore {
 public:
  // Replaces the real file write, so tests can make a save fail.
  using Writer = std::function<Result<void>(const std::filesystem::path&, std::string_view)>;

  // Loads `file` when it exists. A file that cannot be read or is not a JSON
  // object is an error (the store cannot be opened).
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
  // in-memory values stay as they are and the error is returned.
  Result<void> save();

  const std::filesystem::path& path() const { return path_; }
  void set_writer_for_testing(Writer writer);

 private:
  explicit SettingsStore(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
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
