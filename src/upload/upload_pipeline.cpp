// Carries one file through a direct upload: settle the source, encode a WAV to M4A, choose a name,
// create or recover the cloud recording, open a session, send the bytes and wait for processing.
// One `Pipeline` object serves one run, and its steps share the request and the prepared payload.
// With a local recording id, the session is bound to the link row and kept in the recovery store
// before the first byte goes out, a guard accompanies the sending and polling, and the outcome of
// either is handed to the completion step. Without an id those steps are left out and the outcome
// is returned directly.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_pipeline"
#include "upload/upload_pipeline.hpp"

#include <fstream>

#include <fmt/format.h>

#include "audio_encoder/encoder.hpp"
#include "cloud/auth_context.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/recording_queries.hpp"
#include "net/reason_phrase.hpp"
#include "recordings/media_playback.hpp"
#include "upload/local_upload_source.hpp"
#include "upload/public_link.hpp"
#include "upload/upload_completion.hpp"
#include "upload/upload_records.hpp"
#include "upload/upload_resume.hpp"
#include "upload/upload_transfer.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPipelineTag = "[Upload]";

// The file whose bytes go out. `size` stays 0 until `run` measures the file, and `temporary` marks
// one that was made for this run and must be deleted with it.
struct Payload {
  fs::path path;
  std::string content_type;
  std::uint64_t size = 0;
  bool temporary = false;
};

void remove_payload_file(const fs::path& p) {
  // The error is dropped on purpose: clean-up paths also call this for a file that may never have
  // been created.
  std::error_code ec;
  fs::remove(p, ec);
}

// Writes the recovery copy of an M4A payload: the "aac-session" marker, then
// the bytes through "aac-part", renamed over the payload file once flushed.
Result<void> write_recovery_copy(const fs::path& target, const fs::path& payload) {
  // The target's name appears only through the final rename, so a copy that breaks off is never
  // found under it. The marker is written first and is therefore already there when the copy
  // appears.
  if (!target.has_parent_path()) return fail("Missing recovery directory");
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(ec.message());
  {
    std::ofstream marker(recording_core::with_replaced_extension(target, "aac-session"),
                         std::ios::binary | std::ios::trunc);
    marker << "1";
    marker.flush();
    // A failed open, write or flush stays in the stream's state, so this one test after the flush
    // covers all three.
    if (!marker) return fail("Could not write the upload recovery marker");
  }
  // The part file sits beside the target, so the rename stays in one folder and has no bytes to
  // move.
  const auto part = fs::absolute(recording_core::with_replaced_extension(target, "aac-part"));
  fs::copy_file(payload, part, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    remove_payload_file(part);
    return fail(ec.message());
  }
  fs::rename(part, target, ec);
  if (ec) {
    remove_payload_file(part);
    return fail(ec.message());
  }
  return {};
}

net::Headers cloud_headers(const std::string& token, const std::string& workspace_id) {
  return net::Headers{{"Authorization", fmt::format("Bearer {}", token)},
                      {"x-quillory-organization-key", workspace_id},
                      {"Content-Type", "application/json"}};
}

net::HttpRequest post_json(std::string url, net::Headers headers, const nlohmann::json& body) {
  return net::HttpRequest{.method = "POST",
                          .url = std::move(url),
                          .headers = std::move(headers),
                          .body = body.dump(),
                          .connect_timeout = kUploadConnectTimeout,
                          .idle_read_timeout = kUploadIdleReadTimeout};
}

// One upload attempt. `run` fills the members step by step, and the later methods rely on what the
// earlier ones left there, so the order in `run` is part of the contract.
class Pipeline {
 public:
  Pipeline(UploadPipelineParts parts, PipelineRequest request) : parts_(std::move(parts)), r_(std::move(request)) {}
  ~Pipeline() {
    // Runs on every way out of `run`, so no early return has to delete the encoded file. Members
    // are destroyed after this body, which means that the payload hold still exists while the file
    // is removed.
    if (payload_.temporary) remove_payload_file(payload_.path);
  }

