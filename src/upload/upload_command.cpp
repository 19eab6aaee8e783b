// Decides whether one upload request ends in a new upload, an earlier upload's cloud recording id,
// or an error text. A request naming a local recording passes the token and screen recording
// checks, then the latest link row is read to reuse or resume, and a fresh upload claims the row
// before the pipeline starts. A request without a local recording goes to the pipeline with no row
// to claim. After a claim, a pipeline failure is written back to the row, and whether a session id
// was reported picks the statement used.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_command"
#include "upload/upload_command.hpp"

#include "core/logger.hpp"
#include "db/cloud_link_queries.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/path_safety.hpp"
#include "upload/public_link.hpp"
#include "upload/upload_eligibility.hpp"
#include "upload/upload_pipeline.hpp"
#include "upload/upload_resume.hpp"

namespace ql::upload {

namespace {

constexpr const char* kCommandTag = "[Upload]";

bool is_synced_upload_link(const db::CloudRecordingLink& link) {
  return link.source == "upload" && link.sync_status == "synced";
}
bool is_shared_capture_source(const db::CloudRecordingLink& link) {
  return link.source == "canonical_capture" || link.source == "dazize";
}

// Serves one request: run() rewrites the stored request as it goes, and its coroutines use the
// members across suspensions, so the object must outlive the awaited run().
class UploadCommand {
 public:
  // The environment is read from r_, since the parameter has already been moved from; this relies
  // on r_ being declared before environment_.
  UploadCommand(UploadCommandParts parts, UploadRequest request)
      : parts_(std::move(parts)), r_(std::move(request)), environment_(r_.environment()) {}

  Task<Result<std::string>> run() {
    QL_INFO(kCommandTag, "Starting upload (environment: {}, local recording present: {})",
            cloud::environment_name(environment_), r_.local_recording_id.has_value());
    // Comes before the first row is read or changed, so a token that does not match the
    // environment leaves the database untouched.
    if (auto matches = cloud::check_token_environment(parts_.cloud.environment, environment_); !matches)
      co_return std::unexpected(matches.error());
    const EligibilityParts eligibility{parts_.db, parts_.cloud.runtime, parts_.cloud.events, parts_.recording_roots};
    if (r_.local_recording_id) {
      auto path = co_await screen_recording_gate(eligibility, *r_.local_recording_id, r_.file_path);
      if (!path) co_return std::unexpected(path.error());
      // From here on the resume, the automatic source and the pipeline work with the path the gate
      // returned, not the one the caller sent.
      r_.file_path = std::move(*path);
    }
    // Must stay ahead of the link lookup and the suppression test: it receives the callback that
    // clears a suppression, and both later checks should see what it changed.
    if (r_.upload_anyway) {
      auto overridden = co_await upload_anyway(
          UploadAnywayParts{parts_.db, parts_.current_recording_id, parts_.force_local_capture,
                            parts_.clear_capture_suppression},
          r_.local_recording_id, r_.file_path, link_key());
      if (!overridden) co_return std::unexpected(overridden.error());
    }
    if (r_.automatic_upload && !r_.local_recording_id) co_return fail(kAutomaticUploadNeedsRecording);
    if (!r_.local_recording_id) co_return co_await pipeline(std::nullopt);

    // A row that matches none of the branches below, such as an upload link with neither a synced
    // copy nor a session id, falls through to the claim.
    auto latest = co_await db::latest_cloud_link(parts_.db, link_key());
    if (!latest) co_return std::unexpected(latest.error());
    if (*latest) {
      const auto& link = **latest;
      if (link.cloud_recording_id && is_synced_upload_link(link)) {
        QL_INFO(kCommandTag, "Reusing existing local/cloud recording link");
        co_return co_await reuse(*link.cloud_recording_id);
      }
      if (link.source == "upload" && link.recording_upload_id) {
        // A resume without a payload of its own sends the given file: as
        // every other read of a recording's file, only from inside the
        // recordings roots.
        std::filesystem::path resumed_file = r_.file_path;
        if (recordings::metadata_readable(resumed_file)) {
          // Kept in a member rather than a local of this block, so the opened file stays alive
          // while the resume is awaited.
          resumed_media_ = QL_CO_TRY(recordings::open_recording_media_file(parts_.recording_roots, resumed_file));
          resumed_file = resumed_media_->path();
        }
        auto resumed = co_await resume_upload_session(
            ResumeParts{parts_.cloud, parts_.db, parts_.recovery, parts_.suppressed},
            ResumeRequest{link, std::move(resumed_file), environment_, r_.announce_screen_recording_share,
                          r_.use_staging, r_.use_local});
        // Two layers: an empty answer means the resume settled nothing and a fresh upload may be
        // tried, while a held one ends the command with its id or its error.
        if (resumed) {
          if (!*resumed) co_await record_session_failure(*link.recording_upload_id, resumed->error().message);
          co_return std::move(*resumed);
        }
      } else if (is_shared_capture_source(link)) {
        co_return fail(kSharedCaptureResolving);
      }
    }
    if (parts_.suppressed && parts_.suppressed(*r_.local_recording_id)) co_return fail(kCanonicalCaptureSelected);

    std::optional<std::filesystem::path> prepared;
    if (r_.automatic_upload) {
      // Done before the claim, so a source that fails here leaves no claimed row behind.
      auto source = co_await automatic_upload_source(eligibility, *r_.local_recording_id, r_.file_path);
      if (!source) co_return std::unexpected(source.error());
      prepared = std::move(*source);
    }

    auto claimed = co_await db::claim_upload_link(parts_.db, link_key());
    if (!claimed) co_return std::unexpected(claimed.error());
    if (!*claimed) co_return co_await refused_claim();

    // Shared with the pipeline, which reports the session id through it; it is read only after the
    // pipeline has returned. A failure with the slot still empty goes to record_upload_failure,
    // while one with an id such as "s1" goes to record_session_failure for "s1".
    auto upload_id = std::make_shared<std::optional<std::string>>();
    auto result = co_await pipeline(std::move(prepared), upload_id);
    if (!result && !*upload_id) {
      // Failing to store the failure is only logged, so the caller still gets the upload's own
      // error.
      if (auto recorded = co_await db::record_upload_failure(parts_.db, link_key(), result.error().message); !recorded)
        QL_WARN(kCommandTag, "Failed to persist upload failure: {}", recorded.error().message);
    } else if (!result) {
      co_await record_session_failure(**upload_id, result.error().message);
    }
    co_return result;
  }

