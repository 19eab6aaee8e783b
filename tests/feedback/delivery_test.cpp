// The two feedback routes against loopback fakes of the chat webhook and of
// the feedback API: the requests they send, their error texts, and their
// time limits (the fakes' slow mode never answers; the runtime's clock is
// moved past the limit).

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "feedback/delivery.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_server.hpp"
#include "support/temp_dir.hpp"
#include <fstream>
#include "support/pump.hpp"

namespace ql::feedback {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeServer;

// Holds both fakes, the client and a runtime whose clock moves when a test moves it. The
// constructor body runs after the members below are initialised, so the runtime already exists
// when its raw pointer is handed to the pump.
class FeedbackDeliveryTest : public ::testing::Test, public test::ManualRuntimePump {
 protected:
  FeedbackDeliveryTest() {
    pumped_runtime = runtime.get();
    // The blanks around the address and the key are there to be trimmed: the fake answers on the
    // bare path, and the header check further down expects the bare key.
    config.feedback_webhook_url = "  " + webhook.url("/services/T0/B0/secret") + " ";
    config.feedback_api_key = " 123e4567-e89b-12d3-a456-426614174000 ";
    // Two different ids let the request path show which source a record went to.
    config.general_feedback_source_id = "826";
    config.call_rating_source_id = "827";
    // These are the success replies. A test that registers the same method and path again replaces
    // the reply for the requests that follow.
    webhook.on("POST", "/services/T0/B0/secret", FakeReply::text(200, "ok"));
    api.on("POST", "/v3/rest/people", FakeReply::json(201, R"({"id":77})"));
    api.on("POST", "/v3/rest/feedback-sources/826/records", FakeReply::json(201, "{}"));
    api.on("POST", "/v3/rest/feedback-sources/827/records", FakeReply::json(201, "{}"));
  }
  // The destructor body runs before members are destroyed, so the runtime stops while the client
  // and the fakes still exist.
  ~FeedbackDeliveryTest() override { runtime->stop(); }

  // Spawns the task, pumps the runtime until it has finished and returns its result. With a
  // non-zero advance it pumps first, so that the task can send its request and start its time
  // limit; a limit started after the clock had moved would count from the later time and not
  // expire.
  template <class T>
  T run(Task<T> task, std::chrono::milliseconds advance_by = 0ms) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    if (advance_by > 0ms) {
      pump_for(50ms);
      advance(advance_by, 1000ms);
    }
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }

  // The base address is the root of the fake, to which the client code adds the paths registered
  // above.
  FeedbackApiSession session() const { return {api.url(""), "access-token-1"}; }

  // A complete general report without an e-mail and without a rating. Tests add either one when
  // they need the person lookup or a rating record.
  FeedbackApiInput input(std::string type = "Feedback") const {
    FeedbackApiInput in;
    in.feedback_type = std::move(type);
    in.feedback = "It crashed";
    in.version = "1.2.3";
    in.platform = "Debian 12";
    in.shown_email = "Not provided";
    in.metadata = {{"ai", {{"chat", {{"backend", "openai"}}}}}, {"recording", {{"durationSeconds", 12.5}}},
                   {"audio", {{"micMuted", "true"}}}};
    // The text is made from the same tree, so a test can compare the sent chunk with it byte for
    // byte.
    in.metadata_json = in.metadata.dump(2);
    return in;
  }

  // Uses the configuration as it stands at the call, so a test can change a value between two
  // deliveries.
  Result<void> deliver_api(FeedbackApiInput in, std::optional<FeedbackApiSession> s, std::chrono::milliseconds advance_by = 0ms) {
    return run(deliver_feedback_via_api(runtime->clock(), client, config, std::move(s), std::move(in)), advance_by);
  }
  Result<void> deliver_chat(std::chrono::milliseconds advance_by = 0ms) {
    auto message = build_feedback_chat_message("Feedback", "hi", "1", "p", "e", std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt);
    // The message is a local, and run joins the task before returning, so the message outlives its
    // use.
    return run(deliver_feedback_via_chat_webhook(runtime->clock(), client, config, message), advance_by);
  }

