/*
 * Serves the capture endpoints from two pieces of scripted state: a status for each endpoint name
 * and one list of stream revisions. The constructor registers the REST routes and the control
 * routes; tests change the state by direct calls or through the control routes, and later requests
 * read it. Both pieces sit behind one mutex, which each method takes for itself. Heartbeats and
 * releases bypass this state and go to the cloud's lease logic. The handlers capture this object,
 * so it must outlive the routes.
 */
#include "support/net/fake_cloud_capture_streams.hpp"

#include <fmt/format.h>

#include "core/nlohmann.hpp"
#include "support/net/fake_cloud.hpp"

namespace ql::test {

namespace {

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// The number an id stands for, to compare ids as the cloud counts them;
// none for an id that is not a number.
std::optional<std::uint64_t> id_number(const std::string& id) {
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(id);
}

}  // namespace

FakeCaptureStreams::FakeCaptureStreams(FakeCloud& cloud) {
  // Shared by the endpoints whose reply depends on nothing but the scripted status. Each route
  // copies this lambda, which looks the status up per request, so a change applies from the next
  // request on.
  auto answer = [this](const std::string& endpoint) {
    const auto status = status_of(endpoint);
    return FakeReply::json(status, status < 300 ? "{}" : R"({"message":"refused by the fake"})");
  };
  cloud.on_rest(
      "POST", "recorder/captures/*",
      [answer, &cloud](const net::ServerRequest& request) {
        // Unlike the other actions here, these two check the sign-in token, before the lease logic
        // sees the request.
        if (ends_with(request.path, "/heartbeat") || ends_with(request.path, "/release")) {
          if (!cloud.token_accepted(request)) return FakeReply::json(401, R"({"message":"Unauthorized"})");
          return cloud.captures().claim_action(request);
        }
        if (ends_with(request.path, "/live-transcript")) return answer("live-transcript");
        if (ends_with(request.path, "/recording-events")) return answer("recording-events");
        return FakeReply::json(404, R"({"message":"no such capture endpoint"})");
      },
      false);
  cloud.on_rest(
      "PATCH", "recorder/captures/*",
      [this, answer](const net::ServerRequest& request) {
        if (!ends_with(request.path, "/recording-control"))
          return FakeReply::json(404, R"({"message":"no such capture endpoint"})");
        const auto status = status_of("recording-control");
        // Only a status of 300 or more replaces the normal reply, which goes out as 200.
        if (status >= 300) return answer("recording-control");
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        // The reply names the transition rather than the requested state: "paused" gives
        // "pausing", and another string, or no state at all, gives "resuming".
        const std::string state = body.is_object() && body.contains("state") ? body["state"].get<std::string>() : "";
        return FakeReply::json(
            200, nlohmann::json{{"state", state == "paused" ? "pausing" : "resuming"}, {"botStatus", "in_call"}}.dump());
      },
      false);
  cloud.on_rest(
      "PUT", "recorder/captures/*",
      [answer](const net::ServerRequest& request) {
        if (ends_with(request.path, "/live-transcript-activation")) return answer("live-transcript-activation");
        return FakeReply::json(404, R"({"message":"no such capture endpoint"})");
      },
      false);
  cloud.on_rest(
      "GET", "recorder/captures/*",
      [this](const net::ServerRequest& request) {
        if (!ends_with(request.path, "/live-transcript"))
          return FakeReply::json(404, R"({"message":"no such capture endpoint"})");
        // The refusal comes before any chunks are built, so a reader gets a plain JSON error
        // instead of an event stream.
        if (const auto status = status_of("stream"); status >= 300) return FakeReply::json(status, "{}");
        auto last = request.headers.get("Last-Event-ID");
        FakeReply reply{.status = 200};
        reply.headers.add("Content-Type", "text/event-stream");
        reply.chunks = stream_chunks(last ? std::optional<std::string>(std::string(*last)) : std::nullopt);
        // A stream with nothing new still answers: one comment line.
        if (reply.chunks.empty()) reply.chunks.push_back(": nothing new\n\n");
        return reply;
      },
      false);
  cloud.server().on("POST", "/__fake/capture-streams/revisions", [this](const net::ServerRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body["events"].is_array()) return FakeReply::json(400, R"({"message":"events"})");
    std::vector<FakeStreamRevision> revisions;
    // Event data may come as a string, which is kept as it is, or as another JSON value, which is
    // stored as its compact text.
    for (const auto& event : body["events"])
      revisions.push_back({event.value("id", ""), event["data"].is_string() ? event["data"].get<std::string>()
                                                                             : event["data"].dump()});
    // Replaces the whole earlier list, so a script that continues a stream must include or
    // deliberately drop the older revisions.
    script_revisions(std::move(revisions));
    return FakeReply::json(200, "{}");
  });
  cloud.server().on("POST", "/__fake/capture-streams/status", [this](const net::ServerRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body["endpoint"].is_string() || !body["status"].is_number_unsigned())
      return FakeReply::json(400, R"({"message":"endpoint and status"})");
    set_status(body["endpoint"].get<std::string>(), body["status"].get<std::uint16_t>());
    return FakeReply::json(200, "{}");
  });
}

// The status holds for every later request to that endpoint until it is set again; it is not used
// up by one reply.
void FakeCaptureStreams::set_status(const std::string& endpoint, std::uint16_t status) {
  std::lock_guard lock(mutex_);
  statuses_[endpoint] = status;
}

void FakeCaptureStreams::script_revisions(std::vector<FakeStreamRevision> revisions) {
  std::lock_guard lock(mutex_);
  revisions_ = std::move(revisions);
}

std::string FakeCaptureStreams::path(std::string_view tail) {
  return fmt::format("/v3/rest/recorder/captures/{}", tail);
}

// An endpoint that was never set counts as 200, so the map holds just what a test has changed.
std::uint16_t FakeCaptureStreams::status_of(const std::string& endpoint) const {
  std::lock_guard lock(mutex_);
  auto found = statuses_.find(endpoint);
  return found == statuses_.end() ? 200 : found->second;
}

std::vector<std::string> FakeCaptureStreams::stream_chunks(const std::optional<std::string>& last_event_id) const {
  std::lock_guard lock(mutex_);
  // A missing or non-numeric last id leaves this empty, and then the whole script is sent.
  const auto after = last_event_id ? id_number(*last_event_id) : std::nullopt;
  std::vector<std::string> chunks;
  for (const auto& revision : revisions_) {
    const auto number = id_number(revision.id);
    // Ids compare as numbers, so "10" comes after "9". With revisions 1, 2 and 3 and a last id of
    // 2, only 3 is sent. A revision without a numeric id is never skipped and comes again on each
    // reconnect.
    if (after && number && *number <= *after) continue;
    std::string event = revision.id.empty() ? "" : fmt::format("id: {}\n", revision.id);
    event += fmt::format("data: {}\n\n", revision.data);
    // The cut falls at half the bytes, wherever that is. Id 3 with data {} makes 16 bytes, split
    // into "id: 3", a line break and "da", then "ta: {}" and the blank line.
    const auto half = event.size() / 2;
    chunks.push_back(event.substr(0, half));
    chunks.push_back(event.substr(half));
  }
  return chunks;
}

}  // namespace ql::test
