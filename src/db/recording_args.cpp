#include "db/recording_args.hpp"

namespace ql::db {

static_assert(std::is_same_v<UtcTime, json::SystemTime>, "instants are read as the codec's date-times");

Result<Recording> recording_from_value(const nlohmann::json& value) {
  auto decoded = json::from_value<Recording>(value);
  if (decoded || !value.is_array()) return decoded;
  // A short array of a Recording is reported with the number of elements
  // found, not the position of the first field it could not do without
  // (the two differ when defaulted fields lie between them).
  constexpr std::size_t kFields = json::detail::record_field_count<Recording>();
  const std::string expected = ", expected " + json::array_form_text("Recording", kFields);
  const std::string& message = decoded.error().message;
  if (value.size() < kFields && message.starts_with("invalid length ") && message.ends_with(expected)) {
    return fail("invalid length " + std::to_string(value.size()) + expected);
  }
  return decoded;
}

namespace {

// The position of "notes" in the array form (the declaration's field order).
constexpr std::size_t kRecordingNotesIndex = 18;

// Whether the value gives no notes (absent or null), in either form.
bool recording_value_lacks_notes(const nlohmann::json& value) {
  if (value.is_object()) {
    auto it = value.find("notes");
    return it == value.end() || it->is_null();
  }
  return value.is_array() && value.size() > kRecordingNotesIndex && value[kRecordingNotesIndex].is_null();
}

}  // namespace

Result<RecordingUpdateArgument> recording_update_from_value(const nlohmann::json& value) {
  RecordingUpdateArgument out;
  const bool lacks_notes = recording_value_lacks_notes(value);
  if (lacks_notes) {
    nlohmann::json filled = value;
    if (filled.is_object()) {
      filled["notes"] = "";
    } else {
      filled[kRecordingNotesIndex] = "";
    }
    out.record = QL_TRY(recording_from_value(filled));
  } else {
    out.record = QL_TRY(recording_from_value(value));
  }
  out.keeps.transcript = !out.record.transcript.has_value();
  out.keeps.notes = lacks_notes || (!out.record.transcript && out.record.notes.empty());
  return out;
}

Result<void> check_recording_value(const nlohmann::json& value) {
  QL_TRY(recording_from_value(value));
  return {};
}

Result<void> check_recording_update_value(const nlohmann::json& value) {
  QL_TRY(recording_update_from_value(value));
  return {};
}

}  // namespace ql::db
