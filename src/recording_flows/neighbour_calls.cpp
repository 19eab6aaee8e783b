// Supplies the callbacks through which a recording reaches live transcription, the Quillory
// credits check, the on-device model probe and re-transcription. The callbacks share one
// transcription record, which may be null; those that need it test it when called, so building the
// set succeeds without one. The credits check and the model probe go through the application
// handle instead, and report what they find as a status or an engine label for the caller to
// choose a backend from.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::fsm"
#include "recording_flows/neighbour_calls.hpp"

#include "cloud/cloud_services.hpp"
#include "cloud/credits.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "models/model_manager.hpp"
#include "models/whisper_catalogue.hpp"
#include "recording_flows/session_services.hpp"
#include "transcription/retranscription.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::recording_flows {

namespace {

// What a call answers when the program wired no transcription record.
constexpr const char* kNoTranscriptionServices = "no transcription services";

// The sign-in and workspace checks, then the credits request, bounded by
// kCreditsPreflightLimit: a silent credits service lets the cloud run.
Task<CreditsPreflight> preflight_quillory_credits(std::shared_ptr<cloud::CloudServices> cloud) {
  using S = CreditsPreflightStatus;
  const auto& environment = cloud->environment;
  // A missing workspace gives the same answer as a missing sign-in, and either one returns before
  // a credits request is spawned.
  if (!cloud::stored_tokens_environment(environment) || !cloud::require_selected_workspace(cloud->settings))
    co_return CreditsPreflight{S::NotSignedIn, std::nullopt};
  const bool staging = cloud::use_staging_environment(environment);
  Clock& clock = cloud->runtime.clock();
  // The request runs as its own task so that the wait for it can end at the limit while the
  // request is still pending.
  auto request = spawn(
      cloud->runtime.executor(), [cloud, staging]() -> Task<cloud::CloudResult<cloud::RecorderCreditsResponse>> {
        co_return co_await cloud::request_recorder_credits(*cloud, staging, std::nullopt);
      });
  JoinOutcome<cloud::CloudResult<cloud::RecorderCreditsResponse>> outcome{JoinStatus::TimedOut, std::nullopt, nullptr};
  // If the wait itself throws, the request is cancelled before the exception goes on, so it does
  // not keep running for a caller that has gone.
  try {
    outcome = co_await request.join_until(clock, clock.now() + kCreditsPreflightLimit);
  } catch (...) {
    request.cancel();
    throw;
  }
  // An exception inside the request or a join without a value is treated like a timeout: the
  // credits are unknown, not exhausted.
  if (outcome.status == JoinStatus::TimedOut || outcome.error || !outcome.value) {
    // Abandoned: it ends within its own limit, and nothing waits for it.
    request.cancel();
    QL_WARN("[Transcription]", "Quillory credits preflight timed out; attempting cloud transcription directly");
    co_return CreditsPreflight{S::CreditCheckUnavailable, "Quillory credit availability could not be verified."};
  }
  // Two layers: the optional says the task delivered an answer, the result inside it says whether
  // the service accepted the request.
  if (!*outcome.value) {
    const auto& error = outcome.value->error();
    const S status = credits_status_of(error);
    QL_WARN("[Transcription]", "Quillory credits preflight failed ({}); {}: {}", credits_preflight_status_name(status),
            status == S::CreditCheckUnavailable ? "attempting cloud transcription directly"
                                                : "using on-device transcription",
            error.message());
    co_return CreditsPreflight{status, error.message()};
  }
  const auto& credits = **outcome.value;
  co_return CreditsPreflight{
      credits.transcription_usable() ? S::Ready : S::NoTranscriptionCredits,
      std::nullopt};
}

Task<std::optional<std::string>> on_device_transcriber(platform::AppHandle app) {
  auto manager = models::ModelManager::create({app.runtime, app.events, app.settings});
  if (!manager) co_return std::nullopt;
  const bool installed = !manager->list_installed_model_files().empty();
  bool active_usable = false;
  // The active model can count even when the installed list is empty, provided it resolves to a
  // path.
  if (auto active = manager->get_active_model()) active_usable = manager->resolve_model_path(*active).has_value();
  if (installed || active_usable) co_return std::string("whisper");
  co_return std::nullopt;
}

// A re-transcription's outcome without the engine's label; holds the
// database while the run reads it.
Task<Result<void>> without_label(Task<Result<std::string>> run, std::shared_ptr<db::Database> database) {
  // The run was given only a reference to the database; this coroutine's parameter keeps the
  // object alive until the run has finished.
  auto label = co_await std::move(run);
  if (!label) co_return std::unexpected(label.error());
  co_return Result<void>{};
}

}  // namespace

NeighbourCalls neighbour_calls(platform::AppHandle app, std::shared_ptr<transcription::TranscriptionServices> speech) {
  NeighbourCalls calls;
  calls.run_deepgram = [speech](transcription::DeepgramStreamInputs in) -> Task<Result<void>> {
    if (!speech) co_return fail(kNoTranscriptionServices);
    co_return co_await transcription::run_deepgram_stream(*speech, std::move(in));
  };
  calls.run_cloud = [speech](transcription::CloudStreamInputs in) -> Task<Result<void>> {
    if (!speech) co_return fail(kNoTranscriptionServices);
    co_return co_await transcription::run_cloud_transcription_stream(*speech, std::move(in));
  };
  // The cloud record is looked up at each call, not when the callbacks are built.
  calls.preflight_credits = [app] { return preflight_quillory_credits(cloud::wired_cloud_services(app)); };
  calls.load_on_device_transcriber = [app] { return on_device_transcriber(app); };
  calls.retranscribe = [speech](std::shared_ptr<db::Database> database, std::string id,
                                std::string backend) -> Task<Result<void>> {
    if (!speech) co_return fail(kRetranscriptionUnavailable);
    // Kept as a separate statement: the run must take its reference from `database` before the
    // next line moves that pointer away.
    auto run = transcription::run_retranscription(*speech, *database, std::move(id), std::move(backend), true,
                                                  models::whisper_model_file_choice(speech->recorder()));
    co_return co_await without_label(std::move(run), std::move(database));
  };
  return calls;
}

}  // namespace ql::recording_flows
