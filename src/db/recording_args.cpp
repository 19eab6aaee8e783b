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

}  // namespace ql::db
