/*
 * Hands the front end's questions about meetings to the language model, adding what each needs
 * besides its text: the library, a transcript loader or decoded segments. The bodies await the
 * model's work, so a reply goes out after the generation has ended.
 */
#include "commands/bodies/llm_questions.hpp"

#include "commands/bodies/model_work_services.hpp"
#include "db/database.hpp"
#include "json/codec.hpp"
#include "llm/live_assistant.hpp"
#include "llm/recording_questions.hpp"
#include "llm/transcript_segment_input.hpp"
#include "summaries/transcript_input.hpp"

namespace ql::commands::bodies {

Task<Result<void>> ask_local_recordings_question(Call& call) {
  // The library set-up opened, if it did: the question refuses without one.
  co_return co_await llm::ask_local_recordings_question(
      *model_work_llm(call), call.app().state.try_get<db::Database>(),
      call.get<std::vector<std::string>>("recordingIds"), call.get<std::string>("question"),
      call.get<std::string>("requestId"));
}

// The transcript is not loaded here. The question receives a loader that it can call with a
// recording id, and the loader owns its handle on the summaries services, so it does not depend on
// this call's temporaries.
Task<Result<std::string>> ask_transcript_question(Call& call) {
  co_return co_await llm::ask_transcript_question(
      *model_work_llm(call), call.get<std::string>("recordingId"), call.get<std::string>("question"),
      [record = services<summaries::SummariesServices>(call)](std::string id) {
        return summaries::load_transcript_for_llm(*record, std::move(id));
      });
}

Task<Result<std::string>> live_ask_question(Call& call) {
  co_return co_await llm::live_ask_question(*model_work_llm(call), call.get<std::string>("transcript"),
                                            call.get<std::string>("question"),
                                            call.get_optional<std::string>("requestId"));
}

Task<Result<void>> catch_me_up(Call& call) {
  // The table's decoding has checked every element already.
  std::vector<llm::TranscriptSegmentInput> segments;
  // Builds the typed segments in the order received; value() relies on the check named above and
  // would throw on an element that does not decode.
  for (const auto& element : *call.json("transcriptSegments"))
    segments.push_back(json::from_value<llm::TranscriptSegmentInput>(element).value());
  // The segments are moved into the question, so the local list is not to be used after this.
  co_return co_await llm::catch_me_up(*model_work_llm(call), std::move(segments),
                                      call.get<std::uint32_t>("minutes"));
}

Task<Result<void>> live_summarize_transcript(Call& call) {
  co_return co_await llm::live_summarize_transcript(*model_work_llm(call),
                                                    call.get<std::string>("transcript"));
}

}  // namespace ql::commands::bodies
