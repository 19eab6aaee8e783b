#define QL_LOG_TARGET "quillory_recorder_lib::post_processing"
// The automatic title and summary of a finished recording. The generation
// itself belongs to the summaries subsystem (RecordingTextSteps); what is
// decided here is whether each step runs, what is stored, and what the user
// is told when the summary fails.

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "llm/summary_settings.hpp"
#include "post_processing/audio_finalisation.hpp"
#include "post_processing/post_processing.hpp"
#include "summaries/auto_summary.hpp"
#include "summaries/on_demand.hpp"
#include "summaries/summary_model.hpp"
#include "summaries/summary_templates.hpp"

namespace ql::post_processing {

namespace {

Task<Result<std::string>> summaries_title(platform::AppHandle app, llm::LlmServices llm, std::string id) {
  auto model = summaries::router_summary_model(llm);
  co_return co_await summaries::generate_recording_title(app, llm, *model, std::move(id));
}

Task<Result<void>> summaries_summary(platform::AppHandle app, llm::LlmServices llm, std::string id, std::string type) {
  co_return co_await summaries::auto_summarize_recording(app, llm, std::move(id), std::move(type));
}

// Every step fails until one is put under management.
RecordingTextSteps unwired_steps() {
  RecordingTextSteps steps;
  steps.generate_title = [](platform::AppHandle, std::string) -> Task<Result<std::string>> {
    co_return fail(kTextStepsNotWired);
  };
  steps.read_default_summary_type = [](platform::AppHandle) -> Task<Result<std::string>> {
    co_return fail(kTextStepsNotWired);
  };
  steps.summarize = [](platform::AppHandle, std::string, std::string) -> Task<Result<void>> {
    co_return fail(kTextStepsNotWired);
  };
  return steps;
}

RecordingTextSteps steps_of(platform::AppHandle& app) {
  auto steps = unwired_steps();
  if (auto managed = app.state.try_get<RecordingTextSteps>()) {
    if (managed->generate_title) steps.generate_title = managed->generate_title;
    if (managed->read_default_summary_type) steps.read_default_summary_type = managed->read_default_summary_type;
    if (managed->summarize) steps.summarize = managed->summarize;
  }
  return steps;
}

Task<void> auto_title(platform::AppHandle app, const db::Database& database, const std::string& recording_id,
                      const db::Recording& row, const RecordingTextSteps& steps) {
  // A calendar event's title is the user's own name for the meeting.
  if (row.event_title && !text::is_blank(*row.event_title)) co_return;
  auto enabled = llm::read_auto_generate_titles(app.settings);
  if (enabled && !*enabled) co_return;

  auto title = co_await steps.generate_title(app, recording_id);
  if (!title) {
    QL_WARN(kPostProcessingTag, "auto-title failed: {}", title.error().message);
    co_return;
  }
  if (text::is_blank(*title)) co_return;

  auto current = co_await db::get_recording(database, recording_id);
  if (!current || !*current) co_return;
  db::Recording updated = std::move(**current);
  updated.title = *title;
  if (auto written = co_await db::update_recording(database, std::move(updated)); !written)
    QL_WARN(kPostProcessingTag, "failed to save title: {}", written.error().message);
  else
    QL_INFO(kPostProcessingTag, "auto-title set for {}: {}", recording_id, *title);
}

Task<void> auto_summary(platform::AppHandle app, const std::string& recording_id, const RecordingTextSteps& steps) {
  auto enabled = llm::read_auto_summarize(app.settings);
  if (!enabled || !*enabled) co_return;
  auto type = co_await steps.read_default_summary_type(app);
  const std::string summary_type = type ? *type : "quick";
  QL_INFO(kPostProcessingTag, "auto-summarizing {} (type={})", recording_id, summary_type);
  auto summarized = co_await steps.summarize(app, recording_id, summary_type);
  if (!summarized) {
    QL_WARN(kPostProcessingTag, "auto-summary failed: {}", summarized.error().message);
    emit_post_processing_toast(app, "error", "Auto-summary failed", summarized.error().message);
  }
}

}  // namespace

RecordingTextSteps summaries_recording_text_steps(llm::LlmServices llm) {
  RecordingTextSteps steps;
  // The steps' coroutines own their record: the lambdas only hand it over.
  steps.generate_title = [llm](platform::AppHandle app, std::string id) {
    return summaries_title(app, llm, std::move(id));
  };
  steps.read_default_summary_type = [](platform::AppHandle app) -> Task<Result<std::string>> {
    co_return co_await summaries::read_default_summary_type(app);
  };
  steps.summarize = [llm](platform::AppHandle app, std::string id, std::string type) {
    return summaries_summary(app, llm, std::move(id), std::move(type));
  };
  return steps;
}

Task<void> auto_title_and_summary(platform::AppHandle app, const db::Database& database, std::string recording_id,
                                  db::Recording row) {
  const auto steps = steps_of(app);
  co_await auto_title(app, database, recording_id, row, steps);
  co_await auto_summary(app, recording_id, steps);
}

}  // namespace ql::post_processing
