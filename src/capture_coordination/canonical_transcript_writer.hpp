#pragma once
// The canonical live transcript of a local recording whose capture runs
// elsewhere, kept as "transcript.canonical.txt" in the recording's folder
// (one "[speaker] text" line per utterance, in the order each first got a
// final line) and copied into the recording's stored transcript when it
// holds more non-blank lines than the stored one. The file is written at
// most every 2 s while lines arrive, and whenever the follower asks with
// force; a writer discarded with lines unsaved writes the file once more.
//
// The stored transcript is changed by a targeted write of its one column,
// compared and replaced in one transaction, so the follower never writes
// back a row it loaded a moment earlier over another writer's changes.
//
// One writer belongs to one follower task: not synchronised.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_coordination/capture_stream_services.hpp"
#include "cloud/bot_transcript_stream_event.hpp"
#include "core/runtime.hpp"

namespace ql::capture_coordination {

inline constexpr std::chrono::seconds kCanonicalWriteSpacing{2};

class CanonicalTranscriptWriter {
 public:
  // A disabled writer: every operation does nothing.
  CanonicalTranscriptWriter() = default;
  CanonicalTranscriptWriter(Clock& clock, std::filesystem::path path);
  // The moved-from writer is disabled (it flushes nothing).
  CanonicalTranscriptWriter(CanonicalTranscriptWriter&& other) noexcept;
  CanonicalTranscriptWriter& operator=(CanonicalTranscriptWriter&&) = delete;
  CanonicalTranscriptWriter(const CanonicalTranscriptWriter&) = delete;
  // The final flush: the file, not the database.
  ~CanonicalTranscriptWriter();

  bool enabled() const { return path_.has_value(); }
  bool dirty() const { return dirty_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

  // Keeps a final event's line under its utterance key (replacing the key's
  // line where it stands); interim events and blank texts add nothing.
  void add_final_line(const cloud::BotTranscriptStreamEvent& event);
  std::string render() const;
  // Writes `text` to the file; false (logged) when it failed or the writer
  // is disabled.
  bool write(const std::string& text);

 private:
  friend Task<void> persist_canonical_transcript(CanonicalTranscriptWriter& writer,
                                                 const CaptureStreamServices& services,
                                                 const std::string& local_recording_id, bool force);
  Clock* clock_ = nullptr;
  std::optional<std::filesystem::path> path_;
  std::vector<std::string> order_;
  std::map<std::string, std::string> lines_;
  Instant last_write_{};
  bool dirty_ = false;
};

// The writer of `local_recording_id`'s folder; disabled (with a warning)
// when the database is not open or the recording's folder is unknown.
Task<CanonicalTranscriptWriter> open_canonical_transcript_writer(const CaptureStreamServices& services,
                                                                 std::string local_recording_id);

// When the writer has unsaved lines (and, without `force`, 2 s have passed
// since its last write): writes the file, then replaces the stored
// transcript when the file's text has more non-blank lines.
Task<void> persist_canonical_transcript(CanonicalTranscriptWriter& writer, const CaptureStreamServices& services,
                                        const std::string& local_recording_id, bool force);

}  // namespace ql::capture_coordination
