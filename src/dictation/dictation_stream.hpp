#pragma once
// The dictation streaming session: while the dictation key is held and the
// warm microphone is armed, its audio streams to Deepgram or to the
// Quillory cloud; the text recognised so far is published as
// "dictation-partial", and the finals and the latest interim are kept for
// the settlement (stream_settlement.hpp) that ends the session.
//
// Per program (DictationStreamSlots, in the services record): the slot of
// the one active session, the stream-start failure slot (why the stream of
// a generation produced no usable transcript) and the stream epoch, which
// every start and every cancel advances so that an older start still
// connecting can no longer install itself. The stream generation is the
// warm microphone's arm counter after its arm (audio/warm_mic.hpp): a start
// installs its session only while the microphone is armed with the same
// generation.
//
// Audio goes out as mono 16000 Hz 16-bit little-endian PCM, one binary
// message per 3200 samples (200 ms, 6400 bytes); the last message of a
// session may be shorter. Every send is bounded by 5 s.
//
// Every function is safe for concurrent use; each slot has its own mutex,
// held only for a copy, insert, removal or compare.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "audio/warm_mic.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/wait_list.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/stream_failures.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/deepgram_options.hpp"

namespace ql::dictation {

inline constexpr std::string_view kDictationPartialEvent = "dictation-partial";
inline constexpr std::uint32_t kDictationStreamRate = 16000;
inline constexpr std::size_t kDictationFrameSamples = 3200;
inline constexpr std::chrono::seconds kDeepgramConnectLimit{8};
inline constexpr std::chrono::seconds kCloudConnectLimit{12};
inline constexpr std::chrono::seconds kDictationFrameSendLimit{5};
// The live sink's channel and the cloud transcript channel never make their
// sender wait: what they refuse is counted and dropped (the warm microphone
// keeps every sample in its clip, so the whole-clip path loses nothing).
// They fill only while nobody reads them (the connect, a 5 s send), so these
// bounds only keep a stalled session from growing memory: a minute of 10 ms
// capture buffers, and far more results than one dictation produces.
inline constexpr std::size_t kDictationAudioChunkCapacity = 6000;
inline constexpr std::size_t kDictationTranscriptCapacity = 4096;

// The text recognised so far, behind its own lock.
struct DictationStreamState {
  std::vector<std::string> finals;  // one per final result that was not blank
  std::string interim;              // the latest interim result; empty when none
  std::uint64_t covered = 0;        // audio messages sent when the last final arrived
  bool last_final = false;          // the latest result was final
};
struct SharedDictationStreamState {
  std::mutex mutex;
  DictationStreamState value;
};

// Wakes one waiter; a signal given while nobody waits is kept for the next.
class FinalResultNotification {
 public:
  void notify_one();
  // True when signalled (now or before), false once `deadline` passes.
  Task<bool> wait_until(Clock& clock, Instant deadline);

