// Takes each transcript event through a fixed chain: drop it if stale, update the progress
// counters, apply the interim gate, update the assembler, emit to the front end, then queue a
// final line for storage. An early return stops the rest of the chain. The handler's pointers lead
// to state shared with the live loop, so copies of a handler act on the same counters, gate and
// assembler. The registration ties the handler to the event bus and removes it on destruction.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::fsm"
#include "transcription/live_transcript_forwarding.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "transcription/deepgram_messages.hpp"

namespace ql::transcription {

namespace {

EventBus::Payload finite_or_null(const std::optional<double>& v) {
  // Absent, NaN and infinite values all reach the front end as null.
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

std::uint64_t seconds_to_millis(double seconds) {
  // 0.0625 s is 62.5 ms and gives 63.
  const double ms = std::round(seconds * 1000.0);  // half away from zero
  // The bound is 2^64, from which the cast would be undefined. The negated comparison sends NaN to
  // the maximum as well. Negative values are filtered out by the caller.
  if (!(ms < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

void raise_to(std::atomic<std::uint64_t>& slot, std::uint64_t value) {
  std::uint64_t seen = slot.load();
  // A failed exchange reloads `seen`, so the loop stops as soon as another thread has stored an
  // equal or higher value, and the slot never goes down.
  while (seen < value && !slot.compare_exchange_weak(seen, value)) {
  }
}

struct SpeakerView {
  const char* source;
  std::string label;
  std::uint32_t id;
};

SpeakerView speaker_view(const std::optional<std::uint32_t>& speaker) {
  // No speaker and speaker 0 share label and id; only the source tells them apart.
  if (!speaker) return {"mixed", "Speaker 1", 0};
  if (*speaker == 0) return {"mic", "Speaker 1", 0};
  // Labels count from 1, so id 2 is "Speaker 3". Widening to 64 bits keeps the largest id from
  // wrapping to "Speaker 0".
  return {"speaker", fmt::format("Speaker {}", static_cast<std::uint64_t>(*speaker) + 1), *speaker};
}

// The interim gate: true when the result goes on.
bool pass_interim_gate(InterimGate& gate, bool is_final, std::string_view trimmed, Instant now) {
  std::lock_guard lock(gate.mutex);
  if (is_final) {
    // A final resets the gate, so the next non-blank interim passes at once, even with the same
    // text as before.
    gate.text.clear();
    gate.passed_at.reset();
    return true;
  }
  // The cleared text is empty, so a blank interim is refused here until some text has passed.
  if (trimmed == gate.text) return false;
  // After a pass at 0 ms, a changed text at 100 ms is refused and one at 140 ms passes. A refusal
  // records nothing, so the spacing runs from the last pass.
  if (gate.passed_at && now - *gate.passed_at < kInterimGateSpacing) return false;
  gate.text = std::string(trimmed);
  gate.passed_at = now;
  return true;
}

}  // namespace

std::optional<std::uint64_t> transcript_end_millis(const TranscriptResult& result) {
  std::optional<double> end;
  if (result.words)
    for (const auto& w : *result.words)
      if (std::isfinite(w.end) && w.end >= 0 && (!end || w.end > *end)) end = w.end;
  if (!end && result.start && result.duration) end = *result.start + *result.duration;
  // Also catches a start and duration whose sum is negative or not finite.
  if (!end || !std::isfinite(*end) || *end < 0) return std::nullopt;
  return seconds_to_millis(*end);
}

EventBus::Payload live_transcript_event_payload(const TranscriptResult& result, double start_offset_secs) {
  const auto speaker = speaker_view(result.speaker);
  EventBus::Payload out;
  out["text"] = result.text;
  out["source"] = speaker.source;
  out["is_final"] = result.is_final;
  out["confidence"] = finite_or_null(result.confidence);
  out["start"] = result.start ? finite_or_null(*result.start + start_offset_secs) : EventBus::Payload(nullptr);
  out["duration"] = finite_or_null(result.duration);
  out["speaker"] = result.speaker ? EventBus::Payload(*result.speaker) : EventBus::Payload(nullptr);
  out["speakerId"] = speaker.id;
  out["speakerLabel"] = speaker.label;
  return out;
}

void forward_live_transcript(const LiveTranscriptHandler& h, const EventBus::Payload& payload) {
  auto read = read_transcript_result(payload);
  if (!read) return;
  const TranscriptResult& result = *read;
  const bool deepgram = h.source == LiveTranscriptSource::Deepgram;

  const std::uint64_t current = h.current_stream_id->load();
  // Checked before the counters are touched, so an old connection cannot prolong a tail drain. A
  // result without an id, or one that comes before the loop has a connection, is accepted.
  if (result.stream_id && current != 0 && *result.stream_id != current) {
    QL_DEBUG(deepgram ? "[Deepgram]" : "[DIRirireduzorev]", "Ignoring stale transcript from stream {} (active={})",
             *result.stream_id, current);
    return;
  }

  const std::string_view trimmed = text::trim_white_space(result.text);
  if (!trimmed.empty()) {
    // Comes before the gate, so a repeated or throttled interim still restarts the drain's quiet
    // time, while a blank result does not.
    h.last_transcript_at->store(h.millis.now_ms());
    if (auto end = transcript_end_millis(result)) raise_to(*h.transcript_end_ms, *end);
  }

  if (!pass_interim_gate(*h.interim_gate, result.is_final, trimmed, h.millis.clock().now())) return;

  const auto speaker = speaker_view(result.speaker);
  {
    // Released before the emit below, so listeners run without the assembler's lock.
    std::lock_guard lock(h.assembler->mutex);
    if (result.is_final)
      h.assembler->assembler.set_committed_transcript_text(result.text);
    else
      h.assembler->assembler.set_pending_transcript_text(result.text, speaker.label);
  }

  if (deepgram)
    QL_DEBUG("[Deepgram]", "Emitting transcript: is_final={}, text_len={}", result.is_final, result.text.size());
  (void)h.events->emit("transcript", live_transcript_event_payload(result, h.start_offset_secs));

  // The result of submit is not needed here: the writer itself logs a refused line and marks the
  // outcome.
  if (result.is_final && !trimmed.empty() && h.writer) h.writer->submit(result.text, speaker.label);
}

void forward_deepgram_live_transcript(const LiveTranscriptHandler& handler, const EventBus::Payload& payload) {
  // The copy changes only the source; its pointers still lead to the caller's shared state.
  LiveTranscriptHandler h = handler;
  h.source = LiveTranscriptSource::Deepgram;
  forward_live_transcript(h, payload);
}

void forward_cloud_live_transcript(const LiveTranscriptHandler& handler, const EventBus::Payload& payload) {
  LiveTranscriptHandler h = handler;
  h.source = LiveTranscriptSource::Cloud;
  forward_live_transcript(h, payload);
}

LiveTranscriptRegistration::LiveTranscriptRegistration(EventBus& events, LiveTranscriptHandler handler)
    : events_(&events) {
  // The listener's closure owns the handler, so the handler lives as long as the bus keeps the
  // callback, wherever the registration is moved.
  auto shared = std::make_shared<const LiveTranscriptHandler>(std::move(handler));
  id_ = events.listen(std::string(kDeepgramTranscriptEvent),
                      [shared](const std::string&, const EventBus::Payload& payload) {
                        forward_live_transcript(*shared, payload);
                      });
}

LiveTranscriptRegistration::~LiveTranscriptRegistration() { reset(); }

// Emptying `other` keeps its destructor from unregistering the listener that now belongs here.
LiveTranscriptRegistration::LiveTranscriptRegistration(LiveTranscriptRegistration&& other) noexcept
    : events_(std::exchange(other.events_, nullptr)), id_(std::exchange(other.id_, 0)) {}

LiveTranscriptRegistration& LiveTranscriptRegistration::operator=(LiveTranscriptRegistration&& other) noexcept {
  if (this != &other) {
    // Drops the listener held so far before taking over the other; the self-check above keeps a
    // self-move from unregistering its own.
    reset();
    events_ = std::exchange(other.events_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void LiveTranscriptRegistration::reset() {
  // The bus is held by plain pointer and must outlive the registration. A second reset finds null
  // and does nothing.
  if (events_ != nullptr) events_->unlisten(id_);
  events_ = nullptr;
  id_ = 0;
}

}  // namespace ql::transcription
