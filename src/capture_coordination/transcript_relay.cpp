#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::transcript_relay"
#include "capture_coordination/transcript_relay.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "capture_coordination/capture_client_requests.hpp"
#include "capture_coordination/capture_request.hpp"
#include "capture_coordination/capture_identity.hpp"
#include "capture_coordination/capture_records.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"

namespace ql::capture_coordination {

namespace {


using Queue = std::vector<CaptureTranscriptPushEvent>;

void trim_queue(Queue& queue) {
  while (queue.size() > kRelayQueueLimit) {
    auto interim = std::find_if(queue.begin(), queue.end(), [](const auto& e) { return !e.is_final; });
    queue.erase(interim != queue.end() ? interim : queue.begin());
  }
}


}  // namespace

void queue_transcript_event(Queue& queue, CaptureTranscriptPushEvent event) {
  if (text::is_blank(event.utterance_key) || text::is_blank(event.text)) return;
  auto queued = std::find_if(queue.begin(), queue.end(),
                             [&](const auto& q) { return q.utterance_key == event.utterance_key; });
  if (queued == queue.end()) {
    queue.push_back(std::move(event));
    trim_queue(queue);
    return;
  }
  if (queued->revision && event.revision && *event.revision < *queued->revision) return;
  if (queued->is_final && !event.is_final) return;
  *queued = std::move(event);
}

void requeue_capture_transcript_batch(Queue& queue, Queue batch) {
  std::size_t position = 0;
  for (auto& event : batch) {
    if (!event.is_final) continue;
    const bool newer_queued = std::any_of(queue.begin(), queue.end(),
                                          [&](const auto& q) { return q.utterance_key == event.utterance_key; });
    if (newer_queued) continue;
    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(position++), std::move(event));
  }
  trim_queue(queue);
}

namespace {

void clear_rejected_relay_claim(TranscriptRelayState& relay) {
  std::lock_guard lock(relay.rejected_mutex);
  relay.rejected_claim.reset();
}

}  // namespace

cloud::CloudResult<void> relay_capture_transcript(const CaptureStreamServices& services,
                                                  PushCaptureTranscriptRequest request) {
  const std::string claim_id(text::trim_white_space(request.claim_id));
  const std::string claim_token(text::trim_white_space(request.claim_token));
  if (claim_id.empty() || claim_token.empty())
    return cloud::cloud_fail(cloud::CloudError::api("Claim credentials are required to relay transcript events."));
  auto& relay = services.state->relay;
  {
    std::lock_guard lock(relay.rejected_mutex);
    if (relay.rejected_claim == claim_id) return {};
  }
  std::optional<std::uint64_t> start_loop;
  {
    std::lock_guard lock(relay.slot_mutex);
    if (!relay.slot || relay.slot->claim_id != claim_id) {
      relay.generation.fetch_add(1);
      clear_rejected_relay_claim(relay);
      relay.slot = TranscriptRelaySession{.claim_id = claim_id, .claim_token = claim_token};
    }
    auto& session = *relay.slot;
    session.claim_token = claim_token;
    for (auto& event : request.events) queue_transcript_event(session.queue, std::move(event));
    if (!session.queue.empty() && !session.push_loop_running) {
      session.push_loop_running = true;
      start_loop = relay.generation.load();
    }
  }
  if (start_loop) {
    spawn_detached(
        services.cloud.runtime.executor(),
        [services, generation = *start_loop]() { return run_capture_transcript_push_loop(services, generation); },
        "capture transcript push loop");
  }
  return {};
}

Task<cloud::CloudResult<void>> post_capture_live_transcript(const CaptureStreamServices& services,
                                                            std::string claim_id, std::string claim_token,
                                                            std::vector<CaptureTranscriptPushEvent> events) {
  auto installation_id = load_or_create_capture_installation_id(services.cloud.settings);
  if (!installation_id) co_return std::unexpected(installation_id.error());
  CaptureTranscriptRelayBody body{.claim_token = std::move(claim_token),
                                  .installation_id = std::move(*installation_id),
                                  .app_session_id = app_session_id(),
                                  .events = std::move(events)};
  auto context = co_await capture_auth_context(services.cloud);
  if (!context) co_return std::unexpected(context.error());
  auto sent = co_await send_capture_request(
      services.cloud, *context,
      CaptureRequest{.label = "live transcript",
                     .path = fmt::format("/{}/live-transcript", capture_path_segment(claim_id)),
                     .json_body = json::write(body)});
  if (!sent) co_return std::unexpected(sent.error());
  co_return cloud::CloudResult<void>{};
}

