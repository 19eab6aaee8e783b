#include "db/maintenance_tasks.hpp"

#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "db/recording.hpp"
#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "db/time.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::db {

namespace fs = std::filesystem;

namespace {

const char* const kSelectOldAudio =
    "SELECT id, storage_dir, audio_path FROM recordings "
    "WHERE datetime(created_at) < datetime(?1) "
    "AND is_favorite = 0 "
    "AND audio_path IS NOT NULL "
    "ORDER BY created_at ASC";

const char* const kSelectOldRecordings =
    "SELECT * FROM recordings "
    "WHERE datetime(created_at) < datetime(?1) "
    "AND is_favorite = 0 "
    "ORDER BY created_at ASC";

struct OldAudio {
  std::string id;
  std::optional<std::string> storage_dir;
  std::optional<std::string> audio_path;
};

// The age limit: recordings created before `cutoff` (UTC, whole seconds,
// as the engine's datetime() reads it) qualify.
struct AgeLimit {
  std::string cutoff;
};

// The runtime clock's wall time less `days` days (0 days: now, so every
// recording made before this instant qualifies); none when that instant
// lies before the earliest the program's timestamps can hold (1677, what
// 64 bits of nanoseconds reach), where no recording's creation can lie.
// The day count is unsigned 64-bit: it is compared, never multiplied, past
// that reach.
std::optional<AgeLimit> age_limit(const Clock& clock, std::uint64_t days) {
  constexpr std::int64_t kSecondsPerDay = 86'400;
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min() / 1'000'000'000 + 1;
  const std::int64_t now = std::chrono::floor<std::chrono::seconds>(clock.system_now()).time_since_epoch().count();
  if (days > static_cast<std::uint64_t>((now - kEarliest) / kSecondsPerDay)) return std::nullopt;
  const std::int64_t cutoff = now - static_cast<std::int64_t>(days) * kSecondsPerDay;
  const std::chrono::sys_seconds at{std::chrono::seconds(cutoff)};
  return AgeLimit{format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(at))};
}

std::optional<std::uint64_t> whole_number(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// The folder a recording's files live in, as the storage layout resolves
// it; the default root joined with the id when that cannot be resolved.
fs::path recording_folder(const std::string& id, const std::optional<std::string>& storage_dir,
                          const std::optional<std::string>& audio_path) {
  if (auto dir = recordings::resolve_recording_dir({id, storage_dir, audio_path})) return *dir;
  return app_data_dir().value_or(fs::path(".")) / "recordings" / id;
}

// The canonical form of `dir` when it is the recording's own folder: named
// by the id, not a symbolic link, and really below one of `roots` (never a
// root itself). Anything else gives none.
std::optional<fs::path> own_folder_under_roots(const fs::path& dir, const std::string& id,
                                               std::span<const fs::path> roots) {
  if (!recordings::is_own_recording_folder(dir, id, roots)) return std::nullopt;
  if (recordings::is_symlink_entry(dir)) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  for (const auto& root : roots) {
    std::error_code root_ec;
    const fs::path real_root = fs::canonical(root, root_ec);
    if (root_ec) continue;
    if (recordings::path_within(real, real_root) && !recordings::same_path(real, real_root)) return real;
  }
  return std::nullopt;
}

// Deletes the audio files directly inside the recording's folder. True when
// the recording's audio is gone (also when the folder no longer exists).
bool reclaim_audio(const OldAudio& r, std::span<const fs::path> roots) {
  const fs::path dir = recording_folder(r.id, r.storage_dir, r.audio_path);
  if (!recordings::metadata_readable(dir)) return true;
  const auto own = own_folder_under_roots(dir, r.id, roots);
  if (!own) {
    // A folder shared with other recordings, or one outside the recordings
    // roots, is never cleared: its audio may not be this recording's.
    QL_WARN("[AutoDelete]", "Not deleting audio in {} for recording {}: not the recording's own folder under the "
            "recordings root", recordings::path_text(dir), r.id);
    return false;
  }
  std::error_code ec;
  fs::directory_iterator it(*own, ec);
  if (ec) {
    QL_WARN("[AutoDelete]", "Failed to read recording dir {}: {}", recordings::path_text(dir), ec.message());
    return false;
  }
  bool reclaimed = true;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_directory(status) || !recordings::is_audio_media_path(it->path())) continue;
    std::error_code remove_ec;
    fs::remove(it->path(), remove_ec);
    if (remove_ec && remove_ec != std::errc::no_such_file_or_directory) {
      QL_WARN("[AutoDelete]", "Failed to delete audio file {}: {}", recordings::path_text(it->path()),
              remove_ec.message());
      reclaimed = false;
    }
  }
  return reclaimed;
}

