// Ends cloud upload sessions that a newer upload has replaced, and keeps a local record of those
// still to be ended. ensure_direct_upload_current detects a replaced session and hands it to
// abort_superseded_upload, which marks it pending, deletes it on the server and then clears the
// local traces. What fails there stays pending, and reconcile_pending_superseded_upload_aborts
// tries it again for a whole workspace. The database row carries the state between the two.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::superseded_uploads"
#include "upload/superseded_uploads.hpp"

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "core/logger.hpp"
#include "db/cloud_link_queries.hpp"
#include "net/reason_phrase.hpp"
#include "upload/upload_records.hpp"
#include "upload/upload_transfer.hpp"

namespace ql::upload {

namespace {

constexpr const char* kSupersededTag = "[Upload]";

std::string environment_text(cloud::QuilloryEnvironment e) { return std::string(cloud::environment_name(e)); }

// Recording, workspace and environment together name one link row; the upload id is passed
// separately to the queries that need it.
db::LinkKey link_key(const DirectUploadScope& s) {
  return {s.local_recording_id, s.workspace_id, environment_text(s.environment)};
}

// Without a recovery store there is nothing to clear. The closure holds its own copies of the
// store handle and the key, as it runs through run_blocking and not inline.
Task<void> clear_recovery(const SupersededParts& parts, UploadRecoveryKey key) {
  if (!parts.recovery) co_return;
  co_await run_blocking(parts.cloud.runtime, [store = parts.recovery, key = std::move(key)] { store->clear(key); });
}

}  // namespace

Task<Result<void>> delete_upload_session(const cloud::CloudServices& cloud, net::HttpClient client,
                                         std::string workspace_id, std::string cloud_recording_id,
                                         std::string upload_id, cloud::QuilloryEnvironment environment) {
  auto token = co_await cloud::get_valid_access_token(cloud);
  if (!token) co_return std::unexpected(token.error());
  net::HttpRequest request{.method = "DELETE",
                           .url = recording_upload_url(environment, cloud_recording_id, upload_id),
                           .headers = net::Headers{{"Authorization", fmt::format("Bearer {}", *token)},
                                                   {"x-quillory-organization-key", workspace_id}},
                           .connect_timeout = kUploadConnectTimeout,
                           .idle_read_timeout = kUploadIdleReadTimeout};
  auto response = co_await client.send(std::move(request));
  if (!response) co_return fail("Could not abort the superseded upload session");
  const auto status = response->status();
  response->abort();
  // 404 counts as success: the session is already gone, which is the wanted result. This lets a
  // delete be repeated after an earlier one reached the server but the local clean-up failed.
  if ((status >= 200 && status < 300) || status == 404) co_return Result<void>{};
  co_return fail(fmt::format("Superseded upload abort failed with status {}", net::status_text(status)));
}

Task<void> abort_superseded_upload(SupersededParts parts, DirectUploadScope scope, net::HttpClient client) {
  const auto& upload_id = scope.recording_upload_id;
  // Marked before the server is called, so that a failed delete or a program exit in between
  // leaves a row for the later reconcile pass. If marking fails, the delete is still tried.
  if (auto marked = co_await db::mark_upload_abort_pending(parts.db, link_key(scope), upload_id); !marked)
    QL_WARN(kSupersededTag, "Failed to persist superseded upload abort {}: {}", upload_id, marked.error().message);
  auto deleted = co_await delete_upload_session(parts.cloud, client, scope.workspace_id, scope.cloud_recording_id,
                                                upload_id, scope.environment);
  if (!deleted) {
    QL_WARN(kSupersededTag, "Failed to abort superseded upload session {}: {}", upload_id, deleted.error().message);
    co_return;
  }
  // The order matters: the row is cleared only after the server has confirmed the delete, and the
  // recovery entry only after the row. Each early return keeps what a later attempt needs.
  if (auto settled = co_await db::clear_superseded_upload(parts.db, link_key(scope), upload_id); !settled) {
    QL_WARN(kSupersededTag, "Failed to abort superseded upload session {}: {}", upload_id, settled.error().message);
    co_return;
  }
  co_await clear_recovery(parts, {environment_text(scope.environment), scope.workspace_id, upload_id});
}

// Succeeds only while the session is current. A suppressed recording counts as superseded without
// asking the database. A database error is returned with no abort, because it does not show that
// the session was replaced. Once the abort has been tried, the answer is kUploadSuperseded, even
// if the abort itself failed.
Task<Result<void>> ensure_direct_upload_current(SupersededParts parts, DirectUploadScope scope,
                                                net::HttpClient client) {
  if (!(parts.suppressed && parts.suppressed(scope.local_recording_id))) {
    auto current = co_await db::upload_session_is_current(parts.db, link_key(scope), scope.recording_upload_id);
    if (!current) co_return std::unexpected(current.error());
    if (*current) co_return Result<void>{};
  }
  co_await abort_superseded_upload(parts, std::move(scope), std::move(client));
  co_return fail(kUploadSuperseded);
}

// Returns how many pending aborts were settled. With three rows, one without a cloud recording,
// one answered 404 and one answered 500, the result is 2 if the local clean-up succeeds, and the
// third row stays pending.
Task<Result<std::uint32_t>> reconcile_pending_superseded_upload_aborts(SupersededParts parts,
                                                                       std::string workspace_id) {
  const auto environment = cloud::settings_environment(parts.cloud.environment);
  if (auto same = cloud::check_token_environment(parts.cloud.environment, environment); !same)
    co_return std::unexpected(same.error());
  const std::string env = environment_text(environment);
  auto rows = co_await db::list_pending_upload_aborts(parts.db, workspace_id, env);
  if (!rows) co_return std::unexpected(rows.error());
  auto client = parts.cloud.cloud_client(environment);
  std::uint32_t settled = 0;
  for (const auto& row : *rows) {
    if (!row.recording_upload_id) continue;
    const std::string& upload_id = *row.recording_upload_id;
    const db::LinkKey key{row.local_recording_id, workspace_id, env};
    if (!row.cloud_recording_id) {
      // No cloud recording: no server session to call.
      co_await clear_recovery(parts, {env, workspace_id, upload_id});
      auto changed = co_await db::clear_superseded_upload(parts.db, key, upload_id);
      // A database error in this branch ends the whole pass, unlike the failures below, which skip
      // just their own row. The row is counted only if the query changed something.
      if (!changed) co_return std::unexpected(changed.error());
      if (*changed) ++settled;
      continue;
    }
    auto deleted =
        co_await delete_upload_session(parts.cloud, client, workspace_id, *row.cloud_recording_id, upload_id, environment);
    if (!deleted) {
      QL_WARN(kSupersededTag, "Deferred superseded upload abort {} remains pending: {}", upload_id,
              deleted.error().message);
      // One failing session does not hold up the rest; its row and recovery entry stay for the
      // next pass.
      continue;
    }
    if (auto changed = co_await db::clear_superseded_upload(parts.db, key, upload_id); !changed) {
      QL_WARN(kSupersededTag, "Deferred superseded upload abort {} remains pending: {}", upload_id,
              changed.error().message);
      continue;
    }
    co_await clear_recovery(parts, {env, workspace_id, upload_id});
    ++settled;
  }
  co_return settled;
}

}  // namespace ql::upload