  static nlohmann::json body_of(const net::ServerRequest& r) { return nlohmann::json::parse(r.body); }
  static std::vector<std::string> names(const nlohmann::json& record) {
    std::vector<std::string> out;
    for (const auto& f : record["fields"]) out.push_back(f["name"].get<std::string>());
    return out;
  }
  // Gives a marker for a missing field, so absence can be compared like a value. It reads values
  // as strings, since records carry numbers and flags as text too.
  static std::string value_of(const nlohmann::json& record, std::string_view name) {
    for (const auto& f : record["fields"])
      if (f["name"] == name) return f["value"].get<std::string>();
    return "<absent>";
  }

  // Declared before the fakes and the client, and therefore destroyed after them.
  std::unique_ptr<Runtime> runtime = Runtime::manual();
  FakeServer webhook;
  FakeServer api;
  net::HttpClient client;
  FeedbackDeliveryConfig config;
};

TEST_F(FeedbackDeliveryTest, ChatWebhookPostsTheMessageAndReportsStatuses) {
  ASSERT_TRUE(deliver_chat());
  auto requests = webhook.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/json");
  EXPECT_EQ(body_of(requests[0])["text"], "Dozovoza Feedback: hi");

  webhook.on("POST", "/services/T0/B0/secret", FakeReply::text(404, "no"));
  // The error carries both the status number and its reason phrase.
  EXPECT_EQ(deliver_chat().error().message, "Slack feedback submission failed (404 Not Found)");

  FakeReply slow;
  slow.hang = true;
  webhook.on("POST", "/services/T0/B0/secret", slow);
  // The fake does not answer, so the delivery can end only through its time limit. Moving the
  // clock by 21 s has to be enough to reach it; a longer limit would leave the task unfinished.
  EXPECT_EQ(deliver_chat(21s).error().message, "Slack feedback delivery timed out");

  config.feedback_webhook_url = "   ";
  // A blank address counts as not configured. The unchanged request count shows that the refusal
  // comes before anything is sent.
  const auto before = webhook.requests().size();
  EXPECT_EQ(deliver_chat().error().message, "Slack feedback delivery is not configured for this build");
  EXPECT_EQ(webhook.requests().size(), before);

  config.feedback_webhook_url = "http://127.0.0.1:1/services/x";
  // Only the start is compared, because the rest is the transport's own description of the failed
  // connection.
  EXPECT_TRUE(deliver_chat().error().message.starts_with("Could not reach Slack feedback webhook: "));
}