 private:
  // Lookup, claim and failure writes all build their key here, so they address the same recording,
  // workspace and environment.
  db::LinkKey link_key() const {
    return {r_.local_recording_id.value_or(""), r_.workspace_id, std::string(cloud::environment_name(environment_))};
  }

  // Needs a local recording id: both callers run after requests without one have left run().
  Task<Result<std::string>> reuse(std::string cloud_recording_id) {
    if (r_.announce_screen_recording_share) {
      co_await announce_screen_recording_share(parts_.db, parts_.cloud.events, *r_.local_recording_id,
                                               cloud_recording_id, r_.workspace_id, r_.use_staging, r_.use_local);
    }
    co_return cloud_recording_id;
  }

  // An upload that failed while its row still names its session as running
  // (the pipeline gave up before its completion step, as when the keyring
  // refuses to keep the session's address) leaves the row with the failure:
  // without it the page would say the upload is starting while nothing runs,
  // and would not offer it again. The next attempt resumes or releases the
  // session.
  Task<void> record_session_failure(const std::string& upload_id, const std::string& message) {
    QL_WARN(kCommandTag, "Upload of session {} ended without finishing: {}", upload_id, message);
    if (auto recorded = co_await db::record_held_session_failure(parts_.db, link_key(), upload_id, message); !recorded)
      QL_WARN(kCommandTag, "Failed to persist upload failure: {}", recorded.error().message);
  }

  // Another upload won the claim: answer from the row it left.
  Task<Result<std::string>> refused_claim() {
    auto latest = co_await db::latest_cloud_link(parts_.db, link_key());
    if (!latest) co_return std::unexpected(latest.error());
    if (!*latest) co_return fail(kAlreadyUploading);
    const auto& link = **latest;
    // Tested before the session id, because a synced row may still carry one and should answer
    // with its recording.
    if (link.cloud_recording_id && is_synced_upload_link(link)) co_return co_await reuse(*link.cloud_recording_id);
    if (link.recording_upload_id) co_return fail(kSessionStillProcessing);
    co_return fail(kAlreadyUploading);
  }

  Task<Result<std::string>> pipeline(std::optional<std::filesystem::path> prepared,
                                     std::shared_ptr<std::optional<std::string>> upload_id = nullptr) {
    // Gives the pipeline a slot to write to even when the caller, having no link row, does not
    // need the id.
    if (!upload_id) upload_id = std::make_shared<std::optional<std::string>>();
    co_return co_await run_recording_upload(
        UploadPipelineParts{parts_.cloud, parts_.db, parts_.recovery, parts_.converter, parts_.suppressed,
                            parts_.temporary_folder, parts_.recording_roots},
        PipelineRequest{.prepared_source = std::move(prepared),
                        .local_recording_id = r_.local_recording_id,
                        .file_path = r_.file_path,
                        .title = r_.title,
                        .workspace_id = r_.workspace_id,
                        .environment = environment_,
                        .announce_screen_recording_share = r_.announce_screen_recording_share,
                        .use_staging = r_.use_staging,
                        .use_local = r_.use_local,
                        .upload_id = std::move(upload_id)});
  }

  UploadCommandParts parts_;
  UploadRequest r_;
  // The file a resume sends, judged as it was opened; read through.
  recordings::OpenRecordingMedia resumed_media_;
  cloud::QuilloryEnvironment environment_;
};

}  // namespace

cloud::QuilloryEnvironment UploadRequest::environment() const {
  return cloud::environment_from_flags(use_staging, use_local);
}

Task<Result<std::string>> upload_recording(UploadCommandParts parts, UploadRequest request) {
  // The command lives in this coroutine's frame until run() finishes; returning run()'s task
  // without awaiting it would leave that task with a destroyed object.
  UploadCommand command(std::move(parts), std::move(request));
  co_return co_await command.run();
}

}  // namespace ql::upload
