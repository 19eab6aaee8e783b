/*
 * Turns shared records into JSON and reads others back, reporting bad input as error values that
 * name what was found and what was expected. The readers work on a parsed tree: small helpers
 * check one value each, and the record readers accept either an object or a two-element array and
 * pass the members to those helpers. Capabilities start from raw text, because repeated names must
 * be caught during parsing, while usage arrives already parsed. The writers build ordered objects,
 * so the sequence of assignments is the sequence of members in the output. No state is kept
 * between calls.
 */
#include "app/shared_records.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

namespace ql::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Only an absent value becomes null; a present but empty string stays an empty JSON string.
ordered_json optional_text(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// How a reader names a value it did not expect.
std::string unexpected(const json& v) {
  // Strings go through dump so that they appear quoted and escaped in the message: the text abc is
  // reported as string "abc".
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// The bare error converts to a Result of any value type, so every reader here can return it
// directly.
std::unexpected<Error> invalid_type(const json& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", unexpected(v), expected));
}

// Accepts "canonical" as well as {"canonical": null}. In the object form the name is checked
// before its value, so {"other": 1} reports an unknown variant, not a wrong type.
Result<WriteMode> read_write_mode(const json& v) {
  constexpr auto kExpected = "`legacy` or `canonical`";
  auto by_name = [&](const std::string& name) -> Result<WriteMode> {
    if (name == "legacy") return WriteMode::Legacy;
    if (name == "canonical") return WriteMode::Canonical;
    return fail(fmt::format("unknown variant `{}`, expected {}", name, kExpected));
  };
  if (v.is_string()) return by_name(v.get<std::string>());
  if (v.is_object()) {
    if (v.size() != 1) return fail("invalid type: map, expected a single write mode variant");
    auto it = v.begin();
    auto mode = QL_TRY(by_name(it.key()));
    if (!it.value().is_null()) {
      return invalid_type(it.value(), "unit variant");
    }
    return mode;
  }
  return invalid_type(v, "enum WriteMode");
}

Result<bool> read_bool_member(const json& v) {
  // Nothing is coerced: 0, 1 and "true" are all refused.
  if (!v.is_boolean()) {
    return invalid_type(v, "a boolean");
  }
  return v.get<bool>();
}

Result<std::uint32_t> read_u32(const json& v) {
  // The unsigned test must come first, since is_number_integer is also true for unsigned values.
  // Reading a huge unsigned number as int64 could turn it negative and put the wrong number in the
  // message. 4294967295 passes; 4294967296 is refused.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > 0xFFFFFFFFull) return fail(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  // The parser stores non-negative integers as unsigned, so parsed text gets here only with
  // negatives such as -1; a tree built in code can also hold small positive signed values.
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > 0xFFFFFFFFll) return fail(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  // Floating-point numbers end here even when they are whole, so 1.0 is refused.
  return invalid_type(v, "u32");
}

}  // namespace

ordered_json f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The float's own shortest decimal form, carried in a double that prints
  // the same digits.
  char buf[64];
  // Widening 0.7f directly would print about 0.699999988; going through the text "0.7" gives the
  // double that prints as 0.7. One byte of the buffer is held back because to_chars writes no
  // terminator and strtod needs one.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

Result<ordered_json> serialize_meeting_debug_event(const MeetingDebugEvent& e) {
  ordered_json j = ordered_json::object();
  j["eventType"] = e.event_type;
  j["triggerStage"] = e.trigger_stage;
  j["recordedAt"] = e.recorded_at;
  j["tick"] = e.tick;
  j["detectDurationMs"] = e.detect_duration_ms;
  j["appName"] = optional_text(e.app_name);
  j["meetingUrl"] = optional_text(e.meeting_url);
  j["detectionMethod"] = optional_text(e.detection_method);
  j["confidence"] = f32_json(e.confidence);
  j["rawIsActive"] = e.raw_is_active;
  j["computedIsActive"] = e.computed_is_active;
  j["previousMeetingActive"] = e.previous_meeting_active;
  j["previousAboveAutoThreshold"] = e.previous_above_auto_threshold;
  j["meetsDetectionThreshold"] = e.meets_detection_threshold;
  j["meetsAutoRecordThreshold"] = e.meets_auto_record_threshold;
  j["meetsEndThreshold"] = e.meets_end_threshold;
  j["detectionMode"] = e.detection_mode;
  j["detectionSensitivity"] = e.detection_sensitivity;
  j["detectionSensitivityThreshold"] = f32_json(e.detection_sensitivity_threshold);
  j["detectionSensitivityDescription"] = e.detection_sensitivity_description;
  j["autoRecordThreshold"] = e.auto_record_threshold;
  j["autoRecordThresholdValue"] = f32_json(e.auto_record_threshold_value);
  j["autoRecordThresholdDescription"] = e.auto_record_threshold_description;
  j["autoRecordEnabled"] = e.auto_record_enabled;
  j["autoStopEnabled"] = e.auto_stop_enabled;
  j["gracePeriodSeconds"] = e.grace_period_seconds;
  j["graceElapsedSeconds"] =
      e.grace_elapsed_seconds ? ordered_json(*e.grace_elapsed_seconds) : ordered_json(nullptr);
  j["recordingId"] = optional_text(e.recording_id);
  j["recordingIdBefore"] = optional_text(e.recording_id_before);
  j["reason"] = e.reason;
  // Evidence that is present but holds JSON null is still written, as null. Its own members come
  // out sorted by name, because the source type does not keep insertion order.
  if (e.meeting_evidence) j["meetingEvidence"] = ordered_json(*e.meeting_evidence);
  return j;
}

// These names must match the ones read_write_mode accepts, or a written mode could not be read
// back. Any value other than Legacy is named "canonical", so a new mode needs a branch here.
std::string_view write_mode_name(WriteMode mode) {
  return mode == WriteMode::Legacy ? "legacy" : "canonical";
}

Result<Capabilities> read_capabilities(std::string_view text) {
  // A member given twice is refused; a parsed tree would silently keep one.
  std::map<std::string, int> top_level_names;
  std::optional<std::string> duplicate;
  auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 is a key of the outermost object, so a "writeMode" nested inside another member is
    // not counted. Only the first repeated name is kept for the message.
    if (event == json::parse_event_t::key && depth == 1) {
      auto name = parsed.get<std::string>();
      if ((name == "writeMode" || name == "canManage") && ++top_level_names[name] > 1 && !duplicate) {
        duplicate = name;
      }
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON text");
  // Checked before the shape and the values, so a repeated member is reported even if its values
  // are also wrong.
  if (duplicate) return fail(fmt::format("duplicate field `{}`", *duplicate));

  Capabilities caps;
  if (value.is_array()) {
    if (value.size() != 2) {
      return fail(fmt::format("invalid length {}, expected struct Capabilities with 2 elements", value.size()));
    }
    caps.write_mode = QL_TRY(read_write_mode(value[0]));
    caps.can_manage = QL_TRY(read_bool_member(value[1]));
    return caps;
  }
  if (!value.is_object()) {
    return invalid_type(value, "struct Capabilities");
  }
  // Both members are looked up before either is read: {"writeMode": "x"} reports the missing
  // canManage, not the unknown variant.
  auto mode = value.find("writeMode");
  if (mode == value.end()) return fail("missing field `writeMode`");
  auto manage = value.find("canManage");
  if (manage == value.end()) return fail("missing field `canManage`");
  caps.write_mode = QL_TRY(read_write_mode(*mode));
  caps.can_manage = QL_TRY(read_bool_member(*manage));
  return caps;
}

// Follows the same two shapes as read_capabilities, but cannot notice repeated members, since
// parsing has already merged them.
Result<Usage> read_usage(const json& value) {
  Usage usage;
  if (value.is_array()) {
    if (value.size() != 2) {
      return fail(fmt::format("invalid length {}, expected struct Usage with 2 elements", value.size()));
    }
    usage.input_tokens = QL_TRY(read_u32(value[0]));
    usage.output_tokens = QL_TRY(read_u32(value[1]));
    return usage;
  }
  if (!value.is_object()) {
    return invalid_type(value, "struct Usage");
  }
  auto in = value.find("input_tokens");
  if (in == value.end()) return fail("missing field `input_tokens`");
  auto out = value.find("output_tokens");
  if (out == value.end()) return fail("missing field `output_tokens`");
  usage.input_tokens = QL_TRY(read_u32(*in));
  usage.output_tokens = QL_TRY(read_u32(*out));
  return usage;
}

void write_ollama_generate_request(const OllamaGenerateRequest& request, std::string& out) {
  ordered_json j = ordered_json::object();
  j["model"] = request.model;
  j["prompt"] = request.prompt;
  if (request.system) j["system"] = *request.system;
  j["stream"] = request.stream;
  // The replace handler swaps invalid UTF-8 in the model or prompt for the replacement character;
  // the default handler would throw. Existing content of the output string is kept.
  out += j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// One matching row is enough, and an empty list gives false. The labels are searched too, so a row
// whose source is something else still counts when one of its labels is "inherited".
bool has_inherited_or_external_access(const std::vector<AccessRow>& rows) {
  for (const auto& row : rows) {
    if (row.source == "inherited") return true;
    for (const auto& label : row.source_labels) {
      if (label == "inherited") return true;
    }
    if (row.principal_type == "external_recipient") return true;
  }
  return false;
}

}  // namespace ql::app
