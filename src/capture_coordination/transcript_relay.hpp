#pragma once
// The relay of this desktop's live transcript lines to the cloud while it
// owns a meeting's capture. One relay session per process holds the claim
// and a queue of lines; a newer revision of an utterance takes the queued
// one's place, so the queue costs one entry per utterance between sends.
// One push loop posts the whole queue every 800 ms. A transport or server
// failure puts the batch's final lines back and tries again next cycle, for
// as long as the session lives (each failure is logged as a warning so a
// stuck relay can be watched). A refusal of the claim (not signed in,
// permission denied) ends the relay for that claim and is announced with
// "quillory-capture-transcript-relay-rejected"; pushes for it are then
// dropped until the relay is taken or another claim is pushed.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_stream_services.hpp"
#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"

namespace ql::capture_coordination {

inline constexpr std::size_t kRelayQueueLimit = 256;
inline constexpr std::chrono::milliseconds kRelayPushInterval{800};
inline constexpr std::chrono::seconds kRelayFinalFlushLimit{5};
inline constexpr const char* kRelayRejectedEvent = "quillory-capture-transcript-relay-rejected";

// What the relay stop sends once: the claim and its unsent final lines (at
// least one), in queue order.
struct TakenTranscriptRelay {
  std::string claim_id;
  std::string claim_token;
  std::vector<CaptureTranscriptPushEvent> events;
};

// Adds `event` to `queue`: dropped when its key or text is blank; a queued
// line of the same key is replaced in place unless `event` has a lower
// revision or would turn a final line back into an interim one; a new key
// is appended, and past 256 lines the oldest interim line goes (the oldest
// line when all are final).
void queue_transcript_event(std::vector<CaptureTranscriptPushEvent>& queue, CaptureTranscriptPushEvent event);

// Puts a failed batch back: its final lines, in their order, at the front
// of `queue`, except those whose utterance was queued again meanwhile;
// interim lines are dropped. Then trims to 256 as above.
void requeue_capture_transcript_batch(std::vector<CaptureTranscriptPushEvent>& queue,
                                      std::vector<CaptureTranscriptPushEvent> batch);

// The push command's work: checks the claim, queues the events and starts
// the push loop when none runs. Never waits on the network.
cloud::CloudResult<void> relay_capture_transcript(const CaptureStreamServices& services,
                                                  PushCaptureTranscriptRequest request);

// The push loop of generation `generation`; ends by itself.
Task<void> run_capture_transcript_push_loop(CaptureStreamServices services, std::uint64_t generation);

// One live-transcript POST for `claim_id`, without retry.
Task<cloud::CloudResult<void>> post_capture_live_transcript(const CaptureStreamServices& services,
                                                            std::string claim_id, std::string claim_token,
                                                            std::vector<CaptureTranscriptPushEvent> events);

// Ends the relay (the generation moves, the rejected claim is forgotten)
// and hands back its unsent final lines; none without a session or final
// lines.
std::optional<TakenTranscriptRelay> take_capture_transcript_relay(TranscriptRelayState& relay);

// Records the refusal of `claim_id` when `generation` is still current:
// the session goes, the claim is remembered as rejected. False otherwise.
bool reject_capture_transcript_relay(TranscriptRelayState& relay, const std::string& claim_id,
                                     std::uint64_t generation);

// The relay stop command: takes the relay and sends its final lines once,
// waiting at most 5 s; a failure or the time-out is only logged.
Task<void> stop_capture_transcript_relay(CaptureStreamServices services);

}  // namespace ql::capture_coordination
