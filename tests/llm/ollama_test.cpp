// The local Ollama client against a fake server: presence, model list and
// status, one completion read from an NDJSON stream however it is cut on
// the way, and the three front-end commands.

#include "llm/ollama.hpp"

#include "router_fixture.hpp"

namespace ql::llm::test {
namespace {

using nlohmann::ordered_json;
using O = FakeOllama;

class OllamaTest : public RouterTest {
 protected:
  // The server is dereferenced unchecked; each test that calls this has first run ollama_up or
  // ollama_down.
  Result<std::string> generate(std::string model = "llama3.2", std::optional<std::string> system = {}) {
    return run(ollama_generate(*ollama_server(llm()), std::move(model), "Say hi", std::move(system)));
  }
};

TEST_F(OllamaTest, NoServerMeansNotRunningNoModelsAndNoVersion) {
  ollama_down();
  EXPECT_EQ(call("detect_ollama_server"), ok("false"));
  EXPECT_EQ(call("get_ollama_status"), ok(R"({"running":false,"modelCount":0,"version":null})"));
  // Detection and status turn an unreachable server into a successful reply, while the list passes
  // the connection error on to its caller.
  const auto listed = call("list_ollama_models");
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->success);
  EXPECT_NE(listed->body.find("127.0.0.1"), std::string::npos) << listed->body;  // the client's connection error
  // This is a failed Result, which differs from the successful but empty optional that a running
  // server without models gives.
  EXPECT_FALSE(run(first_ollama_model(*ollama_server(llm()))));
  const auto generated = generate();
  ASSERT_FALSE(generated);
  // Only the start is compared, because the port follows the colon.
  EXPECT_TRUE(generated.error().message.starts_with("error sending request for url (http://127.0.0.1:"))
      << generated.error().message;
  EXPECT_NE(generated.error().message.find("Couldn't connect to server"), std::string::npos);
}

TEST_F(OllamaTest, StatusCountsTheModelsAndTakesTheServerAsRunningOnAVersionOrAModel) {
  ollama_up();
  const struct {
    std::optional<std::string> version;
    std::vector<std::string> models;
    std::string status;
  } cases[] = {
      {"0.6.2", {}, R"({"running":true,"modelCount":0,"version":"0.6.2"})"},
      {std::nullopt, {O::model("a"), O::model("b")}, R"({"running":true,"modelCount":2,"version":null})"},
      {std::nullopt, {}, R"({"running":false,"modelCount":0,"version":null})"},
      // A model without its size spoils the whole list.
      {"0.6.2",
       {O::model("a"), R"({"name":"b","modified_at":"t"})"},
       R"({"running":true,"modelCount":0,"version":"0.6.2"})"},
  };
  // One server plays all the cases with its replies swapped. In the third it still answers, but
  // with neither a version nor a model it counts as not running. In the last the unreadable list
  // counts as 0 models, and the version alone keeps running true.
  for (const auto& c : cases) {
    ollama.set_version(c.version);
    ollama.set_models(c.models);
    EXPECT_EQ(call("get_ollama_status"), ok(c.status)) << c.status;
  }
  // The list left by the last case doesn't decode, yet detection says true: it doesn't depend on a
  // readable list.
  EXPECT_EQ(call("detect_ollama_server"), ok("true"));
}

TEST_F(OllamaTest, TheListKeepsTheServersOrderAndNamesTheFrontEndsKeys) {
  // The name "b" is listed twice and both entries must come back, neither merged nor sorted. The
  // middle entry has an unknown member, which is dropped, and no digest, which becomes an empty
  // string.
  ollama_up({O::model("b"), R"({"name":"a","size":7,"modified_at":"yesterday","extra":1})", O::model("b")});
  const auto listed = call("list_ollama_models");
  ASSERT_TRUE(listed && listed->success);
  const auto models = ordered_json::parse(listed->body);
  ASSERT_EQ(models.size(), 3u);
  // An ordered_json keeps the members as they arrived, so comparing the dump pins their order as
  // well as their values.
  EXPECT_EQ(models[1].dump(), R"({"name":"a","size":7,"modifiedAt":"yesterday","digest":""})");
  EXPECT_EQ(models[0]["name"], "b");
  EXPECT_EQ(models[2]["size"], 2019393189);
  EXPECT_EQ(*run(first_ollama_model(*ollama_server(llm()))), std::optional<std::string>("b"));

  ollama.set_tags_reply(FakeReply::text(500, "boom"));
  EXPECT_EQ(call("list_ollama_models"), failure("Ollama server returned status: 500 Internal Server Error"));
  // An error status on the model list is enough for detection to say false, even though the server
  // did answer.
  EXPECT_EQ(call("detect_ollama_server"), ok("false"));
  ollama.set_tags_reply(FakeReply::json(200, R"({"models":[]} trailing)"));
  const auto trailing = call("list_ollama_models");
  ASSERT_TRUE(trailing);
  EXPECT_FALSE(trailing->success);
  // Whitespace around the object is accepted, whereas the other text after it just above made the
  // whole reply fail.
  ollama.set_tags_reply(FakeReply::json(200, " \n{\"models\":[]}\n "));
  EXPECT_EQ(call("list_ollama_models"), ok("[]"));
  // The outer Result succeeds and the inner optional is empty: the server was reached and has no
  // model.
  EXPECT_EQ(*run(first_ollama_model(*ollama_server(llm()))), std::optional<std::string>());
}

TEST_F(OllamaTest, TheRequestCarriesModelPromptAndSystemOnlyWhenGiven) {
  ollama_up();
  ollama.on_generate(O::stream({O::chunk("ok", true)}));
  ASSERT_EQ(generate("llama3.2"), "ok");
  // An empty model name is sent as it is; the client neither refuses it nor picks another.
  ASSERT_EQ(generate("", "Be brief."), "ok");
  const auto requests = ollama.requests_to("POST", "/api/generate");
  ASSERT_EQ(requests.size(), 2u);
  // The raw text is compared, so member order counts, and a system prompt that was not given is
  // left out rather than sent as null.
  EXPECT_EQ(requests[0].body, R"({"model":"llama3.2","prompt":"Say hi","stream":true})");
  EXPECT_EQ(requests[1].body, R"({"model":"","prompt":"Say hi","system":"Be brief.","stream":true})");
  EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/json");
}

// However the stream is cut (inside a line, inside a multi-byte
// character), every line is read whole; odd lines are skipped and nothing
// after the line marked done counts.
TEST_F(OllamaTest, AStreamCutAnywhereLosesNoText) {
  ollama_up();
  // Only three of these lines add to the answer: "Café", " au" and " lait". The empty line, the
  // one that is not JSON and the one without done are skipped, and the last comes after the end.
  const std::vector<std::string> lines{O::chunk("Caf\xC3\xA9", false),
                                       "",
                                       "not json",
                                       O::chunk(" au", false),
                                       R"({"response":" missing done"})",
                                       O::chunk(" lait", true),
                                       O::chunk(" after done", false)};
  const std::string answer = "Caf\xC3\xA9 au lait";
  std::string body;
  for (const auto& line : lines) body += line + "\n";
  // The first entry makes no cut. With every = 1 each byte comes alone, so each line and the
  // two-byte character must be put together again from pieces.
  std::vector<PieceCuts> cuts{{}, {.every = 1}, {.every = 2}, {.every = 7}, {.every = 64}};
  // Each of these makes a single cut, at byte 1, 14, 27 and so on through the body, so that the
  // break falls in many different places.
  for (std::size_t at = 1; at < body.size(); at += 13) cuts.push_back({.at = {at}});
  cuts.push_back({.at = {body.find('\xA9')}});  // between the two bytes of the é
  for (const auto& cut : cuts) {
    SCOPED_TRACE(testing::Message() << "every " << cut.every << " at " << (cut.at.empty() ? 0 : cut.at[0]));
    ollama.on_generate(O::stream(lines, cut));
    EXPECT_EQ(generate(), answer);
  }
  // Lines ending in CR LF must read the same, also when a cut parts the two characters.
  ollama.on_generate(O::stream(lines, {.every = 3}, {}, "\r\n"));
  EXPECT_EQ(generate(), answer);
  // A stream that ends properly without a single record is an empty answer, not an error, although
  // nothing was marked done.
  ollama.on_generate(O::stream({}));
  EXPECT_EQ(generate(), "");
}

TEST_F(OllamaTest, RefusalsAndBrokenStreamsFail) {
  ollama_up();
  ollama.on_generate(FakeReply::text(404, ""));
  // The reply's body is appended after the dash even when empty, hence the trailing "- ".
  EXPECT_EQ(generate("missing"), fail("Ollama generate failed: 404 Not Found - "));
  ollama.on_generate(FakeReply::json(500, R"({"error":"model crashed"})"));
  EXPECT_EQ(generate(), fail(R"(Ollama generate failed: 500 Internal Server Error - {"error":"model crashed"})"));

  ollama.on_generate(
      O::stream({O::chunk("partial", false), O::chunk(" more", false), O::chunk(".", true)}, {.every = 10}, 2));
  // The words received before the break are not returned as a short answer. Just a non-empty
  // message is asked for, since its wording isn't pinned here.
  const auto broken = generate();
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().message.empty());
}

