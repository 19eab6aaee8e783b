#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::fsm"
#include "recording_flows/session_services.hpp"

#include "app/memory_profiler.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/dictation_transcription.hpp"
#include "dictation/snippet_save_failure.hpp"
#include "models/whisper_catalogue.hpp"
#include "post_processing/post_processing.hpp"
#include "recording_core/dictation_outcome.hpp"
#include "recording_core/recording_events.hpp"
#include "recording_flows/live_transcription_run.hpp"
#include "recordings/recording_folders.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/retranscription.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::recording_flows {

namespace {

Task<recording_core::LiveTranscriptRead> read_live_transcript(platform::AppHandle app, std::string id) {
  recording_core::LiveTranscriptRead read;
  auto database = app.state.try_get<db::Database>();
  if (!database) {
    read.kind = recording_core::LiveTranscriptRead::Kind::Failed;
    read.error = "database state unavailable";
    co_return read;
  }
  auto row = co_await db::get_recording(*database, std::move(id));
  if (!row) {
    read.kind = recording_core::LiveTranscriptRead::Kind::Failed;
    read.error = row.error().message;
  } else if (!*row) {
    read.kind = recording_core::LiveTranscriptRead::Kind::NoRow;
  } else {
    read.kind = recording_core::LiveTranscriptRead::Kind::Row;
    read.transcript = (*row)->transcript;
  }
  co_return read;
}

Task<std::optional<std::filesystem::path>> snippet_folder(platform::AppHandle app, std::string id) {
  auto database = app.state.try_get<db::Database>();
  if (!database) co_return std::nullopt;
  auto row = co_await db::get_recording(*database, id);
  if (!row || !*row) co_return std::nullopt;
  auto dir = recordings::resolve_recording_dir({(*row)->id, (*row)->storage_dir, (*row)->audio_path});
  if (!dir) co_return std::nullopt;
  co_return *dir;
}

}  // namespace

Task<void> run_live_transcription_task(platform::AppHandle app, recording_core::LiveTranscriptionInputs in) {
  auto services = live_run_services(app, in);
  co_await recording_flows::run_live_transcription_task(app, std::move(services), std::move(in));
}

void add_session_services(platform::AppHandle app, recording_core::SessionHooks& hooks) {
  hooks.log_memory_usage = [](std::string_view label) { (void)app::log_memory_usage(label); };
  hooks.run_live_transcription_task = [app](recording_core::LiveTranscriptionInputs inputs) -> Task<void> {
    return run_live_transcription_task(app, std::move(inputs));
  };
  hooks.clear_whisper_model_cache = [app]() mutable {
    transcription::local_transcription_service(app.state)->clear_model_cache();
    transcription::clear_whisper_cache();
  };
  hooks.read_live_transcript = [app](std::string id) { return read_live_transcript(app, std::move(id)); };
  hooks.database_available = [app] { return app.state.try_get<db::Database>() != nullptr; };
  hooks.run_retranscription = [app](std::string id, std::string backend) mutable -> Task<Result<void>> {
    auto database = app.state.try_get<db::Database>();
    if (!database) {
      QL_WARN("[FSM]", "Cannot re-transcribe {} with {}: {}", id, backend, kRetranscriptionUnavailable);
      co_return fail(kRetranscriptionUnavailable);
    }
    auto label = co_await transcription::run_retranscription(app, *database, std::move(id), std::move(backend), true,
                                                             models::whisper_model_file_choice(app));
    if (!label) co_return std::unexpected(label.error());
    co_return Result<void>{};
  };
  hooks.load_on_device_transcriber = [app]() mutable { return load_on_device_transcriber(app); };
  hooks.start_post_processing = [app](std::string id, std::optional<std::string> backend) {
    post_processing::spawn_post_processing(app, std::move(id), std::move(backend));
  };
  hooks.snippet_folder = [app](std::string id) { return snippet_folder(app, std::move(id)); };
  hooks.run_dictation_transcription = [app](std::string id, std::string backend) -> Task<void> {
    // Dictation's record, as the program's wiring put it under management.
    auto dictation = app.state.try_get<dictation::DictationServices>();
    if (!dictation) {
      QL_ERROR("[FSM]", "Cannot transcribe snippet {}: the program wires no dictation services", id);
      co_return;
    }
    co_await dictation::run_dictation_transcription(*dictation, app.state.try_get<db::Database>(), std::move(id),
                                                    std::move(backend), std::nullopt, std::nullopt);
  };
  hooks.persist_dictation_outcome = [app](std::optional<std::string> streamed, std::string id, std::string backend) {
    return dictation::persist_dictation_outcome({app.runtime, app.events, app.settings},
                                                app.state.try_get<db::Database>(), std::move(streamed), std::move(id),
                                                std::move(backend));
  };
}

}  // namespace ql::recording_flows
