// Follows one remote live transcript over server-sent events until it is stopped or fails. run()
// settles channel, account and mode; follow() then loops over account check, activation,
// connecting, reading and a backoff sleep. A detached pump passes the body in pieces to
// read_stream(), and handle_event() filters each event by channel and revision before it is saved
// and emitted. Stops are polled, so the waits for the response, for body pieces and for the
// backoff are cut into slices. A connection that drops is retried, but a failed activation, a
// failed opening or a changed account ends the follower.
#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::canonical_follower"
#include "capture_coordination/canonical_follower.hpp"

#include <fmt/format.h>

#include <stop_token>

#include "app/process_signals.hpp"
#include "capture_coordination/canonical_transcript_writer.hpp"
#include "capture_coordination/capture_client_requests.hpp"
#include "capture_coordination/capture_request.hpp"
#include "capture_coordination/transcript_event_stream.hpp"
#include "cloud/endpoints.hpp"
#include "core/channel.hpp"
#include "core/logger.hpp"
#include "core/random_uuid.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "net/form_query.hpp"

namespace ql::capture_coordination {

namespace {

using namespace std::chrono_literals;
// Bounds how late a stop is noticed while connecting or sleeping between connections.
constexpr auto kStopCheck = 100ms;
// Longest wait for one body piece before read_stream() looks at the stop state again.
constexpr auto kChunkWait = 1s;
constexpr auto kActivationTimeout = 10s;
// The stream is long-lived and may stay quiet between utterances: only the
// stop checks wake the reader, never an idle limit of the client.
constexpr auto kStreamIdleLimit = std::chrono::hours(24);
constexpr const char* kIdsRequired = "Canonical and local recording IDs are required.";
constexpr const char* kContextChanged = "Transcript account context changed";

cloud::CloudError api(std::string text) { return cloud::CloudError::api(std::move(text)); }

// A piece of the stream's body, or its end (with the read error, if any).
struct StreamPiece {
  std::string data;
  bool end = false;
  // Set only together with `end`, when the read failed for a reason other than a stop.
  std::optional<std::string> error;
};

// Reads the body into `tx` until it ends or `stop` is requested (within
// about 100 ms, so a quiet stream never holds the follower).
Task<void> pump_stream_body(std::shared_ptr<net::HttpResponse> response, Sender<StreamPiece> tx,
                            std::stop_token stop) {
  // The callback may hold `tx` by reference because `tx` lives in this coroutine's frame for the
  // whole read.
  auto read = co_await response->read_body(
      [&tx](std::string_view data) { (void)tx.try_send(StreamPiece{.data = std::string(data)}); }, stop);
  StreamPiece last{.end = true};
  // A requested stop counts as an ordinary end. The last piece is sent in either case, so the
  // reader learns of the end without waiting for a timeout.
  if (!read && read.error().kind != net::NetErrorKind::Stopped) last.error = read.error().message;
  (void)tx.try_send(std::move(last));
}

// Made for a single run(). The account, viewer id, resume point and revision table belong to the
// follower, not to a connection, and so carry over each reconnect. A null `stop_` selects bot
// stream mode.
class Follower {
 public:
  Follower(CaptureStreamServices services, std::shared_ptr<std::atomic<bool>> stop)
      : services_(std::move(services)), stop_(std::move(stop)) {}