 private:
  std::mutex mutex_;
  bool permit_ = false;
  WaitList waiters_;
};

// A Deepgram live session or a cloud transcription socket.
using DictationStreamConnection =
    std::variant<transcription::DeepgramConnection, transcription::CloudTranscriptionStream>;
std::uint64_t dictation_stream_id(const DictationStreamConnection& connection);

struct ActiveDictationStream {
  EventBus& events;  // the Deepgram listener's bus
  DictationStreamProvider provider;
  std::optional<EventBus::ListenerId> listener;  // Deepgram only
  DictationStreamConnection connection;
  JoinHandle<void> feed;
  std::shared_ptr<FinalResultNotification> final_result;
  std::shared_ptr<std::atomic<std::uint64_t>> sent;
  std::shared_ptr<std::atomic<bool>> send_failed;
  std::optional<JoinHandle<void>> cloud_reader;  // cloud only
  std::shared_ptr<SharedDictationStreamState> state;
};

// ---- starting and cancelling ----

// One start per arm (spawned by the arm command when the dictation backend
// streams): connects under a limit, wires the session to the warm
// microphone's live sink and installs it while the microphone is still
// armed with `generation`. A failure lands in the stream-start failure
// slot (classified, or the readiness check's finding).
Task<void> start_warm_dictation_streaming(DictationServices services, DictationStreamProvider provider,
                                          std::uint64_t generation);
// Ends any active session at once and detaches the live sink (also with
// no session); a start still connecting becomes stale.
void cancel_dictation_stream(const DictationServices& services);
// Ends a session taken out of its slot without settling it: its registry
// entry, reader, listener and feed go, its connection closes in the
// background.
void retire_active_dictation_stream(ActiveDictationStream& record);

// ---- the text ----

// Applies one recognition result (trimmed) and emits "dictation-partial"
// {"text", "isFinal"}; a final also records how many messages it covers
// and signals `final_result` (after the lock is released).
void update_dictation_partial(EventBus& events, SharedDictationStreamState& state,
                              FinalResultNotification& final_result, const std::atomic<std::uint64_t>& sent,
                              bool is_final, std::string_view text);
// The finals joined by single spaces, then a space and the interim when
// there is one, the whole trimmed.
std::string current_dictation_text(const DictationStreamState& state);

// ---- outcomes ----

// Keeps provider and transcript as given. With a code: code and message as
// given. Without one and with a blank transcript: "empty_stream_transcript"
// and the message, or "{} streaming completed but returned no usable text.".
DictationStreamOutcome build_stream_outcome(DictationStreamProvider provider, std::string transcript,
                                            std::optional<std::string> code, std::optional<std::string> message);
// "{} transcription connection closed unexpectedly."
std::string stream_closed_message(const DictationStreamProvider& provider);

// ---- the connection ----

// Asks the provider for its last results: Deepgram {"type":"Finalize"},
// the cloud {"type":"close"}. Unbounded: callers bound it.
Task<Result<void>> finish_dictation_stream(DictationStreamConnection connection);
// The same, detached, errors discarded.
void finish_dictation_stream_task(Executor executor, DictationStreamConnection connection);
// Closes the connection in the background, bounded; errors discarded.
void close_dictation_stream_connection(DictationStreamConnection connection);
// Takes what the Deepgram session's receiver recorded, leaving none.
std::optional<std::string> take_deepgram_reader_error(const transcription::DeepgramConnection& session);
// The reader's recorded error of either connection (taken for Deepgram,
// copied for the cloud).
std::optional<std::string> dictation_reader_error(const DictationStreamConnection& connection);

// ---- the audio ----

// Each sample clamped to [-1, 1], times 32767, truncated toward zero; two
// bytes per sample, little-endian.
std::vector<std::uint8_t> pcm16_from_f32(std::span<const float> samples);
// Reads chunks until every live sink is gone: resamples to 16000 Hz, sends
// every whole 3200 samples as one message (stopping at the first failed or
// timed-out send, which sets `send_failed`), and at the end sends what is
// left as one shorter message unless a send failed. Counts sent messages.
Task<void> run_dictation_audio_feed(Receiver<audio::LiveAudioChunk> audio, DictationStreamConnection connection,
                                    std::shared_ptr<std::atomic<bool>> send_failed,
                                    std::shared_ptr<std::atomic<std::uint64_t>> sent, std::shared_ptr<Clock> clock);

// ---- settings ----

// Deepgram's defaults with diarization off, and the language from
// "transcription_language" (absent, not a string, blank or "auto": "en"
// with language detection on; otherwise the text before the first "_" or
// "-", trimmed and ASCII lower-cased).
transcription::DeepgramOptions dictation_deepgram_options(SettingsStores& settings);
// "transcription_language" trimmed; none when absent, not a string, blank
// or "auto".
std::optional<std::string> dictation_cloud_language(SettingsStores& settings);

// ---- the slots ----

// The active session, the stream-start failure and the stream epoch, each
// behind its own lock; one per program, in the services record.
struct DictationStreamSlots {
  std::mutex active_mutex;
  std::optional<ActiveDictationStream> active;
  std::mutex failure_mutex;
  std::optional<std::pair<std::uint64_t, DictationStreamOutcome>> start_failure;
  std::atomic<std::uint64_t> epoch{0};
};

// Installs `record` (closing any record already there) only while the
// stream epoch is `epoch` and the warm microphone (none: refused) is armed
// with `generation`; compared under the slot's lock. False when refused.
bool install_active_dictation_stream(DictationStreamSlots& slots, const audio::WarmMic* mic,
                                     ActiveDictationStream record, std::uint64_t epoch, std::uint64_t generation);
// Moves the active session out of its slot (settlement, chat dictation).
std::optional<ActiveDictationStream> take_active_dictation_stream(DictationStreamSlots& slots);
// A copy of the active session's connection, without taking it.
std::optional<DictationStreamConnection> active_dictation_stream_connection(DictationStreamSlots& slots);
std::uint64_t dictation_stream_epoch(const DictationStreamSlots& slots);
// Advances the stream epoch; returns the new value.
std::uint64_t advance_dictation_stream_epoch(DictationStreamSlots& slots);

// Stores (generation, "stream_connecting_at_release" for the provider),
// replacing what the slot held.
void preset_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation,
                                 const DictationStreamProvider& provider);
void clear_stream_start_failure(DictationStreamSlots& slots);
// Empties the slot when it holds `generation`.
void drop_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation);
// Replaces the outcome when the slot holds `generation`; otherwise drops it.
void replace_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation,
                                  DictationStreamOutcome outcome);
// Returns and empties the slot when it holds `generation`; otherwise
// leaves it and returns nothing.
std::optional<DictationStreamOutcome> take_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation);
// What the slot holds, without taking it.
std::optional<std::pair<std::uint64_t, DictationStreamOutcome>> stored_stream_start_failure(
    DictationStreamSlots& slots);

}  // namespace ql::dictation
