#pragma once
// How a recording's live loop learns of its transcripts. The Deepgram and
// cloud receivers publish every result as "deepgram-transcript", stamped
// with the id of the connection it came from; the loop installs a handler
// for that event for its whole run. The handler drops results of
// connections that are no longer the loop's current one, keeps the loop's
// progress figures, feeds its TranscriptAssembler, sends each accepted
// result to the front end as "transcript", and hands each non-blank final
// result to the recording's LiveTranscriptWriter.
//
// The handler runs on whatever thread emits the event, possibly beside the
// loop's own task: it shares atomics with the loop and takes short locks
// (the interim gate, then the assembler, never both at once).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/monotonic_millis.hpp"
#include "core/event_bus.hpp"
#include "transcription/live_stream_watchdog.hpp"
#include "transcription/live_tail.hpp"
#include "transcription/live_transcript_writer.hpp"

namespace ql::transcription {

inline constexpr std::chrono::milliseconds kInterimGateSpacing{140};

// The last interim text that passed (trimmed) and when.
struct InterimGate {
  std::mutex mutex;
  std::string text;
  std::optional<Instant> passed_at;
};

enum class LiveTranscriptSource { Deepgram, Cloud };

struct LiveTranscriptHandler {
  EventBus* events = nullptr;
  std::optional<std::string> recording_id;
  // The loop's current connection id (0: none yet); its watchdog's slot.
  SharedCounter current_stream_id;
  // Milliseconds on `millis` of the latest result that was not blank.
  SharedCounter last_transcript_at;
  // The highest transcript end seen, ms of audio; only ever raised.
  SharedCounter transcript_end_ms;
  std::shared_ptr<InterimGate> interim_gate;
  std::shared_ptr<SharedTranscriptAssembler> assembler;
  std::filesystem::path recording_dir;
  // Added to each result's start before it goes to the front end.
  double start_offset_secs = 0;
  // Present when the recording has an id and a database: where final lines go.
  std::shared_ptr<LiveTranscriptWriter> writer;
  // The clock of `last_transcript_at` and of the interim gate.
  audio::MonotonicMillis millis;
  LiveTranscriptSource source = LiveTranscriptSource::Deepgram;
};

// Handles one "deepgram-transcript" payload; unreadable payloads are
// ignored silently.
void forward_live_transcript(const LiveTranscriptHandler& handler, const EventBus::Payload& payload);
// The two variants: stale results are logged as "[Deepgram] ..." or
// "[DIRirireduzorev] ...", and the Deepgram one logs each emit at debug.
void forward_deepgram_live_transcript(const LiveTranscriptHandler& handler, const EventBus::Payload& payload);
void forward_cloud_live_transcript(const LiveTranscriptHandler& handler, const EventBus::Payload& payload);

// Registers `handler` for "deepgram-transcript" on `events` until the
// registration is dropped.
class LiveTranscriptRegistration {
 public:
  LiveTranscriptRegistration() = default;
  LiveTranscriptRegistration(EventBus& events, LiveTranscriptHandler handler);
  ~LiveTranscriptRegistration();
  LiveTranscriptRegistration(LiveTranscriptRegistration&& other) noexcept;
  LiveTranscriptRegistration& operator=(LiveTranscriptRegistration&& other) noexcept;
  void reset();

 private:
  EventBus* events_ = nullptr;
  EventBus::ListenerId id_ = 0;
};

// The payload of "transcript" for a result: text, source, is_final,
// confidence, start (plus the offset), duration, speaker, speakerId,
// speakerLabel. Public for the tests of both variants.
struct TranscriptResult;
EventBus::Payload live_transcript_event_payload(const TranscriptResult& result, double start_offset_secs);

// The time a result's transcript reaches, in ms of audio: the largest
// finite, non-negative word end; else start + duration. Nothing when
// neither gives a finite, non-negative time. Half-milliseconds round away
// from zero; times beyond the 64-bit range give its maximum.
std::optional<std::uint64_t> transcript_end_millis(const TranscriptResult& result);

}  // namespace ql::transcription
