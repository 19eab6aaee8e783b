// The OpenAI-compatible chat records as written and read, and streamed
// replies cut into chunks, fed by hand and over a loopback server.

#include "providers/chat_wire.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/net/fake_server.hpp"

namespace ql::providers {
namespace {

using ::ql::test::FakeReply;

// Pins the JSON text of outgoing chat requests, the reading of one-shot replies and single stream
// records, and the joining of streamed replies from arbitrary pieces. Request cases compare whole
// strings, so key order and number spelling count as much as the values. `request` supplies one
// fixed conversation and `data` one event line, while `contents` runs pieces through a
// ChatStreamReader and flattens the chunks into strings to compare. One stream test sends its
// bytes through a loopback server, the HTTP client and `read_chat_stream` instead.
ChatCompletionRequest request(std::optional<float> temperature) {
  return {"gpt-5.4-mini", {{"system", "Be brief."}, {"user", "Hi \"you\""}}, true, 256, temperature};
}

TEST(ChatRequest, TemperatureIsLeftOutByOpenAiOnlyAndWrittenAsItsOwnShortestDecimal) {
  // Stops before the closing brace, so that a case can add either `}` or a temperature member and
  // then the brace.
  const std::string head =
      R"({"model":"gpt-5.4-mini","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi \"you\""}],"stream":true,"max_completion_tokens":256)";
  EXPECT_EQ(write_chat_request(request(std::nullopt), ChatDialect::OpenAi), head + "}");
  EXPECT_EQ(write_chat_request(request(std::nullopt), ChatDialect::Groq), head + R"(,"temperature":null})");
  // 0.7f widened to double would print as 0.699999988079071, so the writer has to pick the
  // shortest decimal that reads back as the same float.
  EXPECT_EQ(write_chat_request(request(0.7f), ChatDialect::OpenAi), head + R"(,"temperature":0.7})");
  EXPECT_EQ(write_chat_request(request(1.0f), ChatDialect::Groq), head + R"(,"temperature":1.0})");
  // JSON has no NaN or infinity. A value that is set but not finite becomes null, for OpenAi too,
  // where only an absent one drops the key.
  EXPECT_EQ(write_chat_request(request(std::nanf("")), ChatDialect::Groq), head + R"(,"temperature":null})");
  EXPECT_EQ(write_chat_request(request(std::numeric_limits<float>::infinity()), ChatDialect::OpenAi),
            head + R"(,"temperature":null})");
}

TEST(ChatReply, OneShotRepliesNeedAStringContentInEveryChoice) {
  // The id, index and role have no counterpart in the expected value, so they are passed over.
  EXPECT_EQ(json::read<ChatCompletionResponse>(
                R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"Hi"}}]})"),
            ChatCompletionResponse{{{{"Hi"}}}});
  EXPECT_EQ(json::read<ChatCompletionResponse>(R"({"choices":[]})"), ChatCompletionResponse{});
  // Null content, a choice without a message and a reply without choices fail the read instead of
  // turning into an empty answer.
  for (const char* unreadable : {R"({"choices":[{"message":{"content":null}}]})", R"({"choices":[{"index":0}]})",
                                 R"({"object":"chat.completion"})"})
    EXPECT_FALSE(json::read<ChatCompletionResponse>(unreadable)) << unreadable;
}

TEST(StreamChunks, EachRecordReadsOrNotAsItsDialectSays) {
  const StreamChunk text_piece{{{Delta{"Hel"}, std::nullopt}}, std::nullopt};
  struct Case {
    std::string text;
    std::optional<StreamChunk> openai;  // none: unreadable
    std::optional<StreamChunk> groq;
  };
  // `"usage":null` reads like no usage at all in both dialects, whereas an empty usage object or a
  // null count makes the whole OpenAi record unreadable, its text included. Missing choices, a
  // missing delta, a repeated key and a negative count are refused in both.
  const Case cases[] = {
      {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"Hel"}}]})", text_piece, text_piece},
      {R"({"choices":[]})", StreamChunk{}, StreamChunk{}},
      {R"({"choices":[{"delta":{}}]})", StreamChunk{{{}}, std::nullopt}, StreamChunk{{{}}, std::nullopt}},
      {R"({"choices":[{"delta":{"content":null},"finish_reason":"stop"}],"usage":null})",
       StreamChunk{{{Delta{}, "stop"}}, std::nullopt}, StreamChunk{{{Delta{}, "stop"}}, std::nullopt}},
      {R"({"choices":[],"usage":{"prompt_tokens":3,"total_tokens":12}})", StreamChunk{{}, Usage{12}},
       StreamChunk{{}, Usage{12}}},
      // OpenAI's usage must count; Groq's need not.
      {R"({"choices":[{"delta":{"content":"Hel"}}],"usage":{}})", std::nullopt,
       StreamChunk{text_piece.choices, Usage{}}},
      {R"({"choices":[],"usage":{"total_tokens":null}})", std::nullopt, StreamChunk{{}, Usage{}}},
      {R"({"usage":{"total_tokens":1}})", std::nullopt, std::nullopt},
      {R"({"choices":[{"finish_reason":"stop"}]})", std::nullopt, std::nullopt},
      {R"({"choices":[{"delta":{"content":"a"},"delta":{"content":"b"}}]})", std::nullopt, std::nullopt},
      {R"({"choices":[],"usage":{"total_tokens":-1}})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (auto [dialect, want] : {std::pair{ChatDialect::OpenAi, c.openai}, std::pair{ChatDialect::Groq, c.groq}}) {
      auto read = read_stream_chunk(c.text, dialect);
      if (want) {
        // Ends the test here on a failed read, since the next line dereferences the result.
        ASSERT_TRUE(read) << c.text << " " << read.error().message;
        EXPECT_EQ(*read, *want) << c.text;
      } else
        EXPECT_FALSE(read) << c.text;
    }
  }
}

