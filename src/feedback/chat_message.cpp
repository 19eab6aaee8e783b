/*
 * Builds the chat message for a piece of user feedback and writes it as JSON. Small helpers read
 * the metadata tree by JSON pointer and answer with nothing for a missing, mistyped or blank
 * value, so the metadata section is filled from fallbacks instead of failing. That section is
 * unescaped text that can be handed to the message builder, which escapes and cuts it along with
 * the other free text it puts into markup. The functions share no state, so each depends on its
 * arguments alone.
 */
#include "feedback/chat_message.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"

namespace ql::feedback {
namespace {

constexpr std::size_t kFieldLimit = 900;
constexpr std::size_t kSectionLimit = 2800;

// Escaping comes first so that the limit holds for the text as sent: 300 "<" signs grow to 1200
// characters and are then cut to 900. Cut first, they would pass the limit unnoticed.
std::string escape_and_cut(std::string_view text, std::size_t limit) {
  return truncate_chars(escape_chat_text(text), limit);
}

nlohmann::ordered_json text_json(const FeedbackChatText& t) { return {{"type", t.type}, {"text", t.text}}; }

}  // namespace

// Works byte by byte, which leaves UTF-8 intact because these three ASCII characters do not occur
// inside a multi-byte sequence. Escaping is not idempotent: "&lt;" becomes "&amp;lt;", so a text
// must pass through here once.
std::string escape_chat_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t limit) {
  if (text::scalar_count(text) <= limit) return std::string(text);
  if (limit == 0) return {};
  // One place is kept for the ellipsis: "abcdef" with limit 4 gives three letters and the
  // ellipsis. Limit 0 has no room for it and is answered above, which also keeps `limit - 1` from
  // wrapping round.
  std::string out(text::truncate_scalars(text, limit - 1));
  out += "\u2026";
  return out;
}

