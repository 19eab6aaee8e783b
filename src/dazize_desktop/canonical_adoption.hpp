#pragma once
// Bringing a local recording in line with the meeting's canonical cloud
// recording once its snapshot is at hand: the cloud transcript (the
// recording's transcript files, "transcript.canonical.txt" and the
// transcript column) and the meeting's metadata (a better title, the
// calendar event link, the attendees, the meeting URL and the
// participants). Both steps are idempotent: a second run over the same
// snapshot changes nothing.
//
// Local content is never lost: before the first adoption the desktop's own
// "transcript.txt" is kept as "transcript.local.txt", and a later local
// transcript that differs from every kept copy is kept under the next free
// "transcript.local.<n>.txt".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/canonical_transcript.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "transcription/transcript_data.hpp"

namespace ql::dazize_desktop {

inline constexpr const char* kLocalTranscriptCopyFile = "transcript.local.txt";

// The segments of `snapshot`, each at the recording's start plus its
// start time (an absent or unusable start counts as 0), source "mixed",
// labelled with the speaker's name, else "Speaker <number + 1>".
transcription::TranscriptData build_canonical_transcript_data(std::string recording_id, std::int64_t start_ms,
                                                              const cloud::CanonicalTranscript& snapshot);

// Writes the canonical transcript unless the sidecar and the column hold
// it already. True when something changed.
Task<Result<bool>> persist_canonical_transcript(Runtime& runtime, std::shared_ptr<const db::Database> db,
                                                std::string recording_id, const cloud::CanonicalTranscript& snapshot);

// The seven metadata columns of a recording row, as they are now.
struct RecordingMetadata {
  std::string title;
  std::optional<std::string> event_id;
  std::optional<std::string> event_title;
  std::optional<std::int64_t> event_start_time;
  std::optional<std::int64_t> event_end_time;
  std::optional<std::string> event_attendees;
  std::optional<std::string> meeting_url;
  bool operator==(const RecordingMetadata&) const = default;
};

struct CanonicalEventLink {
  std::string event_id;
  std::optional<std::string> event_title;
  std::optional<std::int64_t> event_start_time;
  std::optional<std::int64_t> event_end_time;
  std::optional<std::string> event_attendees;
  std::optional<std::string> meeting_url;
  bool operator==(const CanonicalEventLink&) const = default;
};

struct CanonicalMetadataPlan {
  std::optional<std::string> title;
  std::optional<CanonicalEventLink> event_link;
  std::optional<std::string> attendees;    // only without an event link
  std::optional<std::string> meeting_url;  // only without an event link
  std::vector<cloud::CanonicalAttendee> participants;
  // The participants alone never make a plan worth writing.
  bool empty() const { return !title && !event_link && !attendees && !meeting_url; }
  bool operator==(const CanonicalMetadataPlan&) const = default;
};

// The attendees as compact JSON: [{"name":…,"email":…}], the email only
// when known.
std::string canonical_attendees_text(const std::vector<cloud::CanonicalAttendee>& attendees);
// "participant:" + the lower-cased trimmed email, else name.
std::string canonical_participant_id(std::string_view name, std::optional<std::string_view> email);
CanonicalMetadataPlan plan_canonical_metadata(const RecordingMetadata& current,
                                              const cloud::CanonicalTranscript& snapshot);

enum class MetadataOutcome {
  applied,
  not_needed,
  lost,  // the row is gone, or the link or the row's metadata changed first
};
// In one transaction, guarded by the canonical link (still this cloud
// recording, not released) and by the columns' values the plan was made
// from, so a concurrent edit or release wins.
Task<Result<MetadataOutcome>> hydrate_canonical_metadata(const db::Database& db, std::string recording_id,
                                                         std::string workspace_id, std::string environment,
                                                         std::string cloud_recording_id,
                                                         const cloud::CanonicalTranscript& snapshot);

}  // namespace ql::dazize_desktop