  Task<cloud::CloudResult<void>> run(BotTranscriptStreamRequest request) {
    auto channel = read_transcript_stream_channel(request);
    if (!channel) co_return std::unexpected(channel.error());
    channel_ = std::move(*channel);
    local_id_ = std::string(text::trim_white_space(request.local_recording_id));
    if (local_id_.empty()) co_return cloud::cloud_fail(api(kIdsRequired));
    // Taken after the ids are checked, so a request refused above leaves a running follower alone.
    // fetch_add returns the old value: from 7 the counter moves to 8 and this follower keeps 8,
    // while one that holds 7 sees the difference at its next check and ends.
    if (!stop_) generation_ = app::bot_transcript_stream_generation().fetch_add(1) + 1;
    auto context = co_await capture_auth_context(services_.cloud);
    if (!context) co_return std::unexpected(context.error());
    workspace_id_ = context->workspace_id;
    environment_ = context->environment;
    // Chosen once per run, so activation and stream name the same viewer on every reconnect. A
    // subscription uses its own id, the bot stream a fresh UUID.
    viewer_id_ = stop_ ? request.local_recording_id : new_uuid_v4();
    // Later steps test `writer_` rather than the mode, so a subscription skips all saving by
    // having none.
    if (!stop_) writer_.emplace(co_await open_canonical_transcript_writer(services_, local_id_));

    auto result = co_await follow();
    // A last save after an ordinary stop; a run that ends in an error skips it.
    if (writer_ && result) co_await persist_canonical_transcript(*writer_, services_, local_id_, true);
    co_return result;
  }

 private:
  // A subscription watches its own flag. The bot stream ends on any change of the shared counter,
  // so moving it is enough to stop the current follower without a handle to it.
  bool stopped() const {
    return stop_ ? stop_->load() : app::bot_transcript_stream_generation().load() != generation_;
  }
  Clock& clock() { return services_.cloud.clock(); }

  // The context of the next request; it must stay the follower's account.
  Task<cloud::CloudResult<cloud::CloudAuthContext>> same_context() {
    auto context = co_await capture_auth_context(services_.cloud);
    if (!context) co_return context;
    // Compared with what run() recorded, so a switch of workspace or environment between
    // connections ends the follower instead of continuing one account's transcript under another.
    if (context->workspace_id != workspace_id_ || context->environment != environment_)
      co_return cloud::cloud_fail(api(kContextChanged));
    co_return context;
  }

  // Returns an empty success when stopped and an error when the context, the activation or the
  // opening fails. The end of an opened stream is neither: it leads to another round.
  Task<cloud::CloudResult<void>> follow() {
    auto backoff = std::chrono::milliseconds(kStreamBackoffStart);
    for (;;) {
      if (stopped()) co_return cloud::CloudResult<void>{};
      auto context = co_await same_context();
      if (!context) co_return std::unexpected(context.error());
      const auto base = cloud::api_base_url(context->environment);
      if (channel_.kind == TranscriptStreamChannel::Kind::Recording) {
        // Repeated before each connection, reconnects included; a claim channel needs no
        // activation.
        if (auto activated = co_await activate(base); !activated) co_return activated;
      }
      auto opened = co_await open_stream(*context, base);
      // Two layers: an error here, then an empty optional for a stop, and otherwise the response.
      if (!opened) co_return std::unexpected(opened.error());
      if (!*opened) co_return cloud::CloudResult<void>{};  // stopped while connecting
      const bool accepted = co_await read_stream(std::move(**opened));
      // Runs however the connection ended, before the stop check, so lines taken just before a
      // stop or a drop are handed to the saver too.
      if (writer_) co_await persist_canonical_transcript(*writer_, services_, local_id_, true);
      if (stopped()) co_return cloud::CloudResult<void>{};
      if (!co_await sleep_watching(backoff)) co_return cloud::CloudResult<void>{};
      // Worked out after the sleep, so whether this connection took an event shapes the next wait,
      // not the one just finished. The first drop therefore waits the starting backoff.
      backoff = next_stream_backoff(backoff, accepted);
    }
  }

  Task<cloud::CloudResult<void>> activate(const std::string& base) {
    auto context = co_await capture_auth_context(services_.cloud);
    if (!context) co_return std::unexpected(context.error());
    // The context is read anew here, and its base URL must equal the caller's, so activation and
    // stream go to the same server even if the settings changed in between.
    if (context->workspace_id != workspace_id_ || cloud::api_base_url(context->environment) != base)
      co_return cloud::cloud_fail(api(kContextChanged));
    auto sent = co_await send_capture_request(
        services_.cloud, *context,
        CaptureRequest{.label = "live transcript activation",
                       .method = "PUT",
                       .path = net::with_form_query(
                           fmt::format("/{}/live-transcript-activation", capture_path_segment(channel_.id)),
                           {{"viewerId", viewer_id_}}),
                       .total_timeout = kActivationTimeout});
    if (!sent) co_return std::unexpected(sent.error());
    co_return cloud::CloudResult<void>{};
  }