TEST_F(FeedbackDeliveryTest, ApiRouteLooksUpThePersonThenPostsTheRecordAsTheSignedInUser) {
  auto in = input();
  // The part before the @ is split at its first separator: "jane" is the first name, and the rest,
  // "mary.doe"  with its dot turned into a space, is the last name.
  in.email = "jane_mary.doe@example.com";
  ASSERT_TRUE(deliver_api(in, session()));
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v3/rest/people");
  // Compared as text and not as a tree, so the order of the keys is pinned as well.
  EXPECT_EQ(requests[0].body,
            R"({"first_name":"jane","last_name":"mary doe","email":"jane_mary.doe@example.com","boundary":"external"})");
  for (const auto& r : requests) {
    // Both the lookup and the record carry the key and the user's token.
    EXPECT_EQ(r.headers.get("X-Quillory-Api-Key"), "123e4567-e89b-12d3-a456-426614174000");
    EXPECT_EQ(r.headers.get("Authorization"), "Bearer access-token-1");
  }
  EXPECT_EQ(requests[1].path, "/v3/rest/feedback-sources/826/records");
  const auto record = body_of(requests[1]);
  // The id from the reply to the first request, which is why the lookup has to finish before the
  // record is built.
  EXPECT_EQ(record["person_id"], 77);
  // The number is the manual clock in milliseconds; 1700000000 s is the moment checked in
  // display_ts below. What follows the last hyphen is left open.
  EXPECT_TRUE(record["external_id"].get<std::string>().starts_with("recorder-feedback-1700000000000-"));
  EXPECT_EQ(record["display_ts"], "2023-11-14T22:13:20+00:00");
  const auto n = names(record);
  // Fatal, because the range of five names below would otherwise run past the end.
  ASSERT_GE(n.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + 5),
            (std::vector<std::string>{"feedback", "feedback_type", "app_version", "platform", "email"}));
  // The duration is 12.5, not an integer, and the muted flag is the string "true", not a boolean.
  // Values of the wrong type leave their field out instead of being converted.
  EXPECT_EQ(value_of(record, "recording_duration_seconds"), "<absent>");
  EXPECT_EQ(value_of(record, "mic_muted"), "<absent>");
  EXPECT_EQ(value_of(record, "chat_backend"), "openai");
  EXPECT_EQ(value_of(record, "feedback_metadata_json_chunks"), "1");
  EXPECT_EQ(value_of(record, "feedback_metadata_json_truncated"), "false");
  EXPECT_EQ(value_of(record, "feedback_metadata_json"), in.metadata_json);
}

TEST_F(FeedbackDeliveryTest, PersonLookupProblemsNeverStopTheRecord) {
  test::LogCapture logs;
  auto in = input();
  in.email = "jane@example.com";
  // A success status with no id in the body. The lookup counts as failed, a warning is logged, and
  // the record is still posted with a null person.
  api.on("POST", "/v3/rest/people", FakeReply::json(201, R"({"name":"x"})"));
  ASSERT_TRUE(deliver_api(in, session()));
  EXPECT_TRUE(body_of(api.requests().back())["person_id"].is_null());
  EXPECT_TRUE(logs.contains("Submitting feedback without person attribution: Quillory person response was invalid: "));

  FakeReply slow;
  slow.hang = true;
  api.on("POST", "/v3/rest/people", slow);
  // Six seconds end the lookup, yet the delivery succeeds, so the lookup has a limit of its own
  // that does not use up the time for the record.
  ASSERT_TRUE(deliver_api(in, session(), 6s));
  EXPECT_TRUE(logs.contains("Person enrichment timed out; submitting feedback anonymously"));
  EXPECT_TRUE(body_of(api.requests().back())["person_id"].is_null());

  // Without an e-mail nobody is looked up.
  const auto before = api.requests().size();
  // The people route still hangs and the clock is not moved, so a lookup made here would keep the
  // task from finishing.
  ASSERT_TRUE(deliver_api(input(), session()));
  ASSERT_EQ(api.requests().size(), before + 1);
  EXPECT_NE(api.requests().back().path, "/v3/rest/people");
}