  Task<Result<std::string>> run() {
    const auto source = co_await source_file();
    if (!source) co_return std::unexpected(source.error());
    // A recording's file is judged as it is opened and sent from that open
    // file (the encoder and the chunks read it), so a name replaced after
    // the check cannot send another file.
    fs::path readable = *source;
    if (r_.local_recording_id) {
      auto opened = recordings::open_recording_media_file(parts_.recording_roots, *source);
      if (!opened) co_return std::unexpected(opened.error());
      source_media_ = std::move(*opened);
      // From here the payload is read through the opened file's path; `*source` stays in use for
      // the external id.
      readable = source_media_->path();
    }
    if (auto prepared = co_await prepare_payload(readable); !prepared) co_return std::unexpected(prepared.error());
    auto name = co_await cloud_name();
    if (!name) co_return std::unexpected(name.error());
    auto file_name = upload_file_name(payload_.path, *name);
    if (!file_name) co_return std::unexpected(file_name.error());
    {
      std::error_code ec;
      // Measured after the encoding, because this number is declared to the cloud, given to the
      // chunk sender and compared with the bytes held at the end. An empty file is refused before
      // any request is made.
      payload_.size = fs::file_size(payload_.path, ec);
      if (ec) co_return fail(fmt::format("Failed to read file: {}", ec.message()));
      if (payload_.size == 0) co_return fail("Cannot upload an empty file");
    }
    QL_INFO(kPipelineTag, "Prepared {} bytes (content-type {})", payload_.size, payload_.content_type);

    // Asked before the first cloud request, so that an unusable store leaves nothing behind in the
    // cloud.
    if (r_.local_recording_id) {
      if (auto usable = co_await recovery_usable(); !usable) co_return std::unexpected(usable.error());
    }
    auto client = parts_.cloud.cloud_client(r_.environment);
    auto token = co_await cloud::get_valid_access_token(parts_.cloud);
    if (!token) co_return std::unexpected(token.error());
    // Takes the source's own path and not the payload's: an encoded payload is named from a new
    // UUID in every run, which would tell the cloud nothing about a repeat.
    const auto external_id = upload_external_id(r_.workspace_id, r_.local_recording_id, *source);

    auto recording_id = co_await create_or_recover(client, *token, external_id, *name);
    if (!recording_id) co_return std::unexpected(recording_id.error());
    auto session = co_await open_session(client, *token, *recording_id, *file_name);
    if (!session) co_return std::unexpected(session.error());

    if (r_.local_recording_id) {
      if (auto bound = co_await bind(client, *session); !bound) co_return std::unexpected(bound.error());
    }
    // Set only after the bind has held, so the caller does not receive the id of a session that
    // `bind` refused and tried to delete.
    if (r_.upload_id) *r_.upload_id = session->upload_id;
    if (r_.local_recording_id) {
      // Must come before the first byte is sent: a later attempt needs the kept address to resume
      // the session.
      if (auto kept = co_await keep_recovery(*session); !kept) co_return std::unexpected(kept.error());
      if (r_.announce_screen_recording_share) {
        co_await announce_screen_recording_share(parts_.db, parts_.cloud.events, *r_.local_recording_id,
                                                 *recording_id, r_.workspace_id, r_.use_staging, r_.use_local);
      }
    }

    // The local id may be empty here, but then the scope is not used any further: the guard and
    // `complete` both belong to uploads that have one.
    DirectUploadScope scope{r_.local_recording_id.value_or(""), r_.workspace_id, *recording_id, session->upload_id,
                            r_.environment};
    // Stays empty for an upload without a local recording, and is passed on that way. The lambda
    // is a coroutine that reads its captures from the closure, so a guard object has to outlive
    // each task it returns.
    UploadGuard guard;
    if (r_.local_recording_id) {
      guard = [parts = superseded_parts(), scope, client]() -> Task<Result<void>> {
        co_return co_await ensure_direct_upload_current(parts, scope, client);
      };
    }
    auto sent = co_await upload_file_chunks(parts_.cloud, client,
                                            ChunkUpload{r_.local_recording_id, session->upload_url, payload_.path,
                                                        payload_.content_type, payload_.size, 0, guard});
    // With a local recording, a failed transfer still goes through `complete`, which lets the
    // failure reach the link row. Without one there is no row, and the error is simply returned.
    if (!sent) {
      if (!r_.local_recording_id) co_return std::unexpected(sent.error());
      co_return co_await complete(client, scope, session->upload_url, UploadProcessingOutcome::failed(sent.error().message));
    }
    QL_INFO(kPipelineTag, "All bytes uploaded; waiting for processing to finish");
    if (r_.local_recording_id) {
      // The guard is asked on both sides of the write, because the link can change hands while the
      // write is awaited. A refusal returns without `complete`, so this run writes no outcome for
      // a session it no longer speaks for.
      if (auto current = co_await guard(); !current) co_return std::unexpected(current.error());
      auto processing = co_await db::set_link_processing(parts_.db, link_key(), session->upload_id, std::nullopt);
      if (!processing) co_return std::unexpected(processing.error());
      if (auto current = co_await guard(); !current) co_return std::unexpected(current.error());
    }
    auto outcome = co_await poll_upload_processing(
        parts_.cloud, client, ProcessingPoll{r_.environment, r_.workspace_id, *recording_id, session->upload_id, guard});
    // The failure text is only the starting value. It survives for an upload without a local
    // recording whose processing did not complete; both branches below replace it.
    Result<std::string> result = fail(outcome.message);
    if (r_.local_recording_id) {
      result = co_await complete(client, scope, session->upload_url, std::move(outcome));
    } else if (outcome.kind == UploadProcessingOutcome::Kind::completed) {
      result = outcome.cloud_recording_id;
    }
    if (result) QL_INFO(kPipelineTag, "Upload completed successfully");
    co_return result;
  }

