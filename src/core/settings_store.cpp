#include "core/settings_store.hpp"

#include <fmt/format.h>

#include "core/fs_util.hpp"

namespace ql {

namespace fs = std::filesystem;

Result<std::shared_ptr<SettingsStore>> SettingsStore::open(const fs::path& file) {
  std::shared_ptr<SettingsStore> store(new SettingsStore(file));
  std::error_code ec;
  if (fs::exists(file, ec)) {
    auto text = read_file(file);
    if (!text) return std::unexpected(text.error());
    auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      return fail(fmt::format("settings file {} is not a JSON object", file.string()));
    }
    store->values_ = std::move(parsed);
  }
  return store;
}

std::optional<nlohmann::json> SettingsStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

bool SettingsStore::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

void SettingsStore::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::move(value);
}

bool SettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  return values_.erase(std::string(key)) > 0;
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto it = values_.begin(); it != values_.end(); ++it) out.push_back(it.key());
  return out;
}

nlohmann::json SettingsStore::entries() const {
  std::lock_guard lock(mutex_);
  return values_;
}

Result<void> SettingsStore::save() {
  std::string text;
  Writer writer;
  {
    std::lock_guard lock(mutex_);
    text = values_.dump(2);
    writer = writer_;
  }
  if (writer) return writer(path_, text);
  return write_file_atomically(path_, text);
}

void SettingsStore::set_writer_for_testing(Writer writer) {
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
}

Result<std::shared_ptr<SettingsStore>> SettingsStores::open(const fs::path& file) {
  std::lock_guard lock(mutex_);
  auto key = file.lexically_normal();
  if (auto it = stores_.find(key); it != stores_.end()) return it->second;
  auto store = SettingsStore::open(key);
  if (!store) return store;
  stores_.emplace(key, *store);
  return store;
}

}  // namespace ql
