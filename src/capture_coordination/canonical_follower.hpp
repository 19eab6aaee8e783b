#pragma once
// The follower of a canonical live transcript that another capture makes
// (the cloud's hosted bot, or another desktop holding the claim): it reads
// the cloud's event stream, keeps only the newest revision of each
// utterance, hands every revision it takes to the front end and, for a
// local recording, keeps the transcript on disk and in the library. After
// an interruption it reconnects (0.5 s, doubling to 10 s while nothing
// arrives) and resumes after the last event it saw ("Last-Event-ID"),
// until it is stopped.
//
// Bot stream mode (no stop flag): emits "transcript"; one runs at a time,
// as each start moves the process's bot stream generation and a follower
// ends once the generation is no longer its own. Subscription mode (a stop
// flag): emits "cloud-live-transcript" for one dashboard view and writes
// nothing.

#include <atomic>
#include <memory>
#include <string>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "capture_coordination/capture_stream_services.hpp"
#include "cloud/bot_transcript_stream_event.hpp"
#include "cloud/cloud_error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"

namespace ql::capture_coordination {

// Which stream is followed, and its trimmed id.
struct TranscriptStreamChannel {
  enum class Kind { Recording, Claim };
  Kind kind = Kind::Recording;
  std::string id;
  bool operator==(const TranscriptStreamChannel&) const = default;
};

// The channel a request names; the API kind with the user's text when it
// names none it can follow.
cloud::CloudResult<TranscriptStreamChannel> read_transcript_stream_channel(const BotTranscriptStreamRequest& request);

// Whether `event` belongs to `channel`: on a claim, events without a claim
// id too; on a recording, only events naming it.
bool transcript_event_on_channel(const cloud::BotTranscriptStreamEvent& event, const TranscriptStreamChannel& channel);

// The front end's payload of one taken revision.
EventBus::Payload canonical_transcript_event_payload(const cloud::BotTranscriptStreamEvent& event,
                                                     const TranscriptStreamChannel& channel,
                                                     const std::string& local_recording_id);

// Follows until stopped (nothing) or failed (its error). `stop` null: bot
// stream mode.
Task<cloud::CloudResult<void>> stream_bot_transcript(CaptureStreamServices services, BotTranscriptStreamRequest request,
                                                     std::shared_ptr<std::atomic<bool>> stop);

// Registers subscription `subscription_id` (at most 200 bytes, not blank;
// at most 16 at once, each id once) and starts its follower; the follower's
// failure reaches the front end as "cloud-live-transcript-error".
cloud::CloudResult<void> subscribe_cloud_transcript(const CaptureStreamServices& services,
                                                    std::string recording_public_id, std::string subscription_id);

inline constexpr std::size_t kSubscriptionIdLimit = 200;

}  // namespace ql::capture_coordination
