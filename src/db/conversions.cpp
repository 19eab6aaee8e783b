/*
 * Turns records that the caller already holds into the shapes used for chat, live transcripts,
 * connection and model lists, and audio decoding. The functions work on their arguments alone,
 * with no shared state and no required call order; notion_connection_entry_to_json takes the
 * entries that notion_connection_entries builds. Where a text is tested for being empty it is
 * trimmed first, so a field of blanks counts as missing and gets the fallback.
 */
#include "db/conversions.hpp"

#include "core/text.hpp"
#include "db/text.hpp"

namespace ql::db {

ChatContextEntry recording_chat_context(Recording r) {
  ChatContextEntry e;
  e.recording_id = std::move(r.id);
  e.title = std::string(ql::text::trim_white_space(r.title));
  if (e.title.empty()) e.title = "Untitled recording";
  e.date = format_rfc3339_offset(r.record_start.value_or(r.created_at));
  e.notes = std::string(ql::text::trim_white_space(r.notes));
  e.transcript = r.transcript ? std::string(ql::text::trim_white_space(*r.transcript)) : std::string();
  return e;
}

std::vector<std::string> live_transcript_lines(const std::vector<LiveTranscriptSegment>& segments) {
  std::vector<std::string> lines;
  for (const auto& s : segments) {
    const auto text = ql::text::trim_white_space(s.text);
    if (text.empty()) continue;
    std::string speaker;
    if (s.speaker) speaker = std::string(ql::text::trim_white_space(*s.speaker));
    // Tested after the trim, so a label of blanks falls back as well: with the text "hi", source
    // "speaker" gives "[Speaker 2] hi" and any other source, even an empty one, gives "[Speaker 1]
    // hi".
    if (speaker.empty()) speaker = s.source == "speaker" ? "Speaker 2" : "Speaker 1";
    lines.push_back("[" + speaker + "] " + std::string(text));
  }
  return lines;
}

std::vector<NotionConnectionEntry> notion_connection_entries(const std::vector<IntegrationConnection>& connections) {
  std::vector<NotionConnectionEntry> out;
  for (const auto& c : connections) {
    if (c.provider_id != "notion") continue;
    NotionConnectionEntry e;
    // A workspaceName that is missing or not a string leaves workspace_name unset; without the
    // type check, get<std::string> would throw on another JSON type.
    if (auto it = c.settings.find("workspaceName"); it != c.settings.end() && it->second.is_string()) {
      e.workspace_name = it->second.get<std::string>();
    }
    if (c.display_name && !ql::text::trim_white_space(*c.display_name).empty()) {
      e.name = std::string(ql::text::trim_white_space(*c.display_name));
    } else if (e.workspace_name) {
      e.name = *e.workspace_name;
    } else {
      e.name = "Notion";
    }
    e.status = c.status;
    e.is_active = c.status == "syncing" || c.status == "active";
    e.id = c.id;
    out.push_back(std::move(e));
  }
  return out;
}

nlohmann::ordered_json notion_connection_entry_to_json(const NotionConnectionEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  if (e.workspace_name) {
    j["workspace_name"] = *e.workspace_name;
  } else {
    // The key stays present as null, so an entry has the same keys with or without a workspace
    // name.
    j["workspace_name"] = nullptr;
  }
  j["status"] = e.status;
  j["is_active"] = e.is_active;
  return j;
}

std::vector<CloudModelEntry> groq_chat_models(const std::vector<GroqModel>& models,
                                              const std::function<bool(std::string_view)>& is_chat_model) {
  std::vector<CloudModelEntry> out;
  for (const auto& m : models) {
    if (!m.active || !is_chat_model(m.id)) continue;
    out.push_back({m.id, "groq", m.context_window, m.owned_by});
  }
  return out;
}

std::vector<float> downmix_stereo_to_mono(const std::vector<float>& in) {
  // Rounds up so that an odd last sample keeps a frame: 5 samples give 3 frames, the last being
  // in[4] * 0.5. Empty input gives an empty result.
  std::vector<float> out((in.size() + 1) / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float left = in[2 * i];
    const float right = 2 * i + 1 < in.size() ? in[2 * i + 1] : 0.0f;
    const float sum = left + right;
    out[i] = sum * 0.5f;
  }
  return out;
}

}  // namespace ql::db

QL_JSON_INSTANTIATE_RECORD(ql::db::LiveTranscriptSegment);
