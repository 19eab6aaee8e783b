#pragma once
// The two routes a feedback report travels, run together by send_feedback:
// the chat webhook (the composed chat message) and the Quillory feedback
// API (an optional person lookup by e-mail, then one record of named
// fields). Each route bounds its own duration on the runtime's clock and
// ends with success or one error text; neither retries.
//
// Nothing secret is built into the program: the webhook address, the API
// key and the two source ids come from the configuration file
// "feedback_delivery.json" in the data folder. The feedback API is the one
// of the environment the user is signed in to (the file may name another
// base, which tests point at loopback), and every request to it carries the
// signed-in user's access token, so the cloud knows who sent the report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "feedback/chat_message.hpp"
#include "net/http_client.hpp"

namespace ql::feedback {

inline constexpr const char* kFeedbackConfigFile = "feedback_delivery.json";
inline constexpr std::string_view kRatingRequired = "Please select a rating from 1 to 5 stars";

struct FeedbackDeliveryConfig {
  std::string feedback_webhook_url;
  std::string feedback_api_key;
  std::string feedback_api_base_url;  // empty: the signed-in environment's API
  std::string general_feedback_source_id;
  std::string call_rating_source_id;
};

// The members of the same names (strings) of the JSON file; a missing file
// gives the empty configuration (both routes then report themselves not
// configured). Errors: a file that cannot be read or parsed, with its path.
Result<FeedbackDeliveryConfig> load_feedback_config(const std::filesystem::path& file);

// Where and as whom the feedback API is called.
struct FeedbackApiSession {
  std::string base_url;      // no trailing "/"
  std::string access_token;  // never logged
};

struct FeedbackRecordField {
  std::string category;
  std::string type;
  std::string name;
  std::string value;
  bool operator==(const FeedbackRecordField&) const = default;
};

struct FeedbackRecord {
  std::optional<std::int64_t> person_id;
  std::string display_ts;
  std::string external_id;
  std::vector<FeedbackRecordField> fields;
};
nlohmann::ordered_json to_json(const FeedbackRecord& record);

// What the feedback API route is given.
struct FeedbackApiInput {
  std::optional<std::string> email;
  std::string feedback_type;
  std::optional<std::int32_t> rating;
  std::string feedback;  // as received, untrimmed
  std::optional<std::string> recording_title;
  std::optional<std::string> recording_id;
  std::string version;
  std::string platform;
  std::string shown_email;
  nlohmann::json metadata;
  std::string metadata_json;
};

// ---- the record's fields ----
std::vector<std::string> split_text_chunks(std::string_view text, std::size_t cap_bytes);
void push_comment_fields(std::vector<FeedbackRecordField>& fields, std::string_view text);
void push_text_field(std::vector<FeedbackRecordField>& fields, std::string_view name,
                     const std::optional<std::string>& value);
void push_integer_field(std::vector<FeedbackRecordField>& fields, std::string_view name,
                        std::optional<std::int64_t> value);
void push_metadata_fields(std::vector<FeedbackRecordField>& fields, const nlohmann::json& tree,
                          std::string_view metadata_json);
std::optional<std::string> trim_optional_text(const std::optional<std::string>& text);

FeedbackRecord build_general_feedback_record(const FeedbackApiInput& in, std::optional<std::int64_t> person_id,
                                             SystemTime now);
FeedbackRecord build_call_rating_record(const FeedbackApiInput& in, std::optional<std::int64_t> person_id,
                                        SystemTime now);

// {"first_name", "last_name", "email", "boundary": "external"}.
nlohmann::ordered_json feedback_person_request(std::string_view email);

// ---- the requests ----
Task<Result<void>> post_feedback_chat_message(net::HttpClient client, FeedbackDeliveryConfig config,
                                              FeedbackChatMessage message);
Task<Result<std::int64_t>> create_feedback_person(net::HttpClient client, FeedbackApiSession session,
                                                  std::string api_key, std::string email);
Task<Result<void>> post_feedback_record(net::HttpClient client, FeedbackApiSession session, std::string api_key,
                                        std::string source_id, FeedbackRecord record);

// ---- the routes ----
// 20 s limit: "Slack feedback delivery timed out".
Task<Result<void>> deliver_feedback_via_chat_webhook(Clock& clock, net::HttpClient client,
                                                     FeedbackDeliveryConfig config, FeedbackChatMessage message);
// The lookup within 5 s, the record post within 20 s. `session` absent: the
// user is not signed in, and the route fails after the configuration check.
Task<Result<void>> deliver_feedback_via_api(Clock& clock, net::HttpClient client, FeedbackDeliveryConfig config,
                                            std::optional<FeedbackApiSession> session, FeedbackApiInput input);

inline constexpr std::string_view kFeedbackNotSignedIn = "Not authenticated with Quillory";

}  // namespace ql::feedback