 private:
  db::LinkKey link_key() const {
    // Dereferences the id without a test, so callers must first make sure that the upload has a
    // local recording.
    return {*r_.local_recording_id, r_.workspace_id, std::string(cloud::environment_name(r_.environment))};
  }
  SupersededParts superseded_parts() const { return {parts_.cloud, parts_.db, parts_.recovery, parts_.suppressed}; }
  UploadRecoveryKey recovery_key(const std::string& upload_id) const {
    return {std::string(cloud::environment_name(r_.environment)), r_.workspace_id, upload_id};
  }

  Task<Result<fs::path>> source_file() {
    // A prepared source is taken as it is, without a second wait. A bare file path without a
    // recording is not waited for either.
    if (r_.prepared_source) co_return *r_.prepared_source;
    if (!r_.local_recording_id) co_return r_.file_path;
    co_return co_await wait_for_local_upload_source(parts_.db, *r_.local_recording_id, r_.file_path,
                                                    parts_.recording_roots);
  }

  Task<Result<void>> prepare_payload(const fs::path& source) {
    // Only a WAV is encoded; a file with another extension, or none, is sent unchanged.
    if (lowercase_extension(source) == std::optional<std::string>("wav")) {
      const auto destination = parts_.temporary_folder / recording_core::upload_payload_temporary_name(db::new_uuid_v4());
      // A placeholder that does not reach the user: the call below replaces it, or the handler
      // returns.
      Result<fs::path> encoded = fail("no encoder");
      try {
        encoded = co_await run_blocking(parts_.cloud.runtime, [converter = parts_.converter, source, destination] {
          return converter->encode_wav_to_m4a(source, destination);
        });
      } catch (const std::exception& e) {
        co_return fail(fmt::format("Audio compression was interrupted: {}", e.what()));
      }
      if (!encoded) {
        // `payload_` is not set yet, so the destructor would not know of this file; a partial
        // encoding has to be removed here.
        remove_payload_file(destination);
        co_return std::unexpected(encoded.error());
      }
      // From this assignment on, the destructor owns the clean-up of the encoded file.
      payload_ = {*encoded, upload_content_type(*encoded), 0, true};
      payload_hold_ = recording_core::UploadPayloadHold(*encoded);
      co_return Result<void>{};
    }
    std::error_code ec;
    (void)fs::status(source, ec);
    if (ec || !fs::exists(source, ec)) co_return fail(fmt::format("File not found: {}", text::utf8_lossy(source.string())));
    payload_ = {source, upload_content_type(source), 0, false};
    co_return Result<void>{};
  }

  // The first usable name wins: the request's title, then the recording's own, then none. A title
  // of "  Standup " is sent as "Standup", while one of blanks alone falls through to the row. A
  // missing row only means no name, but a failed query ends the upload.
  Task<Result<std::optional<std::string>>> cloud_name() {
    if (r_.title && !text::is_blank(*r_.title)) co_return std::string(text::trim_white_space(*r_.title));
    if (!r_.local_recording_id) co_return std::optional<std::string>();
    auto recording = co_await db::get_recording(parts_.db, *r_.local_recording_id);
    if (!recording) co_return fail(fmt::format("Failed to load local recording: {}", recording.error().message));
    if (!*recording) co_return std::optional<std::string>();
    co_return std::optional<std::string>((*recording)->title);
  }