TEST_F(FeedbackDeliveryTest, ApiRouteFailures) {
  api.on("POST", "/v3/rest/feedback-sources/826/records", FakeReply::json(500, "{}"));
  EXPECT_EQ(deliver_api(input(), session()).error().message,
            "Quillory feedback submission failed (500 Internal Server Error)");

  FakeReply slow;
  slow.hang = true;
  api.on("POST", "/v3/rest/feedback-sources/826/records", slow);
  // The input has no e-mail, so the 21 s run against the record request alone.
  EXPECT_EQ(deliver_api(input(), session(), 21s).error().message, "Quillory feedback delivery timed out");

  // The input helper leaves the rating unset, which a rating report does not allow. The text is
  // worded for the person filling in the form.
  EXPECT_EQ(deliver_api(input("Call Rating"), session()).error().message, "Please select a rating from 1 to 5 stars");

  // Neither a missing session nor a blank key may lead to a request; the count taken here is
  // compared after both.
  const auto before = api.requests().size();
  EXPECT_EQ(deliver_api(input(), std::nullopt).error().message, "Not authenticated with Quillory");
  config.feedback_api_key = "  ";
  EXPECT_EQ(deliver_api(input(), session()).error().message,
            "Quillory feedback delivery is not configured for this build");
  EXPECT_EQ(api.requests().size(), before);

  // The address is unreachable and the key is still blank. Getting the configuration error shows
  // that the key is checked before a connection is tried.
  EXPECT_TRUE(deliver_api(input(), FeedbackApiSession{"http://127.0.0.1:1", "t"})
                  .error()
                  .message.starts_with("Quillory feedback delivery is not configured"));
  // With a key set, the same session gets as far as the connection.
  config.feedback_api_key = "k";
  EXPECT_TRUE(deliver_api(input(), FeedbackApiSession{"http://127.0.0.1:1", "t"})
                  .error()
                  .message.starts_with("Could not reach Quillory feedback API: "));
}

TEST_F(FeedbackDeliveryTest, CallRatingRecordGoesToItsOwnSource) {
  auto in = input("Call Rating");
  in.rating = 4;
  // A blank comment adds no feedback field. Title and id are not given either, so their
  // placeholder texts are sent.
  in.feedback = "  ";
  ASSERT_TRUE(deliver_api(in, session()));
  const auto request = api.requests().back();
  EXPECT_EQ(request.path, "/v3/rest/feedback-sources/827/records");
  const auto record = body_of(request);
  EXPECT_TRUE(record["external_id"].get<std::string>().starts_with("recorder-rating-"));
  const auto n = names(record);
  EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + 6),
            (std::vector<std::string>{"rating", "recording_title", "recording_id", "app_version", "platform", "email"}));
  // The integer 4 travels as text.
  EXPECT_EQ(value_of(record, "rating"), "4");
  EXPECT_EQ(value_of(record, "recording_title"), "Unknown Recording");
  EXPECT_EQ(value_of(record, "recording_id"), "unknown");
  EXPECT_EQ(value_of(record, "feedback"), "<absent>");
}

TEST(FeedbackRecordFields, CommentChunks) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // A chunk holds up to 9000 bytes. The first keeps the plain name, numbering starts at 02, and
  // the count field appears only when there is more than one chunk. Empty text adds nothing.
  const Case cases[] = {
      {std::string(9000, 'a'), {"feedback"}},
      {std::string(9001, 'a'), {"feedback", "feedback_02", "feedback_chunks"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<FeedbackRecordField> fields;
    push_comment_fields(fields, c.text);
    std::vector<std::string> n;
    for (const auto& f : fields) n.push_back(f.name);
    EXPECT_EQ(n, c.names);
    if (c.text.size() == 9001) {
      EXPECT_EQ(fields[0].value.size(), 9000u);
      EXPECT_EQ(fields[1].value, "a");
      EXPECT_EQ(fields[2].value, "2");
      EXPECT_EQ(fields[2].type, "integer");
    }
  }
  // The 9000th byte inside a two-byte letter: the letter opens chunk two.
  const std::string split = std::string(8999, 'a') + "\u00e9" + "b";
  // The second argument caps the total number of bytes; passing the full size cuts nothing. The
  // 9002 bytes then split as 8999 and 3, since a cut at 9000 would halve the letter.
  const auto chunks = split_text_chunks(split, split.size());
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], std::string(8999, 'a'));
  EXPECT_EQ(chunks[1], "\u00e9b");
}

