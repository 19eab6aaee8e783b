#include "db/recording_args.hpp"

namespace ql::db {

static_assert(std::is_same_v<UtcTime, json::SystemTime>, "instants are read as the codec's date-times");

Result<Recording> recording_from_value(const nlohmann::json& value) { return json::from_value<Recording>(value); }

}  // namespace ql::db