  Task<Result<std::string>> create_or_recover(net::HttpClient& client, const std::string& token,
                                              const std::string& external_id, const std::optional<std::string>& name) {
    const auto url = recordings_url(r_.environment);
    QL_INFO(kPipelineTag, "Creating or recovering recording: {}", url);
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string; `values` is built explicitly so that it is sent as an empty array.
    nlohmann::json body{{"record", {{"externalId", external_id}, {"values", nlohmann::json::array()}}}};
    if (name && !text::is_blank(*name))
      body["name"] = std::string(text::truncate_scalars(text::trim_white_space(*name), kCloudRecordingNameLimit));
    auto response = co_await client.send(post_json(url, cloud_headers(token, r_.workspace_id), body));
    if (!response) co_return fail(fmt::format("Create recording request failed: {}", response.error().message));
    auto text = co_await response->text();
    if (!text) co_return fail("Failed to read create recording response");
    const auto status = response->status();
    // Any 2xx status counts as created, but the body must still yield the recording's id.
    if (status >= 200 && status < 300) {
      auto created = parse_create_recording_response(*text);
      if (!created) {
        QL_ERROR(kPipelineTag, "Unexpected create recording response shape");
        co_return std::unexpected(created.error());
      }
      co_return created->id;
    }
    if (status == 409) {
      // A conflict is recovered only when the message is the external-id one and the body names
      // the recording; the upload then goes on with that existing id. Any other 409 falls through
      // to the general failure.
      if (auto conflict = read_create_recording_conflict(*text);
          conflict && conflict->message == kExternalIdConflict && conflict->recording_id) {
        QL_INFO(kPipelineTag, "Recovered existing recording after create conflict");
        co_return *conflict->recording_id;
      }
    }
    QL_ERROR(kPipelineTag, "Create recording failed ({})", net::status_text(status));
    co_return fail(fmt::format("Create recording failed with status {}", net::status_text(status)));
  }

  Task<Result<CreateUploadSession>> open_session(net::HttpClient& client, const std::string& token,
                                                 const std::string& recording_id, const std::string& file_name) {
    const auto url = recording_uploads_url(r_.environment, recording_id);
    QL_INFO(kPipelineTag, "Creating upload session: {}", url);
    // The size is that of the payload after encoding, not of the source file, since these are the
    // bytes that will be sent.
    const nlohmann::json body{{"fileName", file_name}, {"fileSize", payload_.size}, {"inMobileApp", true}};
    auto response = co_await client.send(post_json(url, cloud_headers(token, r_.workspace_id), body));
    if (!response) co_return fail(fmt::format("Create upload request failed: {}", response.error().message));
    auto text = co_await response->text();
    if (!text) co_return fail("Failed to read create upload response");
    const auto status = response->status();
    if (status < 200 || status >= 300) {
      QL_ERROR(kPipelineTag, "Create upload failed ({})", net::status_text(status));
      co_return fail(fmt::format("Create upload failed with status {}", net::status_text(status)));
    }
    auto session = parse_create_upload_session(*text);
    if (!session) {
      QL_ERROR(kPipelineTag, "Unexpected create upload response shape");
      co_return std::unexpected(session.error());
    }
    // Going on with a session that belongs to another recording would store these bytes under the
    // wrong one, so the answer has to name the recording that was asked for.
    if (session->recording_id != recording_id) {
      QL_ERROR(kPipelineTag, "Create upload returned a different recording id");
      co_return fail(kMismatchedSession);
    }
    // The session's address receives the recording's bytes without any
    // other credential: only the local stack may hand out a plain one.
    if (r_.environment != cloud::QuilloryEnvironment::Local && !session->upload_url.starts_with("https://")) {
      QL_ERROR(kPipelineTag, "Create upload returned an upload address that is not https");
      co_return fail(kInsecureUploadUrl);
    }
    // Only the id and the timeout are logged. The address is left out because it is enough by
    // itself to write to the session.
    QL_INFO(kPipelineTag, "Created upload session {} (timeout {}s)", session->upload_id, session->timeout_seconds);
    co_return std::move(*session);
  }

  // Queues the session for the clean-up and binds it to the link row; a row
  // that another capture owns gets the session deleted again.
  Task<Result<void>> bind(net::HttpClient& client, const CreateUploadSession& session) {
    const std::string env(cloud::environment_name(r_.environment));
    // Queued before the bind, so that a run that stops between the two has already recorded the
    // session for clean-up.
    if (auto queued = co_await db::queue_upload_cleanup(parts_.db, r_.workspace_id, env, session.upload_id); !queued)
      co_return std::unexpected(queued.error());
    auto bound = co_await db::bind_upload_session_link(parts_.db, link_key(), session.recording_id, session.upload_id);
    if (bound && *bound) co_return Result<void>{};
    // Two cases arrive here: false, when another capture owns the row, and an error from the
    // database. Both undo the session in the same way and differ only in their text.
    const std::string problem = bound ? std::string(kLinkOwnedElsewhere) : bound.error().message;
    co_await run_blocking(parts_.cloud.runtime,
                          [store = parts_.recovery, key = recovery_key(session.upload_id)] { store->clear(key); });
    auto deleted = co_await delete_upload_session(parts_.cloud, client, r_.workspace_id, session.recording_id,
                                                  session.upload_id, r_.environment);
    if (deleted) co_return fail(problem);
    // The refusal is a sentence of its own; a database error gets its stop.
    co_return fail(fmt::format("{}{} Quillory also could not cancel the unowned upload session: {}", problem,
                               bound ? "" : ".", deleted.error().message));
  }

