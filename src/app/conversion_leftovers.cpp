#include "app/conversion_leftovers.hpp"

#include <set>

#include "audio_encoder/encoder.hpp"
#include "core/logger.hpp"
#include "recording_core/upload_recovery_cleanup.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::app {

Task<void> remove_conversion_leftovers(Runtime& runtime, SettingsStores& settings,
                                       std::filesystem::file_time_type started) {
  const std::size_t removed = co_await run_blocking(runtime, [&settings, started] {
    std::set<std::filesystem::path> roots;
    if (auto prefs = recordings::load_storage_preferences(settings)) {
      for (const auto& root : {prefs->storage_root, prefs->default_root})
        if (!root.empty()) roots.insert(root);
    } else if (auto root = recordings::default_recordings_root()) {
      roots.insert(*root);
    }
    std::size_t n = 0;
    for (const auto& root : roots) n += audio_encoder::remove_stale_conversion_temporaries(root, started);
    // An upload killed while it sent a compressed copy of a WAV left it in
    // the temporary folder (a resumed upload sends the recovery copy).
    std::error_code ec;
    if (const auto temporary = std::filesystem::temp_directory_path(ec); !ec)
      n += recording_core::remove_stale_upload_payloads(temporary, started);
    return n;
  });
  if (removed > 0)
    QL_INFO("[audio-cleanup]", "Removed {} temporary files of audio conversions that never ended", removed);
}

}  // namespace ql::app