const nlohmann::json* metadata_value_at(const nlohmann::json& value, std::string_view pointer) {
  try {
    // A malformed pointer throws while being parsed, and the catch turns that into null. The
    // result points into `value`, so it is valid while that tree lives unchanged.
    nlohmann::json::json_pointer p{std::string(pointer)};
    if (!value.contains(p)) return nullptr;
    return &value.at(p);
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

std::optional<std::string> metadata_text_at(const nlohmann::json& value, std::string_view pointer) {
  const auto* v = metadata_value_at(value, pointer);
  if (!v || !v->is_string()) return std::nullopt;
  auto trimmed = text::trim_white_space(v->get_ref<const std::string&>());
  // A blank string counts as missing, so callers use their fallback for it as they do for an
  // absent key.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> debug_text_at(const std::optional<std::string>& json_text, std::string_view pointer) {
  if (!json_text) return std::nullopt;
  // The last argument turns exceptions off: broken JSON comes back as a discarded value, which the
  // next line treats as missing.
  auto parsed = nlohmann::json::parse(*json_text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return metadata_text_at(parsed, pointer);
}

std::optional<std::string> metadata_number_at(const nlohmann::json& value, std::string_view pointer) {
  const auto* v = metadata_value_at(value, pointer);
  if (!v || !v->is_number()) return std::nullopt;
  // The number keeps its JSON form, so 0.85 is shown as 0.85. A number stored as a string is
  // rejected above.
  return v->dump();
}

std::string describe_backend_model(const std::optional<std::string>& backend, const std::optional<std::string>& model) {
  // An empty model beside a backend falls through to the next line, which avoids a result like
  // "name ()".
  if (backend && model && !model->empty()) return fmt::format("{} ({})", *backend, *model);
  if (backend) return *backend;
  if (model) return *model;
  return "n/a";
}

std::string language_display_name(std::string_view code) {
  auto base = text::trim_white_space(code);
  // Cuts off the region, so "en-US" and "EN_us" both end as "English (en)". Without a separator
  // the search gives npos and substr keeps the whole text.
  base = base.substr(0, base.find_first_of("_-"));
  base = text::trim_white_space(base);
  if (base.empty()) return "n/a";
  std::string lower(base);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"en", "English"},   {"de", "German"},     {"es", "Spanish"},   {"fr", "French"},    {"it", "Italian"},
      {"pt", "Portuguese"}, {"nl", "Dutch"},      {"sv", "Swedish"},   {"no", "Norwegian"}, {"nb", "Norwegian"},
      {"nn", "Norwegian"}, {"da", "Danish"},     {"he", "Hebrew"},    {"ar", "Arabic"},    {"zh", "Chinese"},
      {"cn", "Chinese"},   {"ja", "Japanese"},   {"ko", "Korean"},    {"ru", "Russian"},   {"hi", "Hindi"},
      {"pl", "Polish"},    {"tr", "Turkish"},    {"uk", "Ukrainian"},
  };
  // The table holds two-letter codes, so a code of another length is returned lower-cased, as
  // "ENG" gives "eng". An unknown two-letter code ends the same way after the loop.
  if (lower.size() != 2) return lower;
  for (const auto& [c, name] : kNames)
    if (c == lower) return fmt::format("{} ({})", name, lower);
  return lower;
}

std::string describe_transcription_language(const nlohmann::json& tree) {
  const auto language = metadata_text_at(tree, "/ai/transcription/language");
  const auto mode = metadata_text_at(tree, "/ai/transcription/languageMode");
  const auto detected = metadata_text_at(tree, "/ai/transcription/detectedLanguage");
  // An empty optional compares unequal to a text, so a missing mode reaches the last branch, where
  // a set language implies forced. A tree with just the language "de" gives "mode=Forced |
  // selected=German (de) | detected=Not needed (language forced)".
  std::string mode_text;
  if (mode == "forced") mode_text = "Forced";
  else if (mode == "auto_detect") mode_text = "Auto-detect";
  else if (mode) mode_text = *mode;
  else mode_text = language ? "Forced" : "Auto-detect";
  const std::string selected = language ? language_display_name(*language) : "Auto";
  std::string detected_text;
  if (detected) detected_text = language_display_name(*detected);
  else detected_text = language ? "Not needed (language forced)" : "Not captured";
  return fmt::format("mode={} | selected={} | detected={}", mode_text, selected, detected_text);
}

std::string build_feedback_metadata_section(const nlohmann::json& tree) {
  auto text = [&](std::string_view p) { return metadata_text_at(tree, p); };
  std::vector<std::string> lines;
  lines.push_back("*Automatic feedback metadata*");
  lines.push_back(fmt::format("\u2022 *AI:* chat={} | notes={} | cleaner={}",
                              describe_backend_model(text("/ai/chat/backend"), text("/ai/chat/model")),
                              describe_backend_model(text("/ai/summarization/backend"), text("/ai/summarization/model")),
                              describe_backend_model(text("/ai/snippetCleaner/backend"), text("/ai/snippetCleaner/model"))));
  lines.push_back(fmt::format("\u2022 *Transcription:* engine={} | language={}",
                              describe_backend_model(text("/ai/transcription/backend"), text("/ai/transcription/model")),
                              describe_transcription_language(tree)));

  std::string mic = text("/audio/effectiveMic/name").value_or(text("/audio/effectiveMic/id").value_or("system default"));
  std::string duration = "n/a";
  if (const auto* d = metadata_value_at(tree, "/recording/durationSeconds")) {
    // Unsigned is tested first because is_number_integer is true for unsigned values as well, and
    // a large one would not fit the signed type. A fractional duration such as 12.5 matches
    // neither test and stays "n/a".
    if (d->is_number_unsigned()) duration = fmt::format("{}s", d->get<std::uint64_t>());
    else if (d->is_number_integer()) duration = fmt::format("{}s", d->get<std::int64_t>());
  }
  const auto* debug = metadata_value_at(tree, "/diagnostics/debugLoggingEnabled");
  // A JSON true is required: the string "true" or the number 1 is shown as false.
  const bool debug_on = debug && debug->is_boolean() && debug->get<bool>();
  lines.push_back(fmt::format("\u2022 *Runtime:* mic={} | duration={} | debug_logging={}", mic, duration,
                              debug_on ? "true" : "false"));
  lines.push_back(fmt::format("\u2022 *Meeting detection:* mode={} | sensitivity={}",
                              text("/meetingDetection/detectionMode").value_or("n/a"),
                              text("/meetingDetection/detectionSensitivity").value_or("n/a")));

  const auto debug_json = text("/recording/autoTriggerDebug");
  // Null stands for debug text that is absent or unreadable. A lookup in null finds nothing, so
  // the confidence below then comes from the event.
  nlohmann::json debug_parsed = nullptr;
  if (debug_json) {
    debug_parsed = nlohmann::json::parse(*debug_json, nullptr, false);
    if (debug_parsed.is_discarded()) debug_parsed = nullptr;
  }
  // The recording's debug text outranks the first event, decided key by key: the reason may come
  // from one and the method from the other.
  auto from_debug_or_event = [&](std::string_view key) {
    auto v = debug_text_at(debug_json, fmt::format("/{}", key));
    return v ? v : text(fmt::format("/meetingDetection/events/0/{}", key));
  };
  std::vector<std::string> parts;
  auto add = [&](std::string_view label, const std::optional<std::string>& v) {
    if (v) parts.push_back(fmt::format("{}={}", label, *v));
  };
  add("origin", text("/recording/recordingOrigin"));
  add("event", text("/meetingDetection/events/0/eventType"));
  add("stage", text("/meetingDetection/events/0/triggerStage"));
  add("app", text("/meetingDetection/events/0/appName"));
  add("reason", from_debug_or_event("reason"));
  add("method", from_debug_or_event("detectionMethod"));
  auto confidence = metadata_number_at(debug_parsed, "/confidence");
  if (!confidence) confidence = metadata_number_at(tree, "/meetingDetection/events/0/confidence");
  add("confidence", confidence);
  add("threshold", from_debug_or_event("autoRecordThreshold"));
  if (const auto* events = metadata_value_at(tree, "/meetingDetection/events"); events && events->is_array() && !events->empty())
    parts.push_back(fmt::format("events={}", events->size()));
  if (!parts.empty()) lines.push_back(fmt::format("\u2022 *Latest automatic trigger:* {}", fmt::join(parts, " | ")));
  if (!text("/ai/transcription/language"))
    lines.push_back(
        "\u2022 *Language note:* Auto-detect can be less reliable for short, noisy, low-volume, or mixed-language "
        "recordings.");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

FeedbackChatMessage build_feedback_chat_message(std::string_view feedback_type, std::string_view comment,
                                                std::string_view version, std::string_view platform,
                                                std::string_view shown_email,
                                                const std::optional<std::string>& metadata_section,
                                                std::optional<std::int32_t> rating,
                                                const std::optional<std::string>& recording_id,
                                                const std::optional<std::string>& recording_title) {
  std::vector<FeedbackChatText> fields;
  auto field = [&](std::string_view label, std::string_view value) {
    fields.push_back({"mrkdwn", fmt::format("*{}:*\n{}", label, escape_and_cut(value, kFieldLimit))});
  };
  field("Version", version);
  field("Platform", platform);
  field("Email", shown_email);
  // A number needs neither escaping nor cutting, so the rating bypasses `field`.
  if (rating) fields.push_back({"mrkdwn", fmt::format("*Rating:*\n{}", *rating)});
  if (recording_id) field("Recording ID", *recording_id);
  if (recording_title) field("Recording", *recording_title);

  FeedbackChatMessage message;
  // The type is free text from the front end: it goes into the header's
  // plain text as sent, and escaped into the fallback, which is markup.
  message.blocks.push_back({"header", FeedbackChatText{"plain_text", fmt::format("Dozovoza {}", feedback_type)}, {}});
  message.blocks.push_back({"section", FeedbackChatText{"mrkdwn", escape_and_cut(comment, kSectionLimit)}, {}});
  // This moves `fields` away, so a further field has to be added before this line.
  message.blocks.push_back({"section", std::nullopt, std::move(fields)});
  // The section's bold marks and bullets survive, since escaping touches just "&", "<" and ">". It
  // is cut as one text, so an over-long section loses its last lines.
  if (metadata_section)
    message.blocks.push_back({"section", FeedbackChatText{"mrkdwn", escape_and_cut(*metadata_section, kSectionLimit)}, {}});
  message.text =
      fmt::format("Dozovoza {}: {}", escape_chat_text(feedback_type), escape_and_cut(comment, kFieldLimit));
  return message;
}

nlohmann::ordered_json to_json(const FeedbackChatMessage& message) {
  auto blocks = nlohmann::ordered_json::array();
  for (const auto& b : message.blocks) {
    nlohmann::ordered_json block;
    block["type"] = b.type;
    // An absent text or field list leaves its key out instead of writing null. ordered_json keeps
    // insertion order, so "type" comes first in each block.
    if (b.text) block["text"] = text_json(*b.text);
    if (b.fields) {
      auto fields = nlohmann::ordered_json::array();
      for (const auto& f : *b.fields) fields.push_back(text_json(f));
      block["fields"] = std::move(fields);
    }
    blocks.push_back(std::move(block));
  }
  nlohmann::ordered_json out;
  out["text"] = message.text;
  out["blocks"] = std::move(blocks);
  return out;
}

}  // namespace ql::feedback
