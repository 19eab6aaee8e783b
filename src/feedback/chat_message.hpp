#pragma once
// The feedback report as a chat message in the webhook's block layout, its
// short digest of the metadata tree, and the readers of single texts of the
// tree that the feedback record shares. Characters are counted as Unicode
// scalar values. Nothing here fails: missing or mistyped values take the
// default of their place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/nlohmann.hpp"

namespace ql::feedback {

struct FeedbackChatText {
  std::string type;  // "plain_text" or "mrkdwn"
  std::string text;
  bool operator==(const FeedbackChatText&) const = default;
};

struct FeedbackChatBlock {
  std::string type;  // "header" or "section"
  std::optional<FeedbackChatText> text;
  std::optional<std::vector<FeedbackChatText>> fields;
  bool operator==(const FeedbackChatBlock&) const = default;
};

struct FeedbackChatMessage {
  std::string text;  // the fallback text
  std::vector<FeedbackChatBlock> blocks;
  bool operator==(const FeedbackChatMessage&) const = default;
};

// {"text", "blocks": [{"type", "text"?, "fields"?}]}, keys in that order.
nlohmann::ordered_json to_json(const FeedbackChatMessage& message);

// The metadata section always comes with a submission; absent only for
// callers that leave it out.
FeedbackChatMessage build_feedback_chat_message(std::string_view feedback_type, std::string_view comment,
                                                std::string_view version, std::string_view platform,
                                                std::string_view shown_email,
                                                const std::optional<std::string>& metadata_section,
                                                std::optional<std::int32_t> rating,
                                                const std::optional<std::string>& recording_id,
                                                const std::optional<std::string>& recording_title);

std::string build_feedback_metadata_section(const nlohmann::json& tree);

// The value at `pointer`; null when missing or the pointer is malformed.
const nlohmann::json* metadata_value_at(const nlohmann::json& value, std::string_view pointer);
// The trimmed string at `pointer`; none when missing, not a string or blank.
// A malformed pointer counts as missing.
std::optional<std::string> metadata_text_at(const nlohmann::json& value, std::string_view pointer);
// metadata_text_at of `json_text` parsed; none when absent or unparsable.
std::optional<std::string> debug_text_at(const std::optional<std::string>& json_text, std::string_view pointer);
// A JSON number at `pointer` as the JSON writer writes it.
std::optional<std::string> metadata_number_at(const nlohmann::json& value, std::string_view pointer);

std::string describe_backend_model(const std::optional<std::string>& backend, const std::optional<std::string>& model);
std::string describe_transcription_language(const nlohmann::json& tree);
std::string language_display_name(std::string_view code);

// "&" "<" ">" as entities, for the chat's markup.
std::string escape_chat_text(std::string_view text);
// At most `limit` characters, the last of a cut text being "…".
std::string truncate_chars(std::string_view text, std::size_t limit);

}  // namespace ql::feedback
