#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::force_local_capture"
#include "capture_coordination/force_local_capture.hpp"

#include <fmt/format.h>

#include "capture_coordination/canonical_links.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/cloud_link_queries.hpp"

namespace ql::capture_coordination {
namespace {

// Every claim of the recording, in every workspace and environment.
Task<Result<std::int64_t>> drop_recording_claims(const db::Database& db, std::string local_recording_id) {
  co_return co_await db.run([id = std::move(local_recording_id)](db::Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare("DELETE FROM capture_claims WHERE local_recording_id = ?1"));
    st.bind_all(id);
    QL_TRY(st.step());
    return c.changes();
  });
}

// Marks the released upload row for this desktop's own SDK capture; true
// when exactly that row changed.
Task<Result<bool>> mark_desktop_capture(const db::Database& db, db::LinkKey key) {
  co_return co_await db.run([key = std::move(key)](db::Connection& c) -> Result<bool> {
    auto st = QL_TRY(c.prepare(
        "UPDATE cloud_recording_links SET user_desktop_capture = 1 WHERE local_recording_id = ?1 AND "
        "workspace_id = ?2 AND environment = ?3 AND part_number = 0 AND user_released_at IS NOT NULL AND "
        "source = 'upload' AND recording_upload_id IS NULL AND sync_status != 'synced'"));
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment);
    QL_TRY(st.step());
    return c.changes() == 1;
  });
}

}  // namespace

Task<Result<bool>> force_local_capture(const CaptureServices& capture, const db::Database& db,
                                       std::string local_recording_id, bool desktop) {
  const std::string id(text::trim_white_space(local_recording_id));
  if (id.empty()) co_return fail(kForceLocalNeedsId);
  capture.state->mark_local_capture_forced(id);
  capture.state->clear_capture_suppression(id);
  QL_INFO("[CaptureCoordination]",
          "User forced local capture for recording {}; this device's own upload is no longer suppressed by a "
          "canonical claim",
          id);

  auto dropped = co_await drop_recording_claims(db, id);
  if (!dropped)
    QL_WARN("[CaptureCoordination]", "Failed to drop the replayable capture claims for {}: {}", id,
            dropped.error().message);
  else if (*dropped > 0)
    QL_INFO("[CaptureCoordination]", "Dropped {} replayable capture claim(s) for recording {}", *dropped, id);

  auto workspace = cloud::require_selected_workspace(capture.cloud->settings);
  if (!workspace) co_return false;
  const db::LinkKey key{id, std::move(*workspace), capture_environment_text(*capture.cloud)};

  auto released = co_await db::take_link_for_local_upload(db, key, kForceLocalReleaseText,
                                                          db::LocalReleaseScope::canonical_only);
  if (!released) co_return fail(fmt::format(kForceLocalReleaseFailed, released.error().message));
  if (!*released) {
    QL_WARN("[CaptureCoordination]",
            "Recording {} is capturing locally, but its canonical link could not be released; its own upload stays "
            "blocked",
            id);
    co_return false;
  }
  if (desktop) {
    auto marked = co_await mark_desktop_capture(db, key);
    if (!marked) co_return fail(fmt::format(kDesktopCaptureFailed, marked.error().message));
    if (!*marked) co_return fail(fmt::format(kDesktopCaptureFailed, kDesktopCaptureHasUpload));
    if (auto added = capture.state->add_desktop_capture_request(id); !added)
      co_return fail("Desktop capture state is unavailable");
  }
  capture.state->force_local_capture_for(id);
  QL_INFO("[CaptureCoordination]",
          "Released the canonical capture link for recording {}; the local copy can now upload on its own", id);
  co_return true;
}

}  // namespace ql::capture_coordination
