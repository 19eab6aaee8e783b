// Loads, saves and extends a recording's transcript and notes, and writes down the lines the front
// end showed live. A command that changes a transcript resolves the folder, hands the file work to
// the blocking pool and then returns to the row's transcript column. Files come first: the column
// is touched only after the file step succeeded, and a failure to store it is logged without
// failing the command. save_transcript and append_transcript_segment share
// transcripts_store_plain_text for that last step, while the two flushes share flush_call_segments
// and then store under a condition on the text already in the row.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::transcript"
#include "commands/bodies/transcripts.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/bodies/recording_folder_work.hpp"
#include "core/file_lock.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_media_rows.hpp"
#include "db/conversions.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/transcript_column.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "transcription/plain_transcript_files.hpp"
#include "transcription/transcript_data.hpp"
#include "transcription/transcript_files.hpp"
#include "transcription/transcript_folder.hpp"

namespace ql::commands::bodies {

namespace fs = std::filesystem;
using transcription::TranscriptData;

namespace {

db::Database& transcripts_db(Call& call) { return *call.state<db::Database>("db"); }

// Whole milliseconds since the clock's epoch; the cast drops the fraction, so 1234.9 ms becomes
// 1234.
std::int64_t transcripts_now_ms(Call& call) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(call.app().runtime.clock().system_now().time_since_epoch()).count();
}


// The recording's own folder (its row must exist).
Task<Result<fs::path>> transcripts_recording_dir(Call& call, const std::string& id) {
  // The loader owns its own Database object, and as a named local it stays alive in the coroutine
  // frame until the awaited lookup has finished.
  const auto load = db::recording_folder_loader(std::make_shared<const db::Database>(transcripts_db(call)));
  co_return co_await recordings::recording_dir_for_id(load, id);
}

// One element of save_transcript's list as a segment, or none when it has
// no text.
struct SavedSegmentInput {
  std::string text;
  std::string source;
  // The element's own number as it was sent, or the time of the call in milliseconds when it sent
  // none that fits.
  std::int64_t timestamp = 0;
  // Zero is a valid speaker, so "unknown" has to be the empty optional and not 0.
  std::optional<std::uint32_t> speaker;
  std::optional<std::string> speaker_label;
  std::optional<double> confidence;
};

// Reads leniently: only a missing or non-string "text" drops the element, while any other field of
// the wrong type falls back to its default. An empty string still counts as a text here.
std::optional<SavedSegmentInput> saved_segment_input(const nlohmann::json& element, std::int64_t now_ms) {
  if (!element.is_object()) return std::nullopt;
  auto text = element.find("text");
  if (text == element.end() || !text->is_string()) return std::nullopt;
  SavedSegmentInput in;
  in.text = text->get<std::string>();
  auto source = element.find("source");
  in.source = source != element.end() && source->is_string() ? source->get<std::string>() : "mixed";
  in.timestamp = now_ms;
  // The unsigned test must come first, because nlohmann's is_number_integer is also true for
  // unsigned values. A fractional number such as 1500.0 matches neither branch and leaves now_ms
  // in place.
  if (auto t = element.find("timestamp"); t != element.end()) {
    if (t->is_number_unsigned()) {
      const auto u = t->get<std::uint64_t>();
      // Values above 9223372036854775807 do not fit the signed field; they keep now_ms instead of
      // wrapping to a negative time.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        in.timestamp = static_cast<std::int64_t>(u);
    } else if (t->is_number_integer()) {
      in.timestamp = t->get<std::int64_t>();
    }
  }
  // A parsed non-negative number arrives as unsigned; the second branch serves signed values built
  // in code. Negative, fractional and non-numeric speakers leave the field empty.
  if (auto s = element.find("speaker"); s != element.end()) {
    if (s->is_number_unsigned()) {
      in.speaker = static_cast<std::uint32_t>(s->get<std::uint64_t>());
    } else if (s->is_number_integer() && s->get<std::int64_t>() >= 0) {
      in.speaker = static_cast<std::uint32_t>(s->get<std::int64_t>());
    }
  }
  // A "speakerLabel" that is there (even null) hides "speaker_label".
  auto label = element.find("speakerLabel");
  if (label == element.end()) label = element.find("speaker_label");
  if (label != element.end() && label->is_string()) in.speaker_label = label->get<std::string>();
  // is_number accepts whole numbers too, so a confidence sent as 1 is read as 1.0.
  if (auto c = element.find("confidence"); c != element.end() && c->is_number()) in.confidence = c->get<double>();
  return in;
}

// Stores the plain text in the row; a failure is only logged.
Task<void> transcripts_store_plain_text(Call& call, const std::string& id, std::string plain, bool log_success) {
  auto stored = co_await db::set_recording_transcript(transcripts_db(call), id, std::move(plain));
  if (!stored) {
    QL_ERROR("", "Failed to update transcript in database: {}", stored.error().message);
  } else if (log_success) {
    // save_transcript asks for this entry; append_transcript_segment does not, so a run of appends
    // does not fill the log with one success line per segment.
    QL_INFO("", "Successfully saved transcript to database for recording {}", id);
  }
}

// An absent "segments" is an empty list and no error. A value that is there but does not convert
// comes back as the error, unlike save_transcript's list, where unusable elements are skipped.
Result<std::vector<db::LiveTranscriptSegment>> transcripts_flush_segments(Call& call) {
  const nlohmann::json* value = call.json("segments");
  if (!value) return std::vector<db::LiveTranscriptSegment>();
  return json::from_value<std::vector<db::LiveTranscriptSegment>>(*value);
}

}  // namespace

