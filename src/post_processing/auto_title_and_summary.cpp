#define QL_LOG_TARGET "quillory_recorder_lib::post_processing"
// The automatic title and summary of a finished recording. The generation
// itself belongs to the summaries subsystem (RecordingTextSteps); what is
// decided here is whether each step runs, what is stored, and what the user
// is told when the summary fails.

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "llm/llm_readiness.hpp"
#include "llm/summary_settings.hpp"
#include "post_processing/audio_finalisation.hpp"
#include "post_processing/post_processing.hpp"
#include "summaries/auto_summary.hpp"
#include "summaries/on_demand.hpp"
#include "summaries/summary_model.hpp"
#include "summaries/summary_templates.hpp"

namespace ql::post_processing {

namespace {

Task<void> auto_title(const PostProcessingServices& services, const db::Database& database,
                      const std::string& recording_id, const db::Recording& row) {
  const RecordingTextSteps& steps = services.text_steps;
  // A calendar event's title is the user's own name for the meeting.
  if (row.event_title && !text::is_blank(*row.event_title)) co_return;
  auto enabled = steps.titles_enabled();
  if (enabled && !*enabled) co_return;
  // A title nothing can make is not tried: with Local AI switched off or no
  // engine set up, every stop would otherwise fail the same way. The user
  // asked for nothing that can run, and the settings page says what is off.
  if (steps.title_blocked) {
    if (auto reason = co_await steps.title_blocked()) {
      QL_DEBUG(kPostProcessingTag, "auto-title skipped: {}", *reason);
      co_return;
    }
  }

  // A title that was tried and failed is said where the user sees it: the
  // recording keeps the name it had, and the reason says what to change.
  auto title = co_await steps.generate_title(recording_id);
  if (!title) {
    QL_WARN(kPostProcessingTag, "auto-title failed: {}", title.error().message);
    emit_post_processing_toast(services.app, "warning", "Auto-title failed", title.error().message);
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

Task<void> auto_summary(const PostProcessingServices& services, const std::string& recording_id) {
  const RecordingTextSteps& steps = services.text_steps;
  auto enabled = steps.summary_enabled();
  if (!enabled || !*enabled) co_return;
  auto type = co_await steps.read_default_summary_type();
  const std::string summary_type = type ? *type : "quick";
  QL_INFO(kPostProcessingTag, "auto-summarizing {} (type={})", recording_id, summary_type);
  auto summarized = co_await steps.summarize(recording_id, summary_type);
  if (!summarized) {
    QL_WARN(kPostProcessingTag, "auto-summary failed: {}", summarized.error().message);
    emit_post_processing_toast(services.app, "error", "Auto-summary failed", summarized.error().message);
  }
}

}  // namespace

RecordingTextSteps summaries_recording_text_steps(summaries::SummariesServices summaries) {
  // The steps' tasks hold the record themselves: a step may still run once
  // the function that started it is gone.
  using Shared = std::shared_ptr<const summaries::SummariesServices>;
  auto shared = std::make_shared<const summaries::SummariesServices>(std::move(summaries));
  RecordingTextSteps steps;
  steps.title_blocked = [shared] {
    return [](Shared s) -> Task<std::optional<std::string>> {
      co_return co_await llm::summary_llm_context(s->llm);
    }(shared);
  };
  steps.generate_title = [shared](std::string id) {
    return [](Shared s, std::string id) -> Task<Result<std::string>> {
      auto model = summaries::router_summary_model(s->llm);
      co_return co_await summaries::generate_recording_title(*s, *model, std::move(id));
    }(shared, std::move(id));
  };
  steps.read_default_summary_type = [shared] {
    return [](Shared s) -> Task<Result<std::string>> {
      co_return co_await summaries::read_default_summary_type(*s);
    }(shared);
  };
  steps.summarize = [shared](std::string id, std::string type) {
    return [](Shared s, std::string id, std::string type) -> Task<Result<void>> {
      co_return co_await summaries::auto_summarize_recording(*s, std::move(id), std::move(type));
    }(shared, std::move(id), std::move(type));
  };
  steps.titles_enabled = [shared] { return llm::read_auto_generate_titles(shared->settings); };
  steps.summary_enabled = [shared] { return llm::read_auto_summarize(shared->settings); };
  return steps;
}

Task<void> auto_title_and_summary(const PostProcessingServices& services, const db::Database& database,
                                  std::string recording_id, db::Recording row) {
  co_await auto_title(services, database, recording_id, row);
  co_await auto_summary(services, recording_id);
}

}  // namespace ql::post_processing
