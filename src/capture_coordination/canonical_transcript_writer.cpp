#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::canonical_transcript_writer"
#include "capture_coordination/canonical_transcript_writer.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "capture_coordination/capture_client_requests.hpp"
#include "capture_coordination/capture_request.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "db/transcript_column.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "transcription/plain_transcript_files.hpp"

namespace ql::capture_coordination {

namespace {


std::string speaker_label(const cloud::BotTranscriptStreamEvent& event) {
  for (const auto* candidate : {&event.speaker_name, &event.speaker_email}) {
    if (!*candidate) continue;
    auto trimmed = text::trim_white_space(**candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Speaker";
}

}  // namespace

CanonicalTranscriptWriter::CanonicalTranscriptWriter(Clock& clock, std::filesystem::path path)
    : clock_(&clock), path_(std::move(path)), last_write_(clock.now()) {}

CanonicalTranscriptWriter::CanonicalTranscriptWriter(CanonicalTranscriptWriter&& other) noexcept
    : clock_(other.clock_),
      path_(std::exchange(other.path_, std::nullopt)),
      order_(std::move(other.order_)),
      lines_(std::move(other.lines_)),
      last_write_(other.last_write_),
      dirty_(std::exchange(other.dirty_, false)) {}

CanonicalTranscriptWriter::~CanonicalTranscriptWriter() {
  if (!enabled() || !dirty_) return;
  auto text = render();
  if (!text.empty()) write(text);
}

void CanonicalTranscriptWriter::add_final_line(const cloud::BotTranscriptStreamEvent& event) {
  if (!enabled() || !event.is_final) return;
  auto text = text::trim_white_space(event.text);
  if (text.empty()) return;
  auto line = fmt::format("[{}] {}", speaker_label(event), text);
  auto [slot, inserted] = lines_.try_emplace(event.utterance_key, line);
  if (inserted)
    order_.push_back(event.utterance_key);
  else
    slot->second = std::move(line);
  dirty_ = true;
}

std::string CanonicalTranscriptWriter::render() const {
  std::string out;
  for (const auto& key : order_) out.append(lines_.at(key)).append("\n");
  return out;
}

bool CanonicalTranscriptWriter::write(const std::string& text) {
  if (!enabled()) return false;
  const auto folder = path_->parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      QL_WARN(kCaptureLogTag, "failed to create recording dir for canonical transcript: {}", error.message());
      return false;
    }
  }
  if (auto written = transcription::replace_canonical_sidecar(folder, text); !written) {
    QL_WARN(kCaptureLogTag, "failed to persist canonical transcript: {}", written.error().message);
    return false;
  }
  dirty_ = false;
  last_write_ = clock_->now();
  return true;
}

Task<CanonicalTranscriptWriter> open_canonical_transcript_writer(const CaptureStreamServices& services,
                                                                 std::string local_recording_id) {
  auto database = services.database->get();
  if (!database) {
    QL_WARN(kCaptureLogTag, "canonical transcript persistence disabled: database state unavailable");
    co_return CanonicalTranscriptWriter();
  }
  const auto load = db::recording_folder_loader(database);
  auto folder = co_await recordings::recording_dir_for_id(load, local_recording_id);
  if (!folder) {
    QL_WARN(kCaptureLogTag, "canonical transcript persistence disabled for {}: {}", local_recording_id,
            folder.error().message);
    co_return CanonicalTranscriptWriter();
  }
  co_return CanonicalTranscriptWriter(services.cloud.clock(), *folder / transcription::kCanonicalTranscriptFile);
}

Task<void> persist_canonical_transcript(CanonicalTranscriptWriter& writer, const CaptureStreamServices& services,
                                        const std::string& local_recording_id, bool force) {
  if (!writer.enabled() || !writer.dirty_) co_return;
  if (!force && writer.clock_->now() - writer.last_write_ < kCanonicalWriteSpacing) co_return;
  auto text = writer.render();
  if (text.empty()) co_return;
  if (!writer.write(text)) co_return;
  auto database = services.database->get();
  if (!database) co_return;
  const auto lines = transcription::count_nonblank_lines(text);
  auto replaced = co_await db::set_recording_transcript_if(
      *database, local_recording_id, text, [lines](const std::optional<std::string>& stored) {
        return (stored ? transcription::count_nonblank_lines(*stored) : 0) < lines;
      });
  if (!replaced) QL_WARN(kCaptureLogTag, "failed to update DB transcript cache: {}", replaced.error().message);
}

}  // namespace ql::capture_coordination
