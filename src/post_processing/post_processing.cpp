#define QL_LOG_TARGET "quillory_recorder_lib::post_processing"
#include "post_processing/post_processing.hpp"

#include "app/managed_states.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "post_processing/audio_finalisation.hpp"
#include "recording_core/recording_events.hpp"

namespace ql::post_processing {

namespace {

std::size_t trimmed_length(const std::optional<std::string>& transcript) {
  return transcript ? text::trim_white_space(*transcript).size() : 0;
}

// The steps of one run; an error text ends the run as failed.
Task<Result<void>> run_post_processing_steps(const PostProcessingServices& services, std::string recording_id) {
  const auto& dedup = services.dedup;
  if (!dedup) co_return fail("DedupSet state not registered");
  bool inserted = false;
  {
    auto ids = co_await dedup->ids.lock();
    inserted = ids->insert(recording_id).second;
  }
  if (!inserted) {
    QL_DEBUG(kPostProcessingTag, "{} already processed, skipping", recording_id);
    co_return Result<void>{};
  }

  auto database = services.database->get();
  if (!database) co_return fail("SharedDatabase state not registered");

  auto loaded = co_await db::get_recording(*database, recording_id);
  if (!loaded) co_return fail(fmt::format("failed to load recording: {}", loaded.error().message));
  if (!*loaded) {
    QL_WARN(kPostProcessingTag, "recording {} not found, skipping", recording_id);
    co_return Result<void>{};
  }
  if ((*loaded)->kind && text::equals_ignore_ascii_case(*(*loaded)->kind, "snippet")) {
    QL_DEBUG(kPostProcessingTag, "skipping {} ({})", recording_id, "snippet");
    co_return Result<void>{};
  }

  co_await wait_for_transcript_to_settle(services.clock(),
                                         [database, recording_id]() -> Task<std::optional<std::size_t>> {
                                           auto row = co_await db::get_recording(*database, recording_id);
                                           if (!row || !*row) co_return std::nullopt;
                                           co_return trimmed_length((*row)->transcript);
                                         });

  auto settled = co_await db::get_recording(*database, recording_id);
  if (!settled || !*settled || trimmed_length((*settled)->transcript) < kMinTranscriptBytes) {
    QL_INFO(kPostProcessingTag, "no transcript for {}; skipping auto-title/summary", recording_id);
    co_await finalize_recording_audio(services, *database, recording_id);
    co_return Result<void>{};
  }

  // Bounded: however the language-model backends behave, the audio is
  // finalised in the end.
  auto steps = spawn(services.app.runtime.executor(),
                     [services, database, recording_id, row = std::move(**settled)]() -> Task<void> {
                       co_await auto_title_and_summary(services, *database, recording_id, row);
                     });
  auto outcome = co_await join_with_timeout(services.clock(), std::move(steps), kTitleAndSummaryLimit);
  if (outcome.status != JoinStatus::Completed)
    QL_WARN(kPostProcessingTag, "auto-title and summary for {} did not finish within {}s; finalizing audio",
            recording_id, std::chrono::duration_cast<std::chrono::seconds>(kTitleAndSummaryLimit).count());

  co_await finalize_recording_audio(services, *database, recording_id);
  co_return Result<void>{};
}

}  // namespace

Task<void> wait_for_transcript_to_settle(Clock& clock, TranscriptLengthProbe probe) {
  const Instant start = clock.now();
  std::optional<std::optional<std::size_t>> last_seen;  // outer: none seen yet
  Instant last_change = start;
  while (clock.now() - start < kSettleLimit) {
    std::optional<std::size_t> value = co_await probe();
    if (!last_seen || *last_seen != value) {
      last_seen = value;
      last_change = clock.now();
    }
    if (value && clock.now() - last_change >= kSettleQuiet) co_return;
    // The last sleep stops at the limit: the wait never costs more than it.
    co_await sleep_for(clock, std::min<Duration>(kSettlePoll, kSettleLimit - (clock.now() - start)));
  }
}

Task<void> post_processing_task(PostProcessingServices services, std::string recording_id,
                                std::optional<std::string> backend) {
  Result<void> outcome = {};
  try {
    outcome = co_await run_post_processing_steps(services, recording_id);
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  }
  if (!outcome) QL_WARN(kPostProcessingTag, "task aborted: {}", outcome.error().message);
  if (backend)
    recording_core::emit_processing_event(
        services.app, recording_core::kProcessingFinished, recording_id, *backend,
        outcome ? recording_core::ProcessingResult::succeeded() : recording_core::ProcessingResult::failed(outcome.error().message));
}

void spawn_post_processing(PostProcessingServices services, std::string recording_id,
                           std::optional<std::string> backend) {
  Executor executor = services.app.runtime.executor();
  spawn_detached(
      std::move(executor),
      [services = std::move(services), recording_id = std::move(recording_id),
       backend = std::move(backend)]() -> Task<void> {
        co_await post_processing_task(services, recording_id, backend);
      },
      "post-processing");
}

}  // namespace ql::post_processing