  // The ids are escaped as path segments, so a slash inside one cannot change the route. Only the
  // recording stream carries the viewer id, which must be the one sent by activate().
  std::string stream_url(const std::string& base) const {
    if (channel_.kind == TranscriptStreamChannel::Kind::Claim)
      return fmt::format("{}{}/claims/{}/live-transcript", base, kCapturesPath, capture_path_segment(channel_.id));
    return fmt::format("{}{}/{}/live-transcript?viewerId={}", base, kCapturesPath, capture_path_segment(channel_.id),
                       net::percent_encode_segment(viewer_id_));
  }

  // The stream's response; none when the follower was stopped first.
  Task<cloud::CloudResult<std::optional<net::HttpResponse>>> open_stream(const cloud::CloudAuthContext& context,
                                                                          const std::string& base) {
    net::HttpRequest request{.method = "GET", .url = stream_url(base), .headers = capture_headers(context)};
    request.headers.add("Accept", "text/event-stream");
    // Absent on the first connection; after a drop it names the last event id seen, so the server
    // can continue from there.
    if (resume_id_) request.headers.add("Last-Event-ID", *resume_id_);
    request.idle_read_timeout = kStreamIdleLimit;
    auto client = services_.cloud.cloud_client(context.environment);
    auto sending = spawn(services_.cloud.runtime.executor(),
                         [client, request = std::move(request)]() mutable { return client.send(std::move(request)); });
    for (;;) {
      // A timeout only ends this slice of waiting: the request goes on, and the next round joins
      // the same task.
      auto outcome = co_await sending.join_until(clock(), clock().now() + kStopCheck);
      if (outcome.status == JoinStatus::TimedOut) {
        if (stopped()) {
          // Without the cancel the request would go on after its follower had ended.
          sending.cancel();
          co_return std::optional<net::HttpResponse>();
        }
        continue;
      }
      // The task finished but left no result, which is reported as a network error.
      if (!outcome.value) co_return cloud::cloud_fail(cloud::CloudError::network("the stream request was cancelled"));
      auto& response = *outcome.value;
      if (!response) co_return cloud::cloud_fail(cloud::CloudError::network(response.error().message));
      const auto status = response->status();
      if (status >= 200 && status < 300) co_return std::optional<net::HttpResponse>(std::move(*response));
      // For a refused request the body supplies the error's detail; if it cannot be read either,
      // the status alone has to do.
      auto body = co_await response->text();
      co_return cloud::cloud_fail(cloud::cloud_error_from_status(status, body ? *body : std::string()));
    }
  }

  // Reads one connection to its end; whether it took an event.
  Task<bool> read_stream(net::HttpResponse response) {
    auto [tx, rx] = make_channel<StreamPiece>(0);
    // Separate from the follower's own stop state: it ends only this connection's pump.
    std::stop_source stop_reading;
    // The pump is detached and can still be running when this function returns, so it takes shared
    // ownership of the response and its own sender and token. They are passed by value into the
    // coroutine's frame.
    spawn_detached(
        services_.cloud.runtime.executor(),
        [body = std::make_shared<net::HttpResponse>(std::move(response)), tx = std::move(tx),
         token = stop_reading.get_token()]() { return pump_stream_body(body, tx, token); },
        "canonical transcript stream body");
    // New for each connection, so an event cut off by a drop is not joined to the first bytes of
    // the next stream.
    ServerSentEventReader reader;
    bool accepted = false;
    while (!stopped()) {
      auto piece = co_await rx.recv_until(&clock(), clock().now() + kChunkWait);
      if (!piece) {
        // A quiet second just leads back to the stop check; any other receive error means no more
        // pieces will come.
        if (piece.error() == RecvError::TimedOut) continue;
        break;
      }
      if (piece->end) {
        // An interruption is only logged. The caller gets the same result as for an orderly end
        // and reconnects either way.
        if (piece->error) QL_WARN(kCaptureLogTag, "bot transcript stream interrupted: {}", *piece->error);
        break;
      }
      for (auto& dispatch : reader.feed(piece->data)) {
        if (dispatch.data && co_await handle_event(*dispatch.data)) accepted = true;
        // Remembered after the event is handled, and also when handle_event() refused it, so a
        // reconnect does not ask for a skipped event again. A dispatch with an id but no data
        // moves the resume point as well.
        if (dispatch.id) resume_id_ = std::move(dispatch.id);
      }
    }
    // Needed when the loop ended on a stop while the pump was still reading.
    stop_reading.request_stop();
    co_return accepted;
  }

