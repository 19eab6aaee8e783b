#include "commands/bodies/recording_upload.hpp"

#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "upload/public_link.hpp"
#include "upload/superseded_uploads.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> enable_quillory_recording_public_link(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  const auto environment =
      cloud::environment_from_flags(call.get_optional<bool>("useStaging"), call.get_optional<bool>("useLocal"));
  co_return co_await upload::enable_recording_public_link(*cloud, call.get<std::string>("recordingId"),
                                                          call.get<std::string>("workspaceId"), environment);
}

Task<Result<std::uint32_t>> reconcile_pending_superseded_upload_aborts(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto recovery = services<upload::UploadRecoveryStore>(call);
  const auto& db = *call.state<db::Database>("db");
  co_return co_await upload::reconcile_pending_superseded_upload_aborts({*cloud, db, std::move(recovery), {}},
                                                                        call.get<std::string>("workspaceId"));
}

}  // namespace ql::commands::bodies