Task<Result<nlohmann::ordered_json>> load_transcript(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  QL_INFO("", "Loading transcript for recording {}", id);
  auto folder = co_await transcription::resolve_transcript_dir(transcripts_db(call), id);
  if (!folder) co_return std::unexpected(folder.error());
  // The lambda takes its own copy of the path, so the work on the pool does not depend on this
  // frame's variables.
  auto loaded = co_await file_work_on_blocking_pool(call, [folder = *folder] {
    return transcription::load_transcript_json(folder);
  });
  if (!loaded) {
    QL_WARN("", "Could not load transcript from file: {}", loaded.error().message);
    // A failed load is a successful reply without keys, so the caller has to test for the keys;
    // only an unresolved folder reaches it as an error.
    co_return nlohmann::ordered_json::object();
  }
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  // The five renderings come from the one loaded value, so they agree with each other even if the
  // files change meanwhile.
  reply["json"] = transcription::transcript_to_json(*loaded);
  reply["srt"] = transcription::transcript_to_srt(*loaded);
  reply["vtt"] = transcription::transcript_to_vtt(*loaded);
  reply["text"] = transcription::transcript_to_plain_text(*loaded);
  reply["markdown"] = transcription::format_transcript_markdown(*loaded);
  co_return reply;
}

Task<Result<void>> save_transcript(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  QL_INFO("", "Saving transcript for recording {}", id);
  auto folder = co_await transcription::resolve_transcript_dir(transcripts_db(call), id);
  if (!folder) co_return std::unexpected(folder.error());

  // The stored transcript is replaced, not merged.
  auto transcript = transcription::new_transcript_data(id, call.app().runtime.clock().system_now());
  // Read once before the loop: elements without a usable timestamp all get the same time, and
  // their order in the list is what tells them apart.
  const std::int64_t now_ms = transcripts_now_ms(call);
  // When the list is absent or is not an array, no segment is added and the save below still runs
  // with the new, empty transcript.
  if (const nlohmann::json* list = call.json("transcriptSegments"); list && list->is_array()) {
    for (const auto& element : *list) {
      auto in = saved_segment_input(element, now_ms);
      if (!in) continue;
      transcription::add_transcript_segment(transcript, std::move(in->text), std::move(in->source), in->timestamp,
                                            std::nullopt, in->speaker, std::move(in->speaker_label),
                                            in->confidence);
    }
  }
  // The transcript is captured by copy, not moved, because the plain text is rendered from it
  // again after the await.
  auto saved = co_await file_work_on_blocking_pool(call, [folder = *folder, transcript] {
    return transcription::save_transcript_files(folder, transcript);
  });
  // Returning here leaves the row's column as it was, so it does not get ahead of the files.
  if (!saved) co_return fail(fmt::format("Failed to save transcript: {}", saved.error().message));
  co_await transcripts_store_plain_text(call, id, transcription::transcript_to_plain_text(transcript), true);
  co_return Result<void>{};
}

