// Turns one feedback report into HTTP posts and sends them along two independent routes. The chat
// route posts a finished message to a webhook. The API route first tries to create a person from
// the e-mail, then posts a record whose named fields hold the comment, values picked from the
// metadata tree and the raw metadata JSON in pieces. Each post is a coroutine run by within(),
// which keeps a timeout apart from a failure: an empty optional is a timeout, an error inside the
// Result is a failure. A person lookup that goes wrong costs the record its person_id but does not
// stop it.
#define QL_LOG_TARGET "quillory_recorder_lib::feedback"
#include "feedback/delivery.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "json/time.hpp"
#include "net/reason_phrase.hpp"

namespace ql::feedback {
namespace {

// Largest field value in bytes, not characters; longer texts are spread over numbered fields.
constexpr std::size_t kChunkBytes = 9000;
// Applies to the raw metadata JSON alone; the user's comment is chunked but not cut. ASCII text at
// the cap makes nine chunks: eight of 9000 bytes and one of 8000.
constexpr std::size_t kMetadataCapBytes = 80000;
constexpr auto kWebhookLimit = std::chrono::seconds(20);
// Shorter than the other two because the lookup is optional and holds up the record post.
constexpr auto kPersonLimit = std::chrono::seconds(5);
constexpr auto kRecordLimit = std::chrono::seconds(20);

// At least two digits, so numbered names sort in order up to 99: 2 gives "02", 100 gives "100".
std::string padded(std::size_t n) { return fmt::format("{:02}", n); }

// The value is text even where the type is "integer"; callers convert numbers first.
void push(std::vector<FeedbackRecordField>& fields, std::string category, std::string type, std::string name,
          std::string value) {
  fields.push_back({std::move(category), std::move(type), std::move(name), std::move(value)});
}

// Gives none for a missing value, a string or a float, so 12 is taken and 12.0 is not.
std::optional<std::int64_t> integer_at(const nlohmann::json& tree, std::string_view pointer) {
  const auto* v = metadata_value_at(tree, pointer);
  if (!v) return std::nullopt;
  // Tested before is_number_integer, which is true for unsigned values too and would let a large
  // one through unchecked.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // 9223372036854775808, one above the maximum, counts as missing instead of turning negative.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// None and "false" stay distinct: a missing or non-boolean value leaves the field out, a real
// false is reported.
std::optional<std::string> boolean_at(const nlohmann::json& tree, std::string_view pointer) {
  const auto* v = metadata_value_at(tree, pointer);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>() ? "true" : "false";
}

// The first alternative that holds a value, by dropping one argument per recursion. The arguments
// are all evaluated before the call, so a fallback is looked up even when the first one is
// present.
template <class... Alternatives>
std::optional<std::string> first_of(std::optional<std::string> a, Alternatives... rest) {
  if (a) return a;
  // Must be `if constexpr`: with an empty pack the recursive call would be first_of(), which does
  // not compile.
  if constexpr (sizeof...(rest) > 0) return first_of(std::move(rest)...);
  return std::nullopt;
}

std::string status_form(std::string_view label, std::uint16_t status) {
  return fmt::format("{} ({})", label, net::status_text(status));
}

net::HttpRequest json_post(std::string url, std::string body) {
  net::HttpRequest request{.method = "POST", .url = std::move(url)};
  request.headers.add("Content-Type", "application/json");
  request.body = std::move(body);
  return request;
}

// Both API requests need this; the chat webhook post goes without these headers.
void add_api_headers(net::HttpRequest& request, const FeedbackApiSession& session, const std::string& api_key) {
  request.headers.add("X-Quillory-Api-Key", api_key);
  request.headers.add("Authorization", "Bearer " + session.access_token);
}

// Runs `task` on a task of its own and gives up on it (cancelling it) once
// `limit` has passed on `clock`; none then.
template <class T>
Task<std::optional<T>> within(Clock& clock, Duration limit, Task<T> task) {
  auto handle = spawn<T>(co_await boost::asio::this_coro::executor, std::move(task));
  auto outcome = co_await join_with_timeout(clock, std::move(handle), limit, Duration::zero());
  // A Result holding an error is still a completed value here, so it reaches the caller as the
  // error it is and not as a timeout.
  if (outcome.status == JoinStatus::Completed && outcome.value) co_return std::move(*outcome.value);
  // An exception from the task is raised again in the awaiting route; without this it would be
  // reported as a timeout.
  if (outcome.status == JoinStatus::Completed && outcome.error) std::rethrow_exception(outcome.error);
  co_return std::nullopt;
}

// The part both record kinds share; the caller fills in the fields. One `now` feeds both the id
// and the timestamp, so the two agree.
FeedbackRecord new_record(std::string_view prefix, std::optional<std::int64_t> person_id, SystemTime now) {
  FeedbackRecord record;
  record.person_id = person_id;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const auto uuid = db::new_uuid_v4();
  // Prefix, Unix milliseconds and the first group of a UUID, such as
  // "recorder-rating-1700000000000-1b4e28ba". The UUID part tells apart records made in the same
  // millisecond.
  record.external_id = fmt::format("{}{}-{}", prefix, millis, uuid.substr(0, uuid.find('-')));
  record.display_ts = json::format_rfc3339(now, json::Fraction::automatic, json::UtcOffset::plus_zero);
  return record;
}

}  // namespace

Result<FeedbackDeliveryConfig> load_feedback_config(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return FeedbackDeliveryConfig{};
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(fmt::format("Failed to read {}", file.string()));
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
  // turns into an error.
  auto value = nlohmann::json::parse(text.str(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return fail(fmt::format("Failed to parse {}", file.string()));
  // A missing or non-string member reads as empty and does not fail the whole file.
  auto text_of = [&](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  FeedbackDeliveryConfig config;
  config.feedback_webhook_url = text_of("feedback_webhook_url");
  config.feedback_api_key = text_of("feedback_api_key");
  // Only carried along here: the API requests below take their base from
  // FeedbackApiSession::base_url.
  config.feedback_api_base_url = text_of("feedback_api_base_url");
  config.general_feedback_source_id = text_of("general_feedback_source_id");
  config.call_rating_source_id = text_of("call_rating_source_id");
  return config;
}

nlohmann::ordered_json to_json(const FeedbackRecord& record) {
  auto fields = nlohmann::ordered_json::array();
  // The nested braces become one JSON object per field, since each inner pair starts with a string
  // key.
  for (const auto& f : record.fields)
    fields.push_back({{"category", f.category}, {"type", f.type}, {"name", f.name}, {"value", f.value}});
  nlohmann::ordered_json out;
  // An unknown person is written as null, so the key is present in each record.
  out["person_id"] = record.person_id ? nlohmann::ordered_json(*record.person_id) : nlohmann::ordered_json(nullptr);
  out["display_ts"] = record.display_ts;
  out["external_id"] = record.external_id;
  out["fields"] = std::move(fields);
  return out;
}

// The pieces joined give back the text up to `cap_bytes`; empty text or a zero cap gives no
// pieces. 20000 ASCII bytes under a cap of 80000 become 9000, 9000 and 2000.
std::vector<std::string> split_text_chunks(std::string_view text, std::size_t cap_bytes) {
  std::vector<std::string> chunks;
  if (text.empty() || cap_bytes == 0) return chunks;
  // The cap limits the total and is applied before chunking. Both cuts fall between characters, so
  // a piece can be a few bytes short: a three-byte character starting at offset 8999 moves whole
  // into the next chunk.
  auto rest = text::cut_at_char_boundary(text, cap_bytes);
  while (!rest.empty()) {
    auto chunk = text::cut_at_char_boundary(rest, kChunkBytes);
    // A character longer than the chunk size cannot happen in UTF-8; keep
    // going with at least one byte whatever the input holds.
    if (chunk.empty()) chunk = rest.substr(0, 1);
    chunks.emplace_back(chunk);
    // The chunk holds at least one byte by now, so the loop ends.
    rest.remove_prefix(chunk.size());
  }
  return chunks;
}

// Passing the text's own size as the cap means the comment is never shortened. 20000 ASCII bytes
// give "feedback", "feedback_02", "feedback_03" and "feedback_chunks" with "3"; empty text adds no
// field.
void push_comment_fields(std::vector<FeedbackRecordField>& fields, std::string_view text) {
  const auto chunks = split_text_chunks(text, text.size());
  for (std::size_t i = 0; i < chunks.size(); ++i)
    push(fields, "content", "string", i == 0 ? "feedback" : "feedback_" + padded(i + 1), chunks[i]);
  // Written only for a split comment; its absence means "feedback" holds the whole text.
  if (chunks.size() > 1) push(fields, "metadata", "integer", "feedback_chunks", std::to_string(chunks.size()));
}

// The trimmed view points into the argument, hence the copy into a new string on return.
std::optional<std::string> trim_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Absent and blank values leave the field out, which lets push_metadata_fields pass its lookups
// straight in.
void push_text_field(std::vector<FeedbackRecordField>& fields, std::string_view name,
                     const std::optional<std::string>& value) {
  if (auto v = trim_optional_text(value)) push(fields, "metadata", "string", std::string(name), std::move(*v));
}

// Zero is a value and is written as "0"; only an absent number leaves the field out.
void push_integer_field(std::vector<FeedbackRecordField>& fields, std::string_view name,
                        std::optional<std::int64_t> value) {
  if (value) push(fields, "metadata", "integer", std::string(name), std::to_string(*value));
}

// Named fields come from fixed JSON pointers into `tree`, and each one that finds nothing is left
// out, so a partial or empty tree is fine. The raw text in `metadata_json` follows in chunks.
void push_metadata_fields(std::vector<FeedbackRecordField>& fields, const nlohmann::json& tree,
                          std::string_view metadata_json) {
  auto text = [&](std::string_view p) { return metadata_text_at(tree, p); };
  push_text_field(fields, "chat_backend", text("/ai/chat/backend"));
  push_text_field(fields, "chat_model", text("/ai/chat/model"));
  push_text_field(fields, "summarization_backend", text("/ai/summarization/backend"));
  push_text_field(fields, "summarization_model", text("/ai/summarization/model"));
  push_text_field(fields, "snippet_cleaner_backend", text("/ai/snippetCleaner/backend"));
  push_text_field(fields, "snippet_cleaner_model", text("/ai/snippetCleaner/model"));
  push_text_field(fields, "transcription_backend", text("/ai/transcription/backend"));
  push_text_field(fields, "transcription_model", text("/ai/transcription/model"));
  push_text_field(fields, "transcription_language", text("/ai/transcription/language"));
  push_text_field(fields, "transcription_language_mode", text("/ai/transcription/languageMode"));
  // Composed from the whole tree, unlike its neighbours, which each copy one value.
  push_text_field(fields, "transcription_language_summary", describe_transcription_language(tree));
  push_text_field(fields, "transcription_detected_language", text("/ai/transcription/detectedLanguage"));
  push_text_field(fields, "platform_summary", text("/app/platform/summary"));
  push_text_field(fields, "macos_version", text("/app/platform/version"));
  push_integer_field(fields, "recording_duration_seconds", integer_at(tree, "/recording/durationSeconds"));
  push_text_field(fields, "recording_id", text("/recording/id"));
  push_text_field(fields, "recording_context_source", text("/recording/contextSource"));
  push_text_field(fields, "recording_title", text("/recording/title"));
  push_text_field(fields, "recording_origin", text("/recording/recordingOrigin"));
  // The recording's own trigger data goes first, then the detection event at index 0. The fallback
  // is decided for each field separately, so reason and method can come from different places.
  push_text_field(fields, "auto_trigger_reason",
                  first_of(text("/recording/autoTriggerDebugParsed/reason"), text("/meetingDetection/events/0/reason")));
  push_text_field(fields, "auto_trigger_method",
                  first_of(text("/recording/autoTriggerDebugParsed/detectionMethod"),
                           text("/meetingDetection/events/0/detectionMethod")));
  // Read as a JSON number and stored as text, while the threshold below is expected to be a string
  // in the tree.
  push_text_field(fields, "auto_trigger_confidence",
                  first_of(metadata_number_at(tree, "/recording/autoTriggerDebugParsed/confidence"),
                           metadata_number_at(tree, "/meetingDetection/events/0/confidence")));
  push_text_field(fields, "auto_trigger_threshold",
                  first_of(text("/recording/autoTriggerDebugParsed/autoRecordThreshold"),
                           text("/meetingDetection/events/0/autoRecordThreshold")));
  push_integer_field(fields, "transcript_file_chars", integer_at(tree, "/recording/transcriptFileChars"));
  // The device id stands in when the name is missing or blank.
  push_text_field(fields, "effective_mic", first_of(text("/audio/effectiveMic/name"), text("/audio/effectiveMic/id")));
  push_text_field(fields, "effective_speaker",
                  first_of(text("/audio/effectiveSpeaker/name"), text("/audio/effectiveSpeaker/id")));
  push_text_field(fields, "mic_muted", boolean_at(tree, "/audio/micMuted"));
  push_text_field(fields, "speaker_muted", boolean_at(tree, "/audio/speakerMuted"));
  push_text_field(fields, "meeting_detection_mode", text("/meetingDetection/detectionMode"));
  push_text_field(fields, "meeting_detection_enabled", boolean_at(tree, "/meetingDetection/enabled"));
  push_text_field(fields, "meeting_detection_sensitivity", text("/meetingDetection/detectionSensitivity"));
  push_text_field(fields, "debug_logging_enabled", boolean_at(tree, "/diagnostics/debugLoggingEnabled"));

  // Has to stay behind the named fields, which are wanted even without the raw JSON.
  if (metadata_json.empty()) return;
  const auto chunks = split_text_chunks(metadata_json, kMetadataCapBytes);
  // Counts the chunks sent, not those the full text would need: 100000 ASCII bytes give "9" here
  // and "true" for truncated.
  push(fields, "metadata", "integer", "feedback_metadata_json_chunks", std::to_string(chunks.size()));
  // Compares the uncut size, so text of exactly 80000 bytes is "false".
  push(fields, "metadata", "string", "feedback_metadata_json_truncated",
       metadata_json.size() > kMetadataCapBytes ? "true" : "false");
  // A single chunk keeps the plain name; with several, the first is already "_01", unlike the
  // comment, whose first piece stays "feedback".
  for (std::size_t i = 0; i < chunks.size(); ++i)
    push(fields, "metadata", "string",
         chunks.size() == 1 ? std::string("feedback_metadata_json") : "feedback_metadata_json_" + padded(i + 1),
         chunks[i]);
}

FeedbackRecord build_general_feedback_record(const FeedbackApiInput& in, std::optional<std::int64_t> person_id,
                                             SystemTime now) {
  auto record = new_record("recorder-feedback-", person_id, now);
  auto& f = record.fields;
  push_comment_fields(f, in.feedback);
  push(f, "metadata", "string", "feedback_type", in.feedback_type);
  push(f, "metadata", "string", "app_version", in.version);
  push(f, "metadata", "string", "platform", in.platform);
  push(f, "identity", "string", "email", in.shown_email);
  push_metadata_fields(f, in.metadata, in.metadata_json);
  return record;
}

// push_metadata_fields may add "recording_title" and "recording_id" again from the tree. The id
// then differs in category, "identifier" here and "metadata" there, so a field name alone does not
// identify a field.
FeedbackRecord build_call_rating_record(const FeedbackApiInput& in, std::optional<std::int64_t> person_id,
                                        SystemTime now) {
  auto record = new_record("recorder-rating-", person_id, now);
  auto& f = record.fields;
  // An absent rating would be written as an empty value; deliver_feedback_via_api refuses such
  // input before it gets here.
  push(f, "metadata", "integer", "rating", in.rating ? std::to_string(*in.rating) : std::string());
  push(f, "metadata", "string", "recording_title", in.recording_title.value_or("Unknown Recording"));
  push(f, "identifier", "string", "recording_id", in.recording_id.value_or("unknown"));
  push(f, "metadata", "string", "app_version", in.version);
  push(f, "metadata", "string", "platform", in.platform);
  push(f, "identity", "string", "email", in.shown_email);
  // The comment is optional with a rating. Blank text adds no field; other text goes in untrimmed.
  if (!text::is_blank(in.feedback)) push_comment_fields(f, in.feedback);
  push_metadata_fields(f, in.metadata, in.metadata_json);
  return record;
}

// Guesses a name from the part before "@", split at "." and "_": "a.b_c" gives first name "a" and
// last name "b c". Without an "@" the whole text is used.
nlohmann::ordered_json feedback_person_request(std::string_view email) {
  const auto local = email.substr(0, email.find('@'));
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is stored too; the size test comes first and
  // keeps local[i] in range.
  for (std::size_t i = 0; i <= local.size(); ++i) {
    if (i == local.size() || local[i] == '.' || local[i] == '_') {
      pieces.push_back(local.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string first, last;
  if (pieces.size() >= 2) {
    first = pieces[0];
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      if (i > 1) last += ' ';
      last += pieces[i];
    }
  } else if (!local.empty()) {
    // No separator found: "sam" becomes first name "sam", last name "User".
    first = local;
    last = "User";
  } else {
    // Reached when nothing precedes the "@", so that both names are still filled.
    first = "Dozovoza";
    last = "User";
  }
  nlohmann::ordered_json body;
  body["first_name"] = first;
  body["last_name"] = last;
  body["email"] = email;
  body["boundary"] = "external";
  return body;
}

// The arguments are taken by value because the coroutine frame must own them while the request is
// pending; `url` is a view into that owned config.
Task<Result<void>> post_feedback_chat_message(net::HttpClient client, FeedbackDeliveryConfig config,
                                              FeedbackChatMessage message) {
  const auto url = text::trim_white_space(config.feedback_webhook_url);
  // The address is trimmed first, so one made of white space also counts as not configured.
  if (url.empty()) co_return fail("Slack feedback delivery is not configured for this build");
  auto response = co_await client.send(json_post(std::string(url), to_json(message).dump()));
  if (!response) co_return fail(fmt::format("Could not reach Slack feedback webhook: {}", response.error().message));
  const auto status = response->status();
  // Success is any 2xx status; the response body is not read.
  if (status < 200 || status > 299) co_return fail(status_form("Slack feedback submission failed", status));
  co_return Result<void>{};
}

// Returns the new person's id. The outcomes that give no id, from a failed connection to an
// unusable body, each end in their own error text, which the caller logs.
Task<Result<std::int64_t>> create_feedback_person(net::HttpClient client, FeedbackApiSession session,
                                                  std::string api_key, std::string email) {
  auto request = json_post(session.base_url + "/v3/rest/people", feedback_person_request(email).dump());
  add_api_headers(request, session, api_key);
  auto response = co_await client.send(std::move(request));
  if (!response) co_return fail(fmt::format("Could not reach Quillory people API: {}", response.error().message));
  const auto status = response->status();
  if (status < 200 || status > 299) co_return fail(status_form("Quillory person submission failed", status));
  auto body = co_await response->text();
  if (!body) co_return fail(fmt::format("Quillory person response was invalid: {}", body.error().message));
  auto value = nlohmann::json::parse(*body, nullptr, false);
  if (value.is_discarded() || !value.is_object())
    co_return fail("Quillory person response was invalid: the body is not a JSON object");
  auto it = value.find("id");
  // An id given as a string or as a float such as 12.0 is refused.
  if (it == value.end() || !it->is_number_integer())
    co_return fail("Quillory person response was invalid: missing or non-integer \"id\"");
  // The same bound as in integer_at; the conversion below would otherwise wrap.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    co_return fail("Quillory person response was invalid: \"id\" is out of range");
  co_return it->get<std::int64_t>();
}

Task<Result<void>> post_feedback_record(net::HttpClient client, FeedbackApiSession session, std::string api_key,
                                        std::string source_id, FeedbackRecord record) {
  auto request = json_post(fmt::format("{}/v3/rest/feedback-sources/{}/records", session.base_url, source_id),
                           to_json(record).dump());
  add_api_headers(request, session, api_key);
  auto response = co_await client.send(std::move(request));
  if (!response) co_return fail(fmt::format("Could not reach Quillory feedback API: {}", response.error().message));
  const auto status = response->status();
  if (status < 200 || status > 299) co_return fail(status_form("Quillory feedback submission failed", status));
  co_return Result<void>{};
}

Task<Result<void>> deliver_feedback_via_chat_webhook(Clock& clock, net::HttpClient client,
                                                     FeedbackDeliveryConfig config, FeedbackChatMessage message) {
  auto outcome = co_await within(clock, kWebhookLimit,
                                 post_feedback_chat_message(std::move(client), std::move(config), std::move(message)));
  // An empty outer optional means the limit passed; an error of the post itself is handed on
  // below.
  if (!outcome) co_return fail("Slack feedback delivery timed out");
  co_return std::move(*outcome);
}

// Checks the key, then the session, before any request goes out. The lookup and the record post
// have separate limits, so the route can wait about 25 seconds in total.
Task<Result<void>> deliver_feedback_via_api(Clock& clock, net::HttpClient client, FeedbackDeliveryConfig config,
                                            std::optional<FeedbackApiSession> session, FeedbackApiInput input) {
  const std::string api_key(text::trim_white_space(config.feedback_api_key));
  if (api_key.empty()) co_return fail("Quillory feedback delivery is not configured for this build");
  if (!session) co_return fail(std::string(kFeedbackNotSignedIn));

  std::optional<std::int64_t> person_id;
  if (input.email) {
    // The client and session are copied here because the record post needs them again and moves
    // them away.
    auto person = co_await within(clock, kPersonLimit, create_feedback_person(client, *session, api_key, *input.email));
    if (!person) {
      QL_WARN("", "Person enrichment timed out; submitting feedback anonymously");
    } else if (!*person) {
      // The call came back in time but with an error; `*person` is the Result, `**person` the id
      // inside it.
      QL_WARN("", "Submitting feedback without person attribution: {}", person->error().message);
    } else {
      person_id = **person;
    }
  }

  // An exact, case-sensitive match that picks both the record builder and the source id, which
  // have to go together.
  const bool call_rating = input.feedback_type == "Call Rating";
  if (call_rating && !input.rating) co_return fail(std::string(kRatingRequired));
  // Read after the lookup, so the record carries the time of its own post and not of the start of
  // the route.
  const auto now = clock.system_now();
  auto record = call_rating ? build_call_rating_record(input, person_id, now)
                            : build_general_feedback_record(input, person_id, now);
  auto source = call_rating ? config.call_rating_source_id : config.general_feedback_source_id;
  auto outcome = co_await within(
      clock, kRecordLimit,
      post_feedback_record(std::move(client), std::move(*session), api_key, std::move(source), std::move(record)));
  if (!outcome) co_return fail("Quillory feedback delivery timed out");
  co_return std::move(*outcome);
}

}  // namespace ql::feedback