std::optional<TakenTranscriptRelay> take_capture_transcript_relay(TranscriptRelayState& relay) {
  std::optional<TranscriptRelaySession> session;
  {
    std::lock_guard lock(relay.slot_mutex);
    relay.generation.fetch_add(1);
    clear_rejected_relay_claim(relay);
    session.swap(relay.slot);
  }
  if (!session) return std::nullopt;
  TakenTranscriptRelay taken{.claim_id = std::move(session->claim_id), .claim_token = std::move(session->claim_token)};
  for (auto& event : session->queue)
    if (event.is_final) taken.events.push_back(std::move(event));
  if (taken.events.empty()) return std::nullopt;
  return taken;
}

bool reject_capture_transcript_relay(TranscriptRelayState& relay, const std::string& claim_id,
                                     std::uint64_t generation) {
  std::lock_guard lock(relay.slot_mutex);
  if (relay.generation.load() != generation) return false;
  {
    std::lock_guard rejected(relay.rejected_mutex);
    relay.rejected_claim = claim_id;
  }
  relay.slot.reset();
  return true;
}

Task<void> run_capture_transcript_push_loop(CaptureStreamServices services, std::uint64_t generation) {
  auto& relay = services.state->relay;
  for (;;) {
    co_await sleep_for(services.cloud.clock(), kRelayPushInterval);
    std::string claim_id, claim_token;
    Queue batch;
    {
      std::lock_guard lock(relay.slot_mutex);
      if (relay.generation.load() != generation || !relay.slot) co_return;
      batch.swap(relay.slot->queue);
      if (batch.empty()) {
        relay.slot->push_loop_running = false;
        co_return;
      }
      claim_id = relay.slot->claim_id;
      claim_token = relay.slot->claim_token;
    }
    auto sent = co_await post_capture_live_transcript(services, claim_id, claim_token, batch);
    if (sent) continue;
    if (is_claim_refusal(sent.error())) {
      QL_WARN(kCaptureLogTag, "transcript relay rejected; stopping the push loop: {}", sent.error().message());
      if (reject_capture_transcript_relay(relay, claim_id, generation)) {
        (void)services.cloud.events.emit(kRelayRejectedEvent, EventBus::Payload{{"claimId", claim_id}});
      }
      co_return;
    }
    QL_WARN(kCaptureLogTag, "transcript relay push failed: {}", sent.error().message());
    std::lock_guard lock(relay.slot_mutex);
    if (relay.generation.load() == generation && relay.slot && relay.slot->claim_id == claim_id)
      requeue_capture_transcript_batch(relay.slot->queue, std::move(batch));
  }
}

Task<void> stop_capture_transcript_relay(CaptureStreamServices services) {
  auto taken = take_capture_transcript_relay(services.state->relay);
  if (!taken) co_return;
  auto& clock = services.cloud.clock();
  auto flush = spawn(services.cloud.runtime.executor(), [services, taken = std::move(*taken)]() mutable {
    return post_capture_live_transcript(services, std::move(taken.claim_id), std::move(taken.claim_token),
                                        std::move(taken.events));
  });
  auto outcome = co_await flush.join_until(clock, clock.now() + kRelayFinalFlushLimit);
  if (outcome.status == JoinStatus::TimedOut) {
    flush.cancel();
    QL_WARN(kCaptureLogTag, "final transcript relay flush timed out");
    co_return;
  }
  if (outcome.value && !*outcome.value)
    QL_WARN(kCaptureLogTag, "final transcript relay flush failed: {}", outcome.value->error().message());
}

}  // namespace ql::capture_coordination
