// Runs the transcription of one recording again, guarded by a process-wide mark on its id. An
// ordinary recording goes straight through the pipeline. A dictation snippet is also tracked on
// its row: "processing" is saved before the run, then "succeeded" or "failed" after it, and the
// front end is told after each step.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::transcript"
#include "commands/bodies/retranscribe.hpp"

#include <fmt/format.h>

#include "commands/services.hpp"
#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "db/snippet_outcome.hpp"
#include "dictation/dictation_begin.hpp"
#include "recording_core/session_setup.hpp"
#include "models/whisper_catalogue.hpp"
#include "transcription/retranscription.hpp"
#include "transcription/retranscription_support.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::commands::bodies {

namespace {

// Takes the id out of the running set when the command's work ends, also
// when its task is dropped before it finished.
struct ActiveRetranscription {
  // Holds the id that marking returned, so exactly what was put in the set is taken out again.
  std::string id;
  ~ActiveRetranscription() { transcription::unmark_retranscription_active(id); }
};

void snippets_updated(Call& call, const std::string& id) {
  call.app().events.emit("snippets-updated", {{"recordingId", id}});
}

}  // namespace

Task<Result<void>> retranscribe_recording(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  // Marking comes before the first suspension, so a second call for the same recording is refused
  // before it reaches the database or an engine.
  auto marked = transcription::mark_retranscription_active(id);
  if (!marked) co_return std::unexpected(marked.error());
  // From here on every co_return releases the mark through this guard. It must not be built when
  // marking failed, as it would then release the mark of the run in progress.
  ActiveRetranscription active{std::move(*marked)};
  const auto& database = *call.state<db::Database>("db");
  auto& app = call.app();
  auto speech = services<transcription::TranscriptionServices>(call);

  auto row = co_await db::get_recording(database, id);
  // A lookup error or a missing row counts as no snippet, and the ordinary path below then deals
  // with the id.
  const bool snippet = row && *row && (*row)->kind == "snippet";
  const auto engine = snippet ? dictation::read_dictation_stt_backend(app.settings)
                              : recording_core::read_transcription_backend(app.settings);
  // On the local engine it keeps processors busy as a recording's own
  // transcription does: a local model's run makes room for it.
  TranscriptionActivity::Hold transcribing;
  if (speech->transcriptions && transcription::heard_by_local_engine(engine))
    transcribing = speech->transcriptions->begin();
  if (!snippet) {
    // No engine is passed on this path: the one read above served only to decide on the hold.
    auto label = co_await transcription::run_retranscription(*speech, database, id, std::nullopt, true,
                                                             models::whisper_model_file_choice(speech->recorder()));
    if (!label) co_return std::unexpected(label.error());
    co_return Result<void>{};
  }

  // Saved before the run starts, so if the row cannot be updated nothing is transcribed.
  auto processing = co_await db::save_snippet_outcome(
      database, id,
      {"processing", "retry", std::nullopt, "Retrying transcription with the currently selected engine.", engine,
       true});
  if (!processing) co_return std::unexpected(processing.error());
  snippets_updated(call, id);

  // Uses the engine already written to the row, so the two agree even if the setting changes in
  // between.
  auto label = co_await transcription::run_retranscription(*speech, database, id, engine, false,
                                                           models::whisper_model_file_choice(speech->recorder()));
  if (label) {
    // Records the label the pipeline returned, not the engine that was asked for.
    auto succeeded = co_await db::save_snippet_outcome(
        database, id, {"succeeded", "retry", std::nullopt, "Retry produced a transcript successfully.", *label, false});
    if (!succeeded) co_return std::unexpected(succeeded.error());
    app.events.emit("retranscribe-completed", {{"recordingId", id}, {"backend", *label}});
    snippets_updated(call, id);
    co_return Result<void>{};
  }
  // Stage, code and message for the row are derived from the error text, so rewording a pipeline
  // error can change how it is classified.
  const auto kind = transcription::classify_retranscribe_error(label.error().message);
  auto failed = co_await db::save_snippet_outcome(database, id,
                                                  {"failed", kind.stage, kind.code, kind.message, engine, false});
  // A failure to save the outcome is only logged, because the caller should get the transcription
  // error that came first.
  if (!failed) QL_WARN("", "Failed to persist dictation retry outcome for {}: {}", id, failed.error().message);
  snippets_updated(call, id);
  co_return std::unexpected(label.error());
}

}  // namespace ql::commands::bodies