  // True only for an event that was taken. Malformed, foreign, blank and outdated events give
  // false and so do not count as progress for the backoff.
  Task<bool> handle_event(const std::string& data) {
    // The UTF-8 repair works on a whole event, not on body pieces, so a character split between
    // two pieces is not damaged.
    auto event = json::read<cloud::BotTranscriptStreamEvent>(text::utf8_lossy(data));
    if (!event) {
      QL_WARN(kCaptureLogTag, "invalid bot transcript event: {}", event.error().message);
      co_return false;
    }
    if (!transcript_event_on_channel(*event, channel_) || text::is_blank(event->text)) co_return false;
    // Must follow the channel and blank tests, because accepting records the revision. If a blank
    // revision 3 were recorded, a later revision 3 with text could be refused as already seen.
    if (!revisions_.accept(event->utterance_key, event->revision, event->is_final)) co_return false;
    if (writer_) {
      // Called for each taken event, final or not. The save is awaited before the front end hears
      // of the event.
      writer_->add_final_line(*event);
      co_await persist_canonical_transcript(*writer_, services_, local_id_, false);
    }
    (void)services_.cloud.events.emit(stop_ ? "cloud-live-transcript" : "transcript",
                                      canonical_transcript_event_payload(*event, channel_, local_id_));
    // The event counts as taken even if the emit failed, as that result is dropped.
    co_return true;
  }

  // False when stopped during the sleep.
  Task<bool> sleep_watching(std::chrono::milliseconds delay) {
    // A 500 ms delay is slept in slices of about 100 ms, and min() keeps the last slice from
    // running past the end.
    const auto until = clock().now() + delay;
    while (clock().now() < until) {
      if (stopped()) co_return false;
      co_await sleep_until(clock(), std::min(until, clock().now() + kStopCheck));
    }
    // Catches a stop that came during the last slice.
    co_return !stopped();
  }