Task<Result<void>> append_transcript_segment(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  auto text = call.get<std::string>("text");
  auto source = call.get<std::string>("source");
  const auto timestamp = call.get<std::int64_t>("timestamp");
  QL_DEBUG("", "Appending transcript segment to recording {}: {} from {}", id, text, source);
  auto folder = co_await transcription::resolve_transcript_dir(transcripts_db(call), id);
  if (!folder) co_return std::unexpected(folder.error());

  const auto now = call.app().runtime.clock().system_now();
  // Read, extend and save under the transcript's lock, so two appends never
  // lose each other's segment.
  auto work = [folder = *folder, id, now, text = std::move(text), source = std::move(source),
               timestamp]() mutable -> Result<std::string> {
    // Held until the lambda returns, so it spans the load, the added segment and the write. Taking
    // it any later would let another append read the same old transcript.
    auto lock = transcription::lock_transcript_files(folder);
    TranscriptData transcript;
    // Only a missing transcript.json leads to a new transcript. One that exists but fails to load
    // ends the work before the write, since starting afresh would replace the earlier segments.
    if (transcription::has_transcript_json(folder)) {
      auto loaded = transcription::load_transcript_json(folder);
      if (!loaded) return fail(fmt::format("Could not load transcript from file: {}", loaded.error().message));
      transcript = std::move(*loaded);
    } else {
      transcript = transcription::new_transcript_data(id, now);
    }
    transcription::add_transcript_segment(transcript, std::move(text), std::move(source), timestamp, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt);
    if (auto saved = transcription::write_transcript_files(folder, transcript); !saved)
      return fail(fmt::format("Failed to save transcript: {}", saved.error().message));
    // Rendered from the value just written, so the text for the row needs no second read of the
    // files.
    return transcription::transcript_to_plain_text(transcript);
  };
  auto plain = co_await file_work_on_blocking_pool(call, std::move(work));
  if (!plain) co_return std::unexpected(plain.error());
  co_await transcripts_store_plain_text(call, id, std::move(*plain), false);
  co_return Result<void>{};
}

// Errors come from the data folder or from forming the path for this id. A failed read turns into
// an empty string, so the caller cannot tell missing notes from unreadable ones.
Task<Result<std::string>> load_notes(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  QL_INFO("", "Loading notes for recording {}", id);
  auto data = transcription::transcript_app_data_dir();
  if (!data) co_return std::unexpected(data.error());
  auto path = transcription::notes_file_path(*data, id);
  if (!path) co_return std::unexpected(path.error());
  auto notes = co_await file_work_on_blocking_pool(call, [path = *path] { return transcription::read_utf8_file(path); });
  co_return notes ? std::move(*notes) : std::string();
}

Task<Result<void>> save_notes(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  auto notes = call.get<std::string>("notes");
  QL_INFO("", "Saving notes for recording {}", id);
  auto data = transcription::transcript_app_data_dir();
  if (!data) co_return std::unexpected(data.error());
  auto saved = co_await file_work_on_blocking_pool(call, [data = *data, id, notes = std::move(notes)] {
    return transcription::save_notes_file(data, id, notes);
  });
  if (!saved) co_return fail(fmt::format("Failed to save notes: {}", saved.error().message));
  co_return Result<void>{};
}

