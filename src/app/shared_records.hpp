#pragma once
// JSON records that several subsystems share: the meeting-detection decision
// record, the collection-sharing capabilities answer and access rows, the
// local Ollama generate request, and the token usage of the Anthropic
// messages stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "cloud/sharing_state.hpp"
#include "json/codec.hpp"

namespace ql::app {

// One decision of the meeting-detection loop. Optional texts are written as
// null when absent; "meetingEvidence" is left out when there is none.
struct MeetingDebugEvent {
  std::string event_type;
  std::string trigger_stage;
  std::string recorded_at;
  std::uint64_t tick = 0;
  std::uint64_t detect_duration_ms = 0;
  std::optional<std::string> app_name;
  std::optional<std::string> meeting_url;
  std::optional<std::string> detection_method;
  float confidence = 0.0f;
  bool raw_is_active = false;
  bool computed_is_active = false;
  bool previous_meeting_active = false;
  bool previous_above_auto_threshold = false;
  bool meets_detection_threshold = false;
  bool meets_auto_record_threshold = false;
  bool meets_end_threshold = false;
  std::string detection_mode;
  std::string detection_sensitivity;
  float detection_sensitivity_threshold = 0.0f;
  std::string detection_sensitivity_description;
  std::string auto_record_threshold;
  float auto_record_threshold_value = 0.0f;
  std::string auto_record_threshold_description;
  bool auto_record_enabled = false;
  bool auto_stop_enabled = false;
  std::uint64_t grace_period_seconds = 0;
  std::optional<std::uint64_t> grace_elapsed_seconds;
  std::optional<std::string> recording_id;
  std::optional<std::string> recording_id_before;
  std::string reason;
  std::optional<nlohmann::json> meeting_evidence;

  bool operator==(const MeetingDebugEvent&) const = default;
};

// The record as a JSON object, members in declaration order (30, or 31 with
// evidence). A 32-bit float is written with its own shortest decimal form
// (0.7f as 0.7); a non-finite one as null.
Result<nlohmann::ordered_json> serialize_meeting_debug_event(const MeetingDebugEvent& event);

// A 32-bit float as the JSON number that prints its shortest decimal form.
nlohmann::ordered_json f32_json(float value);

enum class WriteMode { Legacy, Canonical };
std::string_view write_mode_name(WriteMode mode);  // "legacy", "canonical"
inline auto json_declaration(std::type_identity<WriteMode>) {
  return json::decl::enumeration<WriteMode>("WriteMode",
                                            {{WriteMode::Legacy, "legacy"}, {WriteMode::Canonical, "canonical"}});
}

// The collection-sharing capabilities answer.
struct Capabilities {
  WriteMode write_mode = WriteMode::Legacy;
  bool can_manage = false;
  bool operator==(const Capabilities&) const = default;
};
inline auto json_declaration(std::type_identity<Capabilities>) {
  using namespace json::decl;
  return record<Capabilities>("Capabilities", field("writeMode", &Capabilities::write_mode),
                              field("canManage", &Capabilities::can_manage));
}

// Reads the answer from JSON text (errors carry their line and column): an
// object (other members skipped, each
// member at most once) or an array of the two values in member order. The
// write mode is "legacy" / "canonical", or an object whose only member is
// one of those names with the value null.
Result<Capabilities> read_capabilities(std::string_view text);

// Token counts of a message in the Anthropic messages stream.
struct Usage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const Usage&) const = default;
};
inline auto json_declaration(std::type_identity<Usage>) {
  using namespace json::decl;
  return record<Usage>("Usage", field("input_tokens", &Usage::input_tokens),
                       field("output_tokens", &Usage::output_tokens));
}

// Reads an already parsed "usage" member: an object (other members skipped)
// or an array of exactly the two values.
Result<Usage> read_usage(const nlohmann::json& value);

// The body of a generate request to the local Ollama server.
struct OllamaGenerateRequest {
  std::string model;
  std::string prompt;
  std::optional<std::string> system;  // left out when absent
  bool stream = false;
};

// Appends the body as compact JSON: "model", "prompt", "system" (when
// present), "stream".
void write_ollama_generate_request(const OllamaGenerateRequest& request, std::string& out);

// One reply object of the Ollama server's generate endpoint, read from the
// body text (a repeated member is refused; other members are skipped).
struct GenerateChunk {
  std::string response;
  bool done = false;
  bool operator==(const GenerateChunk&) const = default;
};
inline auto json_declaration(std::type_identity<GenerateChunk>) {
  using namespace ql::json::decl;
  return record<GenerateChunk>("GenerateChunk", field("response", &GenerateChunk::response),
                               field("done", &GenerateChunk::done));
}

// One row of a Collection's access list, as the sharing reply holds it.
using AccessRow = cloud::AccessRow;

// True at the first row whose source or one of whose source labels is
// exactly "inherited", or whose principal type is exactly "external_recipient".
bool has_inherited_or_external_access(const std::vector<AccessRow>& rows);

}  // namespace ql::app

QL_JSON_EXTERN_READERS(ql::app::GenerateChunk);