// The content of every chunk read from `pieces`, in order; "|n" for a
// chunk's token count.
std::vector<std::string> contents(const std::vector<std::string>& pieces, ChatDialect dialect = ChatDialect::OpenAi) {
  // One reader serves all pieces, because it has to carry an unfinished line from one feed to the
  // next.
  ChatStreamReader reader(dialect);
  std::vector<std::string> out;
  auto take = [&](StreamChunk chunk) {
    for (auto& choice : chunk.choices) out.push_back(choice.delta.content.value_or("<none>"));
    // Usage without a count adds no entry, which is why the Groq case below yields just "x".
    if (chunk.usage && chunk.usage->total_tokens) out.push_back("|" + std::to_string(*chunk.usage->total_tokens));
  };
  for (const auto& piece : pieces) EXPECT_TRUE(reader.feed(piece, take));
  // Hands over a last line that has no line break, such as the final entry of `body` below.
  reader.finish(take);
  return out;
}

std::string data(std::string_view content) {
  // The content is pasted in without escaping, so it must not hold a quote or a backslash. Callers
  // add the line break themselves.
  return R"(data: {"choices":[{"delta":{"content":")" + std::string(content) + R"("}}]})";
}

TEST(StreamReader, DataLinesAreJoinedAcrossPiecesAndEverythingElseIsPassedOver) {
  const std::string line = data("caf\xc3\xa9") + "\n\n";
  const auto split_at = line.find('\xa9');  // between the two bytes of U+00E9
  EXPECT_EQ(contents({line.substr(0, split_at), line.substr(split_at)}), std::vector<std::string>{"caf\xc3\xa9"});
  // Split inside the JSON, and byte by byte.
  std::vector<std::string> bytes;
  // Builds a one-character string from each byte.
  for (char c : line) bytes.emplace_back(1, c);
  EXPECT_EQ(contents(bytes), std::vector<std::string>{"caf\xc3\xa9"});

  // Unreadable lines must not make `feed` fail, nor does `[DONE]` end the reading: text and a
  // count after it still arrive. A `data:` with no space after the colon is passed over, so "no
  // space" is missing from the expected list.
  const std::vector<std::string> body = {
      ": keep-alive comment\n",
      "event: message\r\nid: 7\r\n" + data("A") + "\r\n\r\n",
      R"(data:{"choices":[{"delta":{"content":"no space"}}]})"
      "\n",
      "data: not json\n",
      R"(data: {"choices":[],"usage":{}})"
      "\n",  // OpenAI usage without a count
      "data: [DONE]\n\n",
      data("after done") + "\n",
      R"(data: {"choices":[],"usage":{"total_tokens":42}})"
      "\n",
      data("last, unterminated"),
  };
  EXPECT_EQ(contents(body), (std::vector<std::string>{"A", "after done", "|42", "last, unterminated"}));
  // Groq reads the usage without a count.
  EXPECT_EQ(contents({R"(data: {"choices":[{"delta":{"content":"x"}}],"usage":{}})"
                      "\n"},
                     ChatDialect::Groq),
            std::vector<std::string>{"x"});
  // Bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(contents({data("a\xff") + "\n"}), std::vector<std::string>{"a\xef\xbf\xbd"});
}

TEST(StreamReader, AStreamedReplyIsReadOverTheWireInItsPieces) {
  test::FakeServer fake;
  // "Grüße": the line breaks inside its JSON and again inside the "ß".
  const std::string line = data(
                               "Gr\xc3\xbc\xc3\x9f"
                               "e") +
                           "\n\n";
  const auto in_eszett = line.find('\x9f');
  FakeReply reply;
  reply.headers.add("Content-Type", "text/event-stream");
  // The first chunk ends after 20 bytes, at `[{"`, the second between C3 and 9F, and the third
  // brings the rest, a second record and the end mark.
  reply.chunks = {line.substr(0, 20), line.substr(20, in_eszett - 20),
                  line.substr(in_eszett) + data(" dich") + "\n\ndata: [DONE]\n\n"};
  // The pause makes it likely that the client receives the chunks one by one instead of merged.
  reply.chunk_interval = std::chrono::milliseconds(20);
  fake.on("POST", "/v1/chat/completions", reply);

  auto runtime = Runtime::manual();
  net::HttpClient client;
  std::vector<std::string> got;
  auto read = runtime->block_on([&]() -> Task<net::NetResult<void>> {
    auto sent = co_await client.send({.method = "POST",
                                      .url = fake.url("/v1/chat/completions"),
                                      .body = write_chat_request(request(std::nullopt), ChatDialect::OpenAi)});
    if (!sent) co_return std::unexpected(sent.error());
    co_return co_await read_chat_stream(*sent, ChatDialect::OpenAi, [&](StreamChunk chunk) {
      // `at(0)` would throw on a chunk without choices. The end mark brings no chunk, so the two
      // records give two entries.
      got.push_back(chunk.choices.at(0).delta.content.value_or(""));
    });
  });
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(got, (std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f"
                                           "e",
                                           " dich"}));
}

TEST(ChunkEvent, TheTokenCountIsAlwaysWritten) {
  // An absent count stays visible as null, unlike an absent temperature in an OpenAi request.
  EXPECT_EQ(json::write(OpenAiChunkEvent{"Hi", false, std::nullopt}),
            R"({"content":"Hi","is_final":false,"tokens":null})");
  EXPECT_EQ(json::write(OpenAiChunkEvent{"", true, 57u}), R"({"content":"","is_final":true,"tokens":57})");
}

}  // namespace
}  // namespace ql::providers