namespace {

using SidecarFlusher = Result<transcription::SidecarFlush> (*)(const fs::path&,
                                                               const std::vector<db::LiveTranscriptSegment>&);

// What both flushes share: the call's segments handed to `flush` with the
// recording's folder, on the blocking pool. None when there are no segments.
Task<Result<std::optional<transcription::SidecarFlush>>> flush_call_segments(Call& call, const std::string& id,
                                                                            SidecarFlusher flush) {
  // The order matters for empty calls: with no segments the answer is "nothing to do" before the
  // folder is looked up, so such a call succeeds even when the recording's folder cannot be
  // resolved.
  auto segments = transcripts_flush_segments(call);
  if (!segments) co_return std::unexpected(segments.error());
  if (segments->empty()) co_return std::optional<transcription::SidecarFlush>();
  auto folder = co_await transcripts_recording_dir(call, id);
  if (!folder) co_return fail(fmt::format("Failed to resolve recording dir: {}", folder.error().message));
  auto flushed = co_await file_work_on_blocking_pool(call, [flush, folder = *folder, segments = std::move(*segments)] {
    return flush(folder, segments);
  });
  if (!flushed) co_return std::unexpected(flushed.error());
  co_return std::optional<transcription::SidecarFlush>(std::move(*flushed));
}

}  // namespace

Task<Result<bool>> flush_live_transcript(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  auto flush = co_await flush_call_segments(call, id, &transcription::flush_live_sidecar);
  if (!flush) co_return std::unexpected(flush.error());
  // Two layers are unwrapped: the Result above held an error, while an empty optional here means
  // the call carried no segments.
  if (!*flush) co_return false;
  const auto& flushed = *flush;
  using Outcome = transcription::SidecarFlush::Outcome;
  if (flushed->outcome == Outcome::covered)
    QL_DEBUG("[flush_live_transcript]", "sidecar already has content for {}, skipping", id);
  // Any outcome but written means no new sidecar, so the column is left alone too; only covered is
  // worth a log entry.
  if (flushed->outcome != Outcome::written) co_return false;

  const std::size_t bytes = flushed->content.size();
  // The condition is given to the database call along with the text, which lets it judge the
  // stored value itself. An absent or blank transcript is filled; one with any real text wins over
  // these lines.
  auto stored = co_await db::set_recording_transcript_if(
      transcripts_db(call), id, flushed->content,
      [](const std::optional<std::string>& stored) { return !stored || text::is_blank(*stored); });
  // The answer tells whether the sidecar was written, not whether the row changed: after this
  // warning the command still returns true.
  if (!stored) QL_WARN("[flush_live_transcript]", "Failed to update DB transcript for {}: {}", id, stored.error().message);
  QL_INFO("[flush_live_transcript]", "wrote safety-net transcript for {} ({} bytes)", id, bytes);
  co_return true;
}

Task<Result<bool>> flush_canonical_live_transcript(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  auto flush = co_await flush_call_segments(call, id, &transcription::flush_canonical_sidecar);
  if (!flush) co_return std::unexpected(flush.error());
  if (!*flush) co_return false;
  const auto& flushed = *flush;
  if (flushed->outcome != transcription::SidecarFlush::Outcome::written) {
    QL_DEBUG("[flush_canonical_live_transcript]", "sidecar for {} already covers the snapshot, skipping", id);
    co_return false;
  }

  const std::size_t bytes = flushed->content.size();
  const std::size_t lines = transcription::count_nonblank_lines(flushed->content);
  // The column only grows: it takes the snapshot when it holds fewer lines.
  auto stored = co_await db::set_recording_transcript_if(
      transcripts_db(call), id, flushed->content, [lines](const std::optional<std::string>& stored) {
        // The comparison is strict. With 12 non-blank lines in the snapshot, a row holding 9 is
        // replaced, while one holding 12 is kept even if its words differ. An absent value is
        // counted as empty text.
        return transcription::count_nonblank_lines(stored.value_or("")) < lines;
      });
  if (!stored)
    QL_WARN("[flush_canonical_live_transcript]", "Failed to update DB transcript for {}: {}", id,
            stored.error().message);
  QL_INFO("[flush_canonical_live_transcript]", "wrote hosted transcript snapshot for {} ({} bytes)", id, bytes);
  co_return true;
}

}  // namespace ql::commands::bodies