TEST(FeedbackRecordFields, MetadataJsonChunks) {
  struct Case {
    std::size_t bytes;
    std::size_t chunks;
    std::string truncated;
  };
  // The cap is 80000 bytes, which makes eight chunks of 9000 and one of 8000. Exactly 80000 is not
  // marked as truncated, while 100000 gives the same nine chunks and the mark.
  for (const auto& c : {Case{500, 1, "false"}, Case{80000, 9, "false"}, Case{100000, 9, "true"}}) {
    std::vector<FeedbackRecordField> fields;
    push_metadata_fields(fields, nlohmann::json::object(), std::string(c.bytes, 'x'));
    std::size_t json_fields = 0, total = 0;
    std::string chunk_count, truncated, last_name;
    for (const auto& f : fields) {
      if (f.name == "feedback_metadata_json_chunks") chunk_count = f.value;
      if (f.name == "feedback_metadata_json_truncated") truncated = f.value;
      // The count and the truncation mark share the prefix of the chunks, so they have to be
      // excluded before chunks and bytes are added up.
      if (f.name.starts_with("feedback_metadata_json") && f.name != "feedback_metadata_json_chunks" &&
          f.name != "feedback_metadata_json_truncated") {
        ++json_fields;
        total += f.value.size();
        last_name = f.name;
      }
    }
    EXPECT_EQ(json_fields, c.chunks);
    EXPECT_EQ(chunk_count, std::to_string(c.chunks));
    EXPECT_EQ(truncated, c.truncated);
    EXPECT_EQ(total, std::min<std::size_t>(c.bytes, 80000));
    // Unlike comments, the metadata reports its chunk count even for a single chunk, but the
    // suffix again appears only with several.
    EXPECT_EQ(last_name, c.chunks == 1 ? "feedback_metadata_json" : "feedback_metadata_json_09");
  }
  // No character is split at the cap either.
  std::string wide;
  while (wide.size() < 100000) wide += "\u20ac";  // three bytes each
  // 9000 is a multiple of three, so chunk borders fall between characters; 80000 leaves a
  // remainder of two, so the cap falls inside one.
  for (const auto& chunk : split_text_chunks(wide, 80000)) EXPECT_TRUE(text::is_valid_utf8(chunk));
}

TEST(FeedbackRecordFields, PersonNames) {
  struct Case {
    std::string email, first, last;
  };
  // Dots and underscores separate names. With no separator the last name is "User", but with one
  // at the end it is empty. A second dot becomes a space, hence " b". An empty part before the @
  // gives both defaults, and text without an @ is used whole.
  for (const auto& c : {Case{"jane.doe@x", "jane", "doe"}, Case{"jane_mary.doe@x", "jane", "mary doe"},
                        Case{"jane@x", "jane", "User"}, Case{"@x", "Dozovoza", "User"}, Case{"a.@x", "a", ""},
                        Case{"a..b@x", "a", " b"}, Case{"plain", "plain", "User"}}) {
    const auto body = feedback_person_request(c.email);
    EXPECT_EQ(body["first_name"], c.first) << c.email;
    EXPECT_EQ(body["last_name"], c.last) << c.email;
  }
}

TEST(FeedbackDeliveryConfigFile, ReadsTheFiveValues) {
  test::TempDir dir;
  // A missing file is not an error: it gives a configuration with empty values, which the delivery
  // later reports as not configured.
  EXPECT_EQ(load_feedback_config(dir.path() / "none.json")->feedback_api_key, "");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(dir.path() / "f.json") << R"({"feedback_webhook_url":"http://127.0.0.1:9/services/a","feedback_api_key":"k",
      "feedback_api_base_url":"http://127.0.0.1:9","general_feedback_source_id":"1","call_rating_source_id":"2"})";
  const auto config = load_feedback_config(dir.path() / "f.json");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->feedback_webhook_url, "http://127.0.0.1:9/services/a");
  EXPECT_EQ(config->call_rating_source_id, "2");
  std::ofstream(dir.path() / "bad.json") << "{";
  // A file that exists but does not parse is an error, unlike a missing one.
  EXPECT_FALSE(load_feedback_config(dir.path() / "bad.json"));
}

}  // namespace
}  // namespace ql::feedback