// An error record in the middle of the stream is a failure however the
// stream is cut, with the words before it dropped; one after the record
// marked done is past the answer.
TEST_F(OllamaTest, AnErrorRecordInTheStreamFailsTheAnswer) {
  ollama_up();
  // The text of this member is carried over word for word behind a fixed opening, as the expected
  // failure shows.
  const std::string error = R"({"error":"an error was encountered while running the model: unexpected EOF"})";
  const auto failed = fail("Ollama stopped before finishing its answer: an error was encountered while running the "
                           "model: unexpected EOF");
  for (const auto& cut : std::vector<PieceCuts>{{}, {.every = 1}, {.every = 9}}) {
    ollama.on_generate(O::stream({O::chunk("The team", false), error, O::chunk(" agreed.", true)}, cut));
    EXPECT_EQ(generate(), failed) << cut.every;
  }
  // An error as the only record must not pass for the empty answer that an empty stream gives.
  ollama.on_generate(O::stream({error}));
  EXPECT_EQ(generate(), failed);
  ollama.on_generate(O::stream({O::chunk("Done.", true), error}));
  EXPECT_EQ(generate(), "Done.");
}

// A server that takes the connection and never answers holds no call past
// its limit (scaled down here).
TEST_F(OllamaTest, AHungServerCountsAsNotRunningOnceTheLimitsRunOut) {
  using namespace std::chrono_literals;
  ::ql::test::use_ollama(llm(), OllamaServer{ollama.base_url(), 200ms, 300ms, 300s});
  FakeReply silent;
  silent.hang = true;
  // Both addresses have to stay silent: status takes a version or a model as proof of a running
  // server, so one that answered could turn the result to true.
  ollama.set_tags_reply(silent);
  ollama.server().on("GET", "/api/version", silent);
  EXPECT_EQ(call("detect_ollama_server"), ok("false"));
  EXPECT_EQ(call("get_ollama_status"), ok(R"({"running":false,"modelCount":0,"version":null})"));
}

}  // namespace
}  // namespace ql::llm::test
