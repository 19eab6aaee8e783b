/*
 * Answers the recording backend's routes from three pieces of state: the upload bodies received,
 * the audio-only flag and the ready flag. The constructor registers every handler. Tests then
 * change the flags either through the setters or through the control requests, which call the same
 * setters, and the next reply shows the change. One mutex guards all three, because handlers and
 * test threads may touch them at once. The handlers hold a raw pointer to this object, so it must
 * stay alive and in place while the cloud can still serve requests.
 */
#include "support/net/fake_cloud_sdk_recordings.hpp"

#include <fmt/format.h>

#include "support/net/fake_cloud.hpp"

namespace ql::test {
namespace {

using nlohmann::json;

// The replace handler turns invalid UTF-8 into the replacement character, where a plain dump()
// would throw inside a request handler.
FakeReply json_reply(std::uint16_t status, const json& body) {
  return FakeReply::json(status, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

FakeCloudSdkRecordings::FakeCloudSdkRecordings(FakeCloud& cloud) : cloud_(cloud) {
  const std::string origin = cloud.base_url();
  cloud.on_rest("GET", "recorder/dazize/status", [origin](const net::ServerRequest&) {
    return json_reply(200, {{"available", true}, {"configured", true}, {"apiUrl", origin + "/sdk"}});
  });
  cloud.on_rest("POST", "recorder/dazize/sdk-upload", [this, origin](const net::ServerRequest& request) {
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return json_reply(400, {{"message", "the body must be a JSON object"}});
    std::lock_guard lock(mutex_);
    // The body is kept as received, so uploads() shows the mode the client asked for even when the
    // reply says "audio_only". Pushing and counting under one lock gives each upload its own
    // number: the first gets "sdk-upload-1".
    uploads_.push_back(body);
    const std::string mode = audio_only_ ? "audio_only" : body.value("mode", std::string("video"));
    return json_reply(200, {{"sdkUploadId", fmt::format("sdk-upload-{}", uploads_.size())},
                            {"uploadToken", fmt::format("upload-token-{}", uploads_.size())},
                            {"apiUrl", origin + "/sdk"},
                            {"recordingMode", mode}});
  });
  // The URL comes from the same media object as the recordings route, so it is null until the
  // recording is marked ready.
  cloud.on_rest("POST", "recorder/dazize/refresh-asset", [this, origin](const net::ServerRequest&) {
    return json_reply(200, {{"assetUrl", canonical_media(origin)["asset"]["url"]}});
  });
  cloud.on_rest("POST", "recorder/dazize/playback",
                [](const net::ServerRequest&) { return json_reply(200, {{"status", "processing"}}); });

  // One handler serves both queries, since either form of the id is accepted from "recordingId".
  // An unknown id gives an empty row list, not an error.
  const auto snapshot = [this](const FakeGraphQlCall& call) {
    const auto wanted = call.variables.value("recordingId", std::string());
    json rows = json::array();
    if (wanted == kCanonicalId || wanted == kCanonicalPublicId) rows.push_back(canonical_interview());
    return FakeGraphQlAnswer::with_data({{"interview", rows}});
  };
  cloud.hasura().on("QuilloryRecorder_CanonicalById", snapshot);
  cloud.hasura().on("QuilloryRecorder_CanonicalByPublicId", snapshot);
  cloud.on_rest("GET", std::string("recordings/") + kCanonicalPublicId,
                [this, origin](const net::ServerRequest&) { return json_reply(200, canonical_media(origin)); });

  cloud.server().on("POST", "/__fake/sdk/audio-only", [this](const net::ServerRequest& request) {
    auto body = json::parse(request.body, nullptr, false);
    // The type is checked first because get<bool>() throws on anything but a boolean.
    if (!body.is_object() || !body.contains("audioOnly") || !body["audioOnly"].is_boolean())
      return json_reply(400, {{"error", "\"audioOnly\" (a boolean) is required"}});
    set_audio_only(body["audioOnly"].get<bool>());
    return json_reply(200, {{"ok", true}});
  });
  cloud.server().on("POST", "/__fake/sdk/canonical-ready", [this](const net::ServerRequest&) {
    mark_canonical_ready();
    return json_reply(200, {{"ok", true}});
  });
  cloud.server().on("GET", "/__fake/sdk/uploads",
                    [this](const net::ServerRequest&) { return json_reply(200, json(uploads())); });
}

void FakeCloudSdkRecordings::set_audio_only(bool audio_only) {
  std::lock_guard lock(mutex_);
  audio_only_ = audio_only;
}

void FakeCloudSdkRecordings::mark_canonical_ready() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

std::vector<nlohmann::json> FakeCloudSdkRecordings::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

// Takes the mutex itself, as canonical_media does. The mutex is not recursive, so neither may be
// called with it already held.
json FakeCloudSdkRecordings::canonical_interview() const {
  std::lock_guard lock(mutex_);
  // One flag drives both states, so the asset and the transcript complete together.
  const std::string state = ready_ ? "completed" : "processing";
  return {{"id", 9001},
          {"public_id", kCanonicalPublicId},
          {"name", "Weekly sync"},
          {"meeting_url", "https://meet.example/weekly"},
          {"asset_state", state},
          {"transcript_status", state},
          {"sentences",
           {{{"text", kCanonicalTranscriptLine}, {"start_sec", 1.0}, {"end_sec", 3.5}, {"speaker", 0}},
            {{"text", "Thanks, everyone."}, {"start_sec", 4.0}, {"end_sec", 5.0}, {"speaker", 1}}}},
          {"attendees",
           {{{"speaker", 0},
             {"person", {{"first_name", "Ada"}, {"last_name", "Lovelace"}, {"email", "ada@example.com"}}}}}},
          {"calendar_event", nullptr}};
}

json FakeCloudSdkRecordings::canonical_media(const std::string& origin) const {
  std::lock_guard lock(mutex_);
  return {{"id", kCanonicalPublicId},
          {"asset",
           {{"status", ready_ ? "completed" : "processing"},
            // Processing media has nothing to play yet.
            {"url", ready_ ? json(origin + kCanonicalMediaPath) : json()},
            {"posterUrl", nullptr},
            {"isAudio", audio_only_}}}};
}

}  // namespace ql::test