  CaptureStreamServices services_;
  std::shared_ptr<std::atomic<bool>> stop_;
  // Meaningful only in bot stream mode, where run() sets it.
  std::uint64_t generation_ = 0;
  TranscriptStreamChannel channel_;
  std::string local_id_;
  std::string workspace_id_;
  cloud::QuilloryEnvironment environment_ = cloud::QuilloryEnvironment::Production;
  std::string viewer_id_;
  std::optional<std::string> resume_id_;
  // Kept across reconnects, so revisions the server sends again are not emitted twice.
  TranscriptRevisionTable revisions_;
  // Bot stream mode only.
  std::optional<CanonicalTranscriptWriter> writer_;
};

}  // namespace

cloud::CloudResult<TranscriptStreamChannel> read_transcript_stream_channel(const BotTranscriptStreamRequest& request) {
  // A missing channel means a recording; subscribe_cloud_transcript() relies on this, as it sets
  // none.
  if (!request.channel || *request.channel == "recording") {
    auto id = text::trim_white_space(request.recording_public_id);
    if (id.empty()) return cloud::cloud_fail(api(kIdsRequired));
    return TranscriptStreamChannel{TranscriptStreamChannel::Kind::Recording, std::string(id)};
  }
  if (*request.channel == "claim") {
    // A missing claim id and a blank one end in the same error.
    const std::string id(request.claim_id ? text::trim_white_space(*request.claim_id) : std::string_view());
    if (id.empty()) return cloud::cloud_fail(api("A claim ID is required for the claim transcript channel."));
    return TranscriptStreamChannel{TranscriptStreamChannel::Kind::Claim, std::string(id)};
  }
  return cloud::cloud_fail(api(fmt::format("Unsupported transcript stream channel: {}", *request.channel)));
}

bool transcript_event_on_channel(const cloud::BotTranscriptStreamEvent& event, const TranscriptStreamChannel& channel) {
  if (channel.kind == TranscriptStreamChannel::Kind::Claim) return !event.claim_id || *event.claim_id == channel.id;
  return event.recording_id && *event.recording_id == channel.id;
}

EventBus::Payload canonical_transcript_event_payload(const cloud::BotTranscriptStreamEvent& event,
                                                     const TranscriptStreamChannel& channel,
                                                     const std::string& local_recording_id) {
  // Optional members are left out when unknown, not sent as null.
  EventBus::Payload payload{{"text", event.text}};
  if (event.speaker_name) payload["speaker_name"] = *event.speaker_name;
  if (event.speaker_email) payload["speaker_email"] = *event.speaker_email;
  if (event.start_seconds) payload["start"] = *event.start_seconds;
  if (event.end_seconds) payload["end"] = *event.end_seconds;
  payload["is_final"] = event.is_final;
  payload["source"] = channel.kind == TranscriptStreamChannel::Kind::Claim ? "quillory_team" : "quillory_bot";
  // The front end's "recording_id" is the local id; the cloud's id travels as
  // "cloud_recording_id".
  payload["recording_id"] = local_recording_id;
  payload["utterance_key"] = event.utterance_key;
  payload["revision"] = event.revision;
  // On a claim channel, an event that names no recording puts the claim's id here.
  payload["cloud_recording_id"] = event.recording_id.value_or(channel.id);
  return payload;
}

Task<cloud::CloudResult<void>> stream_bot_transcript(CaptureStreamServices services, BotTranscriptStreamRequest request,
                                                     std::shared_ptr<std::atomic<bool>> stop) {
  // Lives in this coroutine's frame, so it outlasts every suspension inside run().
  Follower follower(std::move(services), std::move(stop));
  co_return co_await follower.run(std::move(request));
}

cloud::CloudResult<void> subscribe_cloud_transcript(const CaptureStreamServices& services,
                                                    std::string recording_public_id, std::string subscription_id) {
  // Blankness is judged on the trimmed text but the limit on the text as given: 198 letters and 3
  // spaces make 201 bytes and are refused.
  if (text::trim_white_space(subscription_id).empty() || subscription_id.size() > kSubscriptionIdLimit)
    return cloud::cloud_fail(api("Invalid transcript subscription ID"));
  // Registered before the task starts, so a duplicate id or a full registry is reported to the
  // caller directly. The returned flag is the one the follower polls.
  auto stop = services.state->subscriptions.insert(subscription_id);
  if (!stop) return cloud::cloud_fail(api("Transcript subscription already active or limit reached"));
  spawn_detached(
      services.cloud.runtime.executor(),
      [services, recording_public_id = std::move(recording_public_id), subscription_id = std::move(subscription_id),
       stop]() -> Task<void> {
        // The entry goes with the task, however it ends.
        struct Guard {
          TranscriptSubscriptionRegistry& registry;
          std::string id;
          ~Guard() { registry.remove(id); }
        } guard{services.state->subscriptions, subscription_id};
        // The subscription id stands in as the local recording id, and so also becomes the viewer
        // id and the "recording_id" of emitted events.
        BotTranscriptStreamRequest request{.recording_public_id = recording_public_id,
                                           .local_recording_id = subscription_id};
        auto followed = co_await stream_bot_transcript(services, std::move(request), stop);
        // A failure after the flag was set is not announced, since that view no longer wants the
        // stream.
        if (!followed && !stop->load()) {
          (void)services.cloud.events.emit(
              "cloud-live-transcript-error",
              EventBus::Payload{{"recording_id", subscription_id}, {"cloud_recording_id", recording_public_id}});
        }
      },
      "cloud transcript subscription");
  return {};
}

}  // namespace ql::capture_coordination
