/*
 * Reads and stores the choice of what happens to a local recording once its upload is verified,
 * lists the uploads still waiting for that choice and carries it out for one of them. The bodies
 * only translate the call's strings into upload types; the decisions are made by the upload
 * functions, which get the database and a cloud accessor limited to the given target.
 */
#include "commands/bodies/upload_retention.hpp"

#include "app/settings_values.hpp"
#include "cloud/cloud_services.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "upload/upload_completion.hpp"
#include "upload/upload_retention.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kRetentionKey = upload::kRetentionSettingKey;

}  // namespace

Result<std::string> get_verified_upload_local_retention(Call& call) {
  switch (QL_TRY(upload::verified_upload_local_retention(call.app().settings))) {
    case upload::VerifiedUploadLocalRetention::keep: return std::string("keep");
    case upload::VerifiedUploadLocalRetention::remove: return std::string("delete");
    // Leaves the switch for the shared return below, so "ask" is also the answer for any value
    // without a case.
    case upload::VerifiedUploadLocalRetention::ask: break;
  }
  return std::string("ask");
}

Result<std::string> set_verified_upload_local_retention(Call& call) {
  auto retention = call.get<std::string>("retention");
  // A failed write returns from here, so the caller gets its text back only once it is stored.
  QL_TRY(app::write_settings_value(call.app().settings, kRetentionKey, retention));
  return retention;
}

Task<Result<std::vector<db::VerifiedUploadRetentionEntry>>> list_pending_verified_upload_retention(Call& call) {
  auto& db = *call.state<db::Database>("db");
  // The two recording ids stay empty because the listing covers a whole workspace and environment.
  const upload::RetentionTarget scope{{}, call.get<std::string>("workspaceId"), call.get<std::string>("environment"), {}};
  auto cloud = services<cloud::CloudServices>(call);
  co_return co_await upload::list_pending_verified_upload_retention(
      db, scope.workspace_id, scope.environment,
      upload::retention_cloud(*cloud, services<upload::UploadRecoveryStore>(call), scope));
}

Task<Result<void>> resolve_verified_upload_retention(Call& call) {
  auto& db = *call.state<db::Database>("db");
  // Only the exact word "delete" selects removal; any other text, such as "Delete", keeps the
  // local files.
  const auto action =
      call.get<std::string>("action") == "delete" ? upload::RetentionAction::remove : upload::RetentionAction::keep;
  upload::RetentionTarget target{call.get<std::string>("localRecordingId"), call.get<std::string>("workspaceId"),
                                 call.get<std::string>("environment"), call.get<std::string>("cloudRecordingId")};
  auto cloud = services<cloud::CloudServices>(call);
  // Must be built before the next statement, which moves target away.
  auto asked = upload::retention_cloud(*cloud, services<upload::UploadRecoveryStore>(call), target);
  co_return co_await upload::resolve_verified_upload_retention(db, call.app().settings, std::move(target), action,
                                                               std::move(asked));
}

}  // namespace ql::commands::bodies
