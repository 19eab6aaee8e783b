/*
 * Gathers what the cloud upload code needs from the managed services, the settings and the call,
 * then awaits it for three commands: publishing a link, settling superseded uploads and uploading
 * a recording. An upload with a local recording id is bracketed by begin and end on the progress
 * board, which get_upload_progress reads while the upload is suspended. The capture coordination
 * and the app state are optional, and their hooks stay unset without them.
 */
#include "commands/bodies/recording_upload.hpp"

#include <filesystem>

#include "app/app_state.hpp"
#include "audio_encoder/encoder.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "commands/neighbour_services.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "platform/media_codec.hpp"
#include "recording_flows/recording_controls.hpp"
#include "recordings/storage_preferences.hpp"
#include "upload/public_link.hpp"
#include "upload/superseded_uploads.hpp"
#include "upload/upload_command.hpp"

namespace ql::commands::bodies {

namespace {

// The capture coordination's suppression set, as the upload asks it; empty
// while none is managed.
upload::CaptureSuppressed capture_suppressed(Call& call) {
  // The returned function holds the coordination by value, which keeps it alive for as long as the
  // upload code keeps the function.
  auto capture = call.app().state.try_get<CaptureCoordination>();
  if (!capture) return {};
  return [capture](const std::string& id) { return capture->is_capture_suppressed(id); };
}

}  // namespace

Task<Result<std::string>> enable_quillory_recording_public_link(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  // Both flags are passed on as optionals, so an absent flag stays distinct from false until
  // environment_from_flags decides.
  const auto environment =
      cloud::environment_from_flags(call.get_optional<bool>("useStaging"), call.get_optional<bool>("useLocal"));
  co_return co_await upload::enable_recording_public_link(*cloud, call.get<std::string>("recordingId"),
                                                          call.get<std::string>("workspaceId"), environment);
}

Task<Result<std::uint32_t>> reconcile_pending_superseded_upload_aborts(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto recovery = services<upload::UploadRecoveryStore>(call);
  const auto& db = *call.state<db::Database>("db");
  co_return co_await upload::reconcile_pending_superseded_upload_aborts(
      {*cloud, db, std::move(recovery), capture_suppressed(call)}, call.get<std::string>("workspaceId"));
}

Task<Result<std::string>> upload_recording(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto recovery = services<upload::UploadRecoveryStore>(call);
  auto db = call.state<db::Database>("db");
  // The cast adds const, so the managed converter and the one built below fit the same variable.
  // Without a managed converter this upload gets one of its own over the FFmpeg codecs.
  auto converter = std::const_pointer_cast<const audio_encoder::AudioConverter>(
      call.app().state.try_get<audio_encoder::AudioConverter>());
  if (!converter) converter = std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs());

  // The locals cloud and db stay in the coroutine's frame across the co_await below, so the
  // objects named here remain for the whole upload.
  upload::UploadCommandParts parts{.cloud = *cloud,
                                   .db = *db,
                                   .recovery = std::move(recovery),
                                   .converter = std::move(converter),
                                   .suppressed = capture_suppressed(call),
                                   .temporary_folder = std::filesystem::temp_directory_path(),
                                   .recording_roots = recordings::recording_media_roots(call.app().settings)};
  // Both hooks are set together or not at all, and each shares ownership of the coordination.
  if (auto capture = call.app().state.try_get<CaptureCoordination>()) {
    parts.force_local_capture = [capture](const std::string& id) { capture->force_local_capture_for(id); };
    parts.clear_capture_suppression = [capture](const std::string& id) { capture->clear_capture_suppression(id); };
  }
  if (auto state = call.app().state.try_get<app::SharedAppState>()) {
    // The current recording is looked up each time the hook is called, not once now, so a
    // recording started during the upload is seen. The state is held by value; the clock is a
    // reference into the app's runtime.
    parts.current_recording_id = [state, &clock = call.app().runtime.clock()] {
      return recording_flows::get_current_recording_id(clock, state);
    };
  }
  // An absent flag counts as false, while the title and the local recording id stay optional.
  upload::UploadRequest request{.file_path = call.get<std::string>("filePath"),
                                .workspace_id = call.get<std::string>("workspaceId"),
                                .title = call.get_optional<std::string>("title"),
                                .local_recording_id = call.get_optional<std::string>("localRecordingId"),
                                .use_staging = call.get_optional<bool>("useStaging").value_or(false),
                                .use_local = call.get_optional<bool>("useLocal").value_or(false),
                                .announce_screen_recording_share =
                                    call.get_optional<bool>("announceScreenRecordingShare").value_or(false),
                                .upload_anyway = call.get_optional<bool>("uploadAnyway").value_or(false),
                                .automatic_upload = call.get_optional<bool>("automaticUpload").value_or(false)};
  const auto board = services<upload::UploadProgressBoard>(call);
  // Copied because the request is moved into the upload, and end needs the same id afterwards.
  const auto local_recording_id = request.local_recording_id;
  // An upload without a local recording id leaves the board alone, as there is no key to file its
  // progress under.
  if (local_recording_id) board->begin(*local_recording_id);
  auto uploaded = co_await upload::upload_recording(std::move(parts), std::move(request));
  // Reached for a returned error as well as for a cloud id, since the result is passed on without
  // being examined here. The entry must end in both cases, or the board would go on showing an
  // upload that is over.
  if (local_recording_id) board->end(*local_recording_id);
  co_return uploaded;
}

// Here the id is required, though upload_recording takes it as optional. It must be the same text
// that was given there, for example "abc" for an upload begun under "abc".
Result<std::optional<upload::UploadProgress>> get_upload_progress(Call& call) {
  return services<upload::UploadProgressBoard>(call)->latest(call.get<std::string>("localRecordingId"));
}

}  // namespace ql::commands::bodies
