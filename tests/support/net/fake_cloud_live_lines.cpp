/*
 * Registers three POST control routes on the fake server that steer a live transcription fake from
 * another process. Each handler parses its body, answers 400 when a required field is missing or
 * mistyped, and otherwise acts on the shared `live` object before it answers 200. Handlers hold
 * `live` by reference, so it must outlive them.
 */
#include "support/net/fake_cloud_live_lines.hpp"

#include <string>
#include <vector>

#include "core/nlohmann.hpp"

namespace ql::test {

void serve_live_lines(FakeServer& server, FakeLiveTranscription& live) {
  server.on("POST", "/__fake/live/lines", [&live](const net::ServerRequest& request) {
    // With exceptions turned off, malformed JSON gives a discarded value, which is no object and
    // so gets the same 400.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("lines") || !body["lines"].is_array())
      return FakeReply::json(400, R"({"error":"\"lines\" (a list of {\"text\", \"is_final\"}) is required"})");
    // Every message is built before anything is sent, so one bad line refuses the whole request
    // and no connection gets half a list.
    std::vector<std::string> messages;
    for (const auto& line : body["lines"]) {
      if (!line.is_object() || !line.contains("text") || !line["text"].is_string())
        return FakeReply::json(400, R"({"error":"each line needs a \"text\""})");
      messages.push_back(FakeLiveTranscription::transcript(line["text"].get<std::string>(), line.value("is_final", true)));
    }
    std::vector<std::size_t> targets;
    if (body.contains("index") && body["index"].is_number_unsigned()) {
      targets.push_back(body["index"].get<std::size_t>());
    } else {
      // Indexes come from the count at this moment; a connection opened later gets none of these
      // lines.
      for (std::size_t i = 0; i < live.connection_count(); ++i) targets.push_back(i);
    }
    // The handler runs on the fake's own threads: the frames go out after
    // the answer, in order.
    std::size_t reached = 0;
    // Only connections for which start_sending returns true are counted, so the answer can be
    // lower than the number of targets.
    for (const auto index : targets)
      if (live.start_sending(index, messages)) ++reached;
    return FakeReply::json(200, nlohmann::json{{"connections", reached}}.dump());
  });
  // {"delay_ms": N}: the answer to every later close comes N ms late.
  server.on("POST", "/__fake/live/close-delay", [&live](const net::ServerRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    // Zero passes; -5 and 1.5 are not unsigned integers and get the 400.
    if (!body.is_object() || !body.contains("delay_ms") || !body["delay_ms"].is_number_unsigned())
      return FakeReply::json(400, R"({"error":"\"delay_ms\" (a whole number of milliseconds) is required"})");
    live.set_close_delay(std::chrono::milliseconds(body["delay_ms"].get<std::uint64_t>()));
    return FakeReply::json(200, R"({"ok":true})");
  });
  // {"is_final": B}: whether the lines made of later audio are finals.
  server.on("POST", "/__fake/live/as-audio-final", [&live](const net::ServerRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("is_final") || !body["is_final"].is_boolean())
      return FakeReply::json(400, R"({"error":"\"is_final\" (true or false) is required"})");
    live.set_as_audio_final(body["is_final"].get<bool>());
    return FakeReply::json(200, R"({"ok":true})");
  });
}

}  // namespace ql::test