// Removes the recording's own folder whole when it exists, is the
// recording's own (made by the program for it) and lies below a root; any
// other folder is never removed.
void remove_recording_folder(const Recording& r, std::span<const fs::path> roots) {
  const fs::path dir = recording_folder(r.id, r.storage_dir, r.audio_path);
  if (!recordings::metadata_readable(dir)) return;
  if (!recordings::is_own_recording_folder(dir, r.id, roots)) {
    QL_WARN("[AutoDelete]", "Not deleting {} for recording {}: not the recording's own folder",
            recordings::path_text(dir), r.id);
    return;
  }
  if (auto removed = recordings::remove_tree_under_roots(dir, roots); !removed) {
    QL_WARN("[AutoDelete]", "Failed to delete recording directory {}: {}", recordings::path_text(dir),
            removed.error().message);
  }
}

Task<void> checkpoint_after_cleanup(const Database& db) {
  if (auto done = co_await checkpoint_wal(db); !done) {
    QL_WARN("[AutoDelete]", "WAL checkpoint failed after cleanup: {}", done.error().message);
  }
}

Task<void> reclaim_old_audio(SettingsStores& stores, const Database& db, const AgeLimit& limit) {
  auto work = [limit](Connection& c) -> Result<std::vector<OldAudio>> {
    auto st = QL_TRY(c.prepare(kSelectOldAudio));
    st.bind(1, limit.cutoff);
    std::vector<OldAudio> out;
    for (;;) {
      if (!QL_TRY(st.step())) break;
      Row row = st.row();
      out.push_back(OldAudio{row.text("id").value_or(""), row.text("storage_dir"), row.text("audio_path")});
    }
    return out;
  };
  auto selected = co_await db.run(std::move(work));
  if (!selected) {
    QL_ERROR("[AutoDelete]", "Failed to query old audio recordings: {}", selected.error().message);
    co_return;
  }
  if (selected->empty()) {
    QL_DEBUG("[AutoDelete]", "No audio to reclaim");
    co_return;
  }
  QL_INFO("[AutoDelete]", "Reclaiming audio for {} recordings", selected->size());

  auto reclaim = [&stores, rows = *selected] {
    const auto roots = recordings::deletable_storage_roots(stores);
    std::vector<std::string> ids;
    for (const auto& r : rows) {
      if (reclaim_audio(r, roots)) ids.push_back(r.id);
    }
    return ids;
  };
  auto reclaimed = co_await run_blocking(db.pool().runtime(), std::move(reclaim));
  if (reclaimed.size() < selected->size()) {
    QL_WARN("[AutoDelete]",
            "{} of {} recordings had failed audio deletes; keeping their audio_path for retry next pass",
            selected->size() - reclaimed.size(), selected->size());
  }

  std::int64_t cleared = 0;
  bool failed = false;
  for (std::size_t start = 0; start < reclaimed.size(); start += kIdBatchSize) {
    const std::size_t end = std::min(reclaimed.size(), start + kIdBatchSize);
    std::vector<std::string> batch(reclaimed.begin() + static_cast<std::ptrdiff_t>(start),
                                   reclaimed.begin() + static_cast<std::ptrdiff_t>(end));
    auto work = [batch = std::move(batch)](Connection& c) -> Result<std::int64_t> {
      std::string sql = "UPDATE recordings SET audio_path = NULL WHERE id IN (";
      for (std::size_t i = 0; i < batch.size(); ++i) sql += i == 0 ? "?" : ", ?";
      sql += ")";
      auto st = QL_TRY(c.prepare(sql));
      for (std::size_t i = 0; i < batch.size(); ++i) st.bind(static_cast<int>(i + 1), batch[i]);
      return st.execute();
    };
    auto changed = co_await db.run(std::move(work));
    if (!changed) {
      QL_ERROR("[AutoDelete]", "Batched clear_audio_path failed: {}", changed.error().message);
      failed = true;
      break;
    }
    cleared += *changed;
  }
  if (!failed) QL_INFO("[AutoDelete]", "Cleared audio_path for {} recordings (batched)", cleared);
  co_await checkpoint_after_cleanup(db);
}

