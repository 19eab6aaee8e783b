#pragma once
// Small conversions that other subsystems run over their records: the chat
// context of a recording, live transcript lines, the Notion connection
// list, the Groq chat models, the installed Parakeet models, and the
// stereo-to-mono step of the re-transcription decoder.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/recording.hpp"
#include "json/codec.hpp"

namespace ql::db {

// The text that decoding errors of these records name after "expected".
inline constexpr const char* kExpectRecording = "struct Recording";
inline constexpr const char* kExpectChatHistory = "struct ChatHistory";
inline constexpr const char* kExpectUserInfo = "struct UserInfo";
inline constexpr const char* kExpectChatMessage = "struct ChatMessage";
inline constexpr const char* kExpectStreamChunk = "struct StreamChunk";
inline constexpr const char* kExpectStreamChoice = "struct StreamChoice";
inline constexpr const char* kExpectDelta = "struct Delta";
inline constexpr const char* kExpectUsage = "struct Usage";
inline constexpr const char* kExpectTranscriptionResponse = "struct TranscriptionResponse";
inline constexpr const char* kExpectCapabilities = "struct Capabilities";
inline constexpr const char* kExpectSharingState = "struct SharingState";
inline constexpr const char* kExpectResource = "struct Resource";
inline constexpr const char* kExpectPublicLink = "struct PublicLink";
inline constexpr const char* kExpectAccessRow = "struct AccessRow";

struct ChatContextEntry {
  std::string recording_id;
  std::string title;
  std::string date;
  std::string notes;
  std::string transcript;
  bool operator==(const ChatContextEntry&) const = default;
};

// Title trimmed ("Untitled recording" when blank); date of record_start, or
// else created_at, with the offset written "+00:00"; notes and transcript
// trimmed (empty when absent).
ChatContextEntry recording_chat_context(Recording r);

// One segment of a live transcript as the front end flushes it (each
// element of "segments" of flush_live_transcript and
// flush_canonical_live_transcript, named FlushLiveTranscriptSegment there).
struct LiveTranscriptSegment {
  std::string text;
  std::string source;  // "speaker" is the system-audio side
  std::optional<std::string> speaker;  // "speakerLabel"
  bool operator==(const LiveTranscriptSegment&) const = default;
};
using FlushLiveTranscriptSegment = LiveTranscriptSegment;
// Two or three values in the array form: the label may end it.
inline auto json_declaration(std::type_identity<LiveTranscriptSegment>) {
  using namespace ql::json::decl;
  return record<LiveTranscriptSegment>("FlushLiveTranscriptSegment", field("text", &LiveTranscriptSegment::text),
                                       field("source", &LiveTranscriptSegment::source),
                                       field("speakerLabel", &LiveTranscriptSegment::speaker, defaulted));
}
// "[speaker] text" per segment with text; a missing speaker is "Speaker 2"
// for the system-audio side, "Speaker 1" otherwise.
std::vector<std::string> live_transcript_lines(const std::vector<LiveTranscriptSegment>& segments);

// An integration connection as the workspace lists it.
struct IntegrationConnection {
  std::int64_t id = 0;
  std::string provider_id;
  std::optional<std::string> display_name;
  std::string status;
  std::map<std::string, nlohmann::json> settings;
};
struct NotionConnectionEntry {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> workspace_name;
  std::string status;
  bool is_active = false;
  bool operator==(const NotionConnectionEntry&) const = default;
};
std::vector<NotionConnectionEntry> notion_connection_entries(const std::vector<IntegrationConnection>& connections);
nlohmann::ordered_json notion_connection_entry_to_json(const NotionConnectionEntry& e);

// A model of the Groq model list.
struct GroqModel {
  std::string id;
  bool active = false;
  std::optional<std::int64_t> context_window;
  std::optional<std::string> owned_by;
};
// One model of a cloud provider's list; the listing command fills the rest.
struct CloudModelEntry {
  std::string id;
  std::string provider;
  std::optional<std::int64_t> context_window;
  std::optional<std::string> owned_by;
  bool operator==(const CloudModelEntry&) const = default;
};
// Active models whose id passes `is_chat_model`, in list order, as "groq" entries.
std::vector<CloudModelEntry> groq_chat_models(const std::vector<GroqModel>& models,
                                              const std::function<bool(std::string_view)>& is_chat_model);

// Names of the catalogue models whose files are complete, in catalogue order.
template <class Model, class Complete>
std::vector<std::string> installed_parakeet_models(const std::vector<Model>& catalogue, Complete files_complete) {
  std::vector<std::string> out;
  for (const auto& m : catalogue) {
    if (files_complete(m)) out.push_back(m.name);
  }
  return out;
}

// (left + right) * 0.5 per frame; an odd last sample counts its missing
// partner as 0.
std::vector<float> downmix_stereo_to_mono(const std::vector<float>& interleaved);

}  // namespace ql::db

QL_JSON_EXTERN_READERS(ql::db::LiveTranscriptSegment);
