// Connects a recording session's hooks to the library, transcription, post-processing and
// dictation. add_session_services stores closures that own copies of what they need, and those
// that use the library ask the database slot at each call, so they follow it as it opens and
// closes. The closures are plain functions that pass copies into a coroutine's parameters; a
// lambda that was itself a coroutine would read its captures from the closure object, which could
// be gone when it resumes.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::fsm"
#include "recording_flows/session_services.hpp"

#include "app/memory_profiler.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/dictation_transcription.hpp"
#include "dictation/snippet_save_failure.hpp"
#include "post_processing/post_processing.hpp"
#include "recording_core/dictation_outcome.hpp"
#include "recording_core/recording_events.hpp"
#include "recording_flows/live_transcription_run.hpp"
#include "recordings/recording_folders.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::recording_flows {

namespace {

// Keeps a failed read apart from a missing row: no library or a query error gives Failed with its
// text, and a query that finds nothing gives NoRow.
Task<recording_core::LiveTranscriptRead> read_live_transcript(std::shared_ptr<db::Database> database, std::string id) {
  recording_core::LiveTranscriptRead read;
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
    // The column's value is passed on as stored, so the caller still has to handle a row without a
    // transcript.
    read.transcript = (*row)->transcript;
  }
  co_return read;
}

// Every obstacle gives nullopt: no library, a failed query, a missing row, or a folder that cannot
// be resolved from the row. The caller cannot tell which it was.
Task<std::optional<std::filesystem::path>> snippet_folder(std::shared_ptr<db::Database> database, std::string id) {
  if (!database) co_return std::nullopt;
  auto row = co_await db::get_recording(*database, id);
  if (!row || !*row) co_return std::nullopt;
  auto dir = recordings::resolve_recording_dir({(*row)->id, (*row)->storage_dir, (*row)->audio_path});
  if (!dir) co_return std::nullopt;
  co_return *dir;
}

// `run` is taken by value, so the coroutine owns its copy of the function while it is suspended.
Task<Result<void>> retranscribe(NeighbourCalls::Retranscribe run, std::shared_ptr<db::Database> database,
                                std::string id, std::string backend) {
  if (!database) {
    QL_WARN("[FSM]", "Cannot re-transcribe {} with {}: {}", id, backend, kRetranscriptionUnavailable);
    co_return fail(kRetranscriptionUnavailable);
  }
  co_return co_await run(std::move(database), std::move(id), std::move(backend));
}

// Dictation's whole-clip pass over a snippet's saved audio.
Task<void> transcribe_snippet(std::shared_ptr<const dictation::DictationServices> dictation,
                              std::shared_ptr<db::Database> database, std::string id, std::string backend) {
  // Only the missing dictation record is handled here; `database` is passed on even when it is
  // null.
  if (!dictation) {
    QL_ERROR("[FSM]", "Cannot transcribe snippet {}: the program wires no dictation services", id);
    co_return;
  }
  co_await dictation::run_dictation_transcription(*dictation, std::move(database), std::move(id), std::move(backend),
                                                  std::nullopt, std::nullopt);
}

}  // namespace

Task<void> run_live_transcription_task(RecordingServices services, recording_core::LiveTranscriptionInputs in) {
  // Built in a statement of its own because it reads `in`, which the next line moves away; within
  // one call the order of the arguments would not be fixed.
  auto live = live_run_services(services, in);
  // Picks the overload whose first argument is the live run's services, so this is not a recursive
  // call.
  co_await recording_flows::run_live_transcription_task(std::move(live), std::move(in));
}

// Sets only the hooks assigned below and leaves the other members of `hooks` untouched. `services`
// may go away afterwards, since each closure holds its own copies.
void add_session_services(const RecordingServices& services, recording_core::SessionHooks& hooks) {
  hooks.log_memory_usage = [](std::string_view label) { (void)app::log_memory_usage(label); };
  hooks.run_live_transcription_task = [services](recording_core::LiveTranscriptionInputs inputs) {
    return run_live_transcription_task(services, std::move(inputs));
  };
  // Two releases are needed: the local service's model cache, and the one behind the free
  // function.
  hooks.clear_whisper_model_cache = [local = services.local_transcription] {
    local->clear_model_cache();
    transcription::clear_whisper_cache();
  };
  hooks.read_live_transcript = [database = services.database](std::string id) {
    return read_live_transcript(database->get(), std::move(id));
  };
  // True only for the moment of the call: the library can close before the next hook runs, so the
  // other hooks ask the slot again.
  hooks.database_available = [database = services.database] { return database->get() != nullptr; };
  hooks.run_retranscription = [database = services.database, run = services.calls.retranscribe](std::string id,
                                                                                                 std::string backend) {
    return retranscribe(run, database->get(), std::move(id), std::move(backend));
  };
  hooks.load_on_device_transcriber = services.calls.load_on_device_transcriber;
  // Returns nothing to wait for, so the session does not learn the result of post-processing
  // through this hook.
  hooks.start_post_processing = [post = services.post_processing](std::string id, std::optional<std::string> backend) {
    post_processing::spawn_post_processing(*post, std::move(id), std::move(backend));
  };
  hooks.snippet_folder = [database = services.database](std::string id) {
    return snippet_folder(database->get(), std::move(id));
  };
  hooks.run_dictation_transcription = [dictation = services.dictation, database = services.database](
                                          std::string id, std::string backend) {
    return transcribe_snippet(dictation, database->get(), std::move(id), std::move(backend));
  };
  hooks.persist_dictation_outcome = [recorder = services.recorder(), database = services.database](
                                        std::optional<std::string> streamed, std::string id, std::string backend) {
    return dictation::persist_dictation_outcome(recorder, database->get(), std::move(streamed), std::move(id),
                                                std::move(backend));
  };
}

}  // namespace ql::recording_flows