Task<void> delete_old_recordings(SettingsStores& stores, const Database& db, const AgeLimit& limit) {
  Clock& clock = db.clock();
  auto work = [limit, &clock](Connection& c) -> Result<std::vector<Recording>> {
    std::vector<Recording> out;
    {
      auto st = QL_TRY(c.prepare(kSelectOldRecordings));
      st.bind(1, limit.cutoff);
      for (const auto& row : QL_TRY(st.query_all())) out.push_back(QL_TRY(decode_recording_row(row, clock)));
    }
    QL_TRY(conn::list_all_recording_tags(c, out));
    return out;
  };
  auto selected = co_await db.run(std::move(work));
  if (!selected) {
    QL_ERROR("[AutoDelete]", "Failed to query old recordings: {}", selected.error().message);
    co_return;
  }
  if (selected->empty()) {
    QL_DEBUG("[AutoDelete]", "No recordings to delete");
    co_return;
  }
  QL_INFO("[AutoDelete]", "Found {} recordings to delete", selected->size());

  for (const auto& r : *selected) {
    auto work = [&stores, &r] {
      const auto roots = recordings::deletable_storage_roots(stores);
      remove_recording_folder(r, roots);
    };
    co_await run_blocking(db.pool().runtime(), std::move(work));
    // The row goes even when its folder could not be removed.
    if (auto deleted = co_await delete_recording(db, r.id); !deleted) {
      QL_ERROR("[AutoDelete]", "Failed to delete recording {} from database: {}", r.id, deleted.error().message);
    }
  }
  co_await checkpoint_after_cleanup(db);
}

template <class Pass>
Task<void> run_periodically(Clock& clock, Duration period, const char* name, Pass pass, PassObserver after_pass) {
  Interval interval(clock, period);
  for (;;) {
    const Instant due = co_await interval.tick();
    try {
      co_await pass();
    } catch (const std::exception& e) {
      // A pass never ends its task.
      QL_ERROR("", "{} pass failed: {}", name, e.what());
    }
    if (after_pass) after_pass(due);
  }
}

}  // namespace

AutoDeleteSettings read_auto_delete_settings(SettingsStores& stores) {
  AutoDeleteSettings settings;
  const auto file = settings_file_path();
  if (!file) return settings;
  auto store = stores.open(*file);
  if (!store) return settings;
  if (auto v = (*store)->get(kAutoDeleteEnabledKey); v && v->is_boolean()) settings.enabled = v->get<bool>();
  if (auto v = (*store)->get(kAutoDeleteDaysKey)) settings.days = whole_number(*v).value_or(30);
  if (auto v = (*store)->get(kAutoDeleteAudioOnlyKey); v && v->is_boolean()) settings.audio_only = v->get<bool>();
  return settings;
}

Task<void> run_wal_checkpoint_pass(const Database& db) {
  if (auto done = co_await checkpoint_wal(db); !done) {
    QL_WARN("", "WAL checkpoint failed: {}", done.error().message);
  } else {
    QL_DEBUG("", "WAL checkpoint completed");
  }
}

Task<void> run_auto_delete_pass(SettingsStores& stores, const Database& db) {
  const AutoDeleteSettings settings = read_auto_delete_settings(stores);
  if (!settings.enabled) {
    QL_DEBUG("[AutoDelete]", "Auto-delete disabled, skipping cleanup");
    co_return;
  }
  QL_INFO("[AutoDelete]", "Running cleanup for recordings older than {} days (audio_only: {})", settings.days,
          settings.audio_only ? "true" : "false");
  const auto limit = age_limit(db.clock(), settings.days);
  if (!limit) {
    QL_DEBUG("[AutoDelete]", "No recording can be older than {} days", settings.days);
    co_return;
  }
  if (settings.audio_only) {
    co_await reclaim_old_audio(stores, db, *limit);
  } else {
    co_await delete_old_recordings(stores, db, *limit);
  }
}

Task<void> run_wal_checkpoint_task(Database db, PassObserver after_pass) {
  auto pass = [&db]() { return run_wal_checkpoint_pass(db); };
  co_await run_periodically(db.clock(), kWalCheckpointPeriod, "WAL checkpoint", std::move(pass),
                            std::move(after_pass));
}

Task<void> run_auto_delete_cleanup(SettingsStores& stores, Database db, PassObserver after_pass) {
  auto pass = [&stores, &db]() { return run_auto_delete_pass(stores, db); };
  co_await run_periodically(db.clock(), kAutoDeletePeriod, "Auto-delete", std::move(pass), std::move(after_pass));
}

void start_maintenance_tasks(Runtime& rt, SettingsStores& stores, const std::shared_ptr<Database>& db) {
  if (!db) return;
  auto ex = rt.executor();
  spawn_detached(
      ex, [db = *db]() { return run_wal_checkpoint_task(db); }, "wal_checkpoint");
  spawn_detached(
      ex, [&stores, db = *db]() { return run_auto_delete_cleanup(stores, db); }, "auto_delete_cleanup");
}

}  // namespace ql::db