  // The session's address is kept in the credential store once the cloud
  // opened it; a store that cannot keep it would fail the upload only after
  // a cloud recording was made for nothing. A read that finds no entry
  // shows that the store answers.
  Task<Result<void>> recovery_usable() {
    auto read = co_await run_blocking(parts_.cloud.runtime, [store = parts_.recovery, key = recovery_key("check")] {
      return store->load(key);
    });
    if (read) co_return Result<void>{};
    co_return fail(fmt::format("{}. {}", read.error().message, kRecoveryStoreNeeded));
  }

  Task<Result<void>> keep_recovery(const CreateUploadSession& session) {
    const auto key = recovery_key(session.upload_id);
    // The test is on the content type and not on `temporary`, so a source that already had this
    // type is copied as well. The copy is made before the address is saved: a saved address of
    // such a payload therefore has its copy in place.
    if (payload_.content_type == "audio/mp4") {
      auto target = parts_.recovery->location(key);
      if (!target) co_return std::unexpected(target.error());
      auto copied = co_await run_blocking(parts_.cloud.runtime,
                                          [t = *target, p = payload_.path] { return write_recovery_copy(t, p); });
      if (!copied) co_return std::unexpected(copied.error());
    }
    auto saved = co_await run_blocking(parts_.cloud.runtime, [store = parts_.recovery, key, url = session.upload_url] {
      return store->save(key, url);
    });
    if (!saved) {
      // A keyring that answers reads but keeps nothing (it has no default
      // keyring, or it is locked): no byte was sent, and without the address
      // no later attempt can resume the session, so its copy of the payload
      // goes now and the user is told what to unlock.
      co_await run_blocking(parts_.cloud.runtime, [store = parts_.recovery, key] { store->clear(key); });
      co_return fail(fmt::format("{}. {}", saved.error().message, kRecoveryStoreNeeded));
    }
    // Without it a resume only loses its check that the file is unchanged.
    if (auto sized = parts_.recovery->save_declared_size(key, payload_.size); !sized)
      QL_WARN(kPipelineTag, "Could not keep the upload's declared size: {}", sized.error().message);
    co_return Result<void>{};
  }

  // Hands the end of a guarded upload to the completion step, for a failed transfer as well as for
  // a processing outcome. It dereferences the local id, so only uploads that have one may call it.
  Task<Result<std::string>> complete(net::HttpClient client, DirectUploadScope scope, std::string upload_url,
                                     UploadProcessingOutcome outcome) {
    // The fields are filled by position and must follow the declaration order of
    // `CompletedUpload`.
    CompletedUpload done{*r_.local_recording_id, r_.workspace_id, std::string(cloud::environment_name(r_.environment)),
                         scope.recording_upload_id, std::move(outcome),
                         [parts = superseded_parts(), scope, client]() -> Task<void> {
                           co_await abort_superseded_upload(parts, scope, client);
                         },
                         scope.cloud_recording_id,
                         [client, upload_url, total = payload_.size]() -> Task<Result<std::uint64_t>> {
                           // The address and the total are captured as copies, so the completion
                           // step can ask again later without this method's arguments.
                           co_return co_await probe_held_bytes(client, upload_url, total);
                         },
                         payload_.size};
    co_return co_await complete_direct_upload(
        CompletionParts{parts_.db, parts_.cloud.settings, parts_.cloud.events, parts_.cloud.runtime, parts_.recovery},
        std::move(done));
  }

  UploadPipelineParts parts_;
  PipelineRequest r_;
  // Kept as a member so that the file stays open until the run is over; the path that the encoder
  // and the chunk sender read belongs to it. Empty for an upload without a local recording.
  recordings::OpenRecordingMedia source_media_;  // the recording's file as judged; read through
  Payload payload_;
  recording_core::UploadPayloadHold payload_hold_;
};

}  // namespace

Task<Result<std::string>> run_recording_upload(UploadPipelineParts parts, PipelineRequest request) {
  // The object lives in this coroutine's frame and is destroyed as the body ends, on success and
  // on failure alike; an encoded payload is deleted at that point.
  Pipeline pipeline(std::move(parts), std::move(request));
  co_return co_await pipeline.run();
}

}  // namespace ql::upload
