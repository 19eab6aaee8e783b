#include "core/settings_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"

namespace ql {

namespace fs = std::filesystem;

namespace {

// " at line L column C" for a 0-based byte offset into `text`.
std::string settings_text_position(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, offset - line_start + 1);
}

// Offset of the first bracket that opens a level deeper than the limit, if
// any. Brackets inside strings do not count; malformed text is left to the
// parser to report.
std::optional<std::size_t> settings_too_deep_at(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxSettingsDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

// Moves a damaged file aside under a name no other file has.
Result<std::filesystem::path> keep_damaged_settings_aside(const fs::path& file) {
  const fs::path base = damaged_settings_path(file, std::chrono::system_clock::now());
  fs::path aside = base;
  std::error_code ec;
  for (int n = 2; fs::symlink_status(aside, ec).type() != fs::file_type::not_found; ++n) {
    aside = base;
    aside += fmt::format("-{}", n);
  }
  fs::rename(file, aside, ec);
  if (ec) return fail(fmt::format("cannot move damaged settings file {} aside: {}", file.string(), ec.message()));
  return aside;
}

}  // namespace

fs::path damaged_settings_path(const fs::path& file, std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  fs::path aside = file;
  aside += fmt::format(".damaged-{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
  return aside;
}

Result<nlohmann::json> parse_settings_text(std::string_view text) {
  // The parser itself does not recurse, but copying and writing the value
  // tree do: a deeply nested file would overflow the stack at every start.
  if (auto at = settings_too_deep_at(text)) {
    return fail("recursion limit exceeded" + settings_text_position(text, *at));
  }
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // what() reads "[json.exception.parse_error.N] parse error at line L, column C: reason".
    std::string_view what = e.what();
    auto colon = what.find(": ");
    std::string reason(colon == std::string_view::npos ? what : what.substr(colon + 2));
    return fail(reason + settings_text_position(text, e.byte == 0 ? 0 : e.byte - 1));
  }
  if (!parsed.is_object()) return fail(fmt::format("not a JSON object but {}", parsed.type_name()));
  return parsed;
}

Result<std::shared_ptr<SettingsStore>> SettingsStore::open(const fs::path& file) {
  std::shared_ptr<SettingsStore> store(new SettingsStore(file));
  struct ::stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // Only a missing file means "no settings yet"; anything else (no access,
    // a file where a folder should be) must not pass for an empty store.
    if (errno == ENOENT) return store;
    return fail(fmt::format("settings file {} cannot be checked: {}", file.string(), std::strerror(errno)));
  }
  if (S_ISDIR(st.st_mode)) return fail(fmt::format("settings file {} is a folder", file.string()));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("settings file {} is not a regular file", file.string()));
  auto text = read_file(file);
  if (!text) return std::unexpected(text.error());
  auto parsed = parse_settings_text(*text);
  if (parsed) {
    store->values_ = std::move(*parsed);
    return store;
  }
  // A damaged file would otherwise refuse every later write, in every later
  // run. Keep it for the user, and start over from the defaults.
  auto aside = QL_TRY(keep_damaged_settings_aside(file));
  QL_WARN("[Settings]", "Settings file {} is damaged ({}); kept it as {} and started from defaults", file.string(),
          parsed.error().message, aside.string());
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
  std::lock_guard saving(save_mutex_);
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
