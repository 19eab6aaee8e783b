#pragma once
// The warm microphone: one microphone input unit kept ready for dictation,
// so that speech is captured from the instant the dictation key goes down,
// with up to half a second of audio from just before.
//
// The key-down primes the microphone at once and arms it only after the
// front end's own steps: everything heard from the latest prime on (for up
// to kWarmMicPrimeKeepMs), with the half second before it, opens the clip,
// however late the arm comes in that time. An arm with no prime in force
// opens the clip with the half second before the arm.
//
// One owner (warm_mic_owner.hpp), normally on its own thread "warm-mic",
// owns the input unit and all capture state. Everything else talks to it
// through a bounded command channel (16 messages) and the slots below: the
// front end prewarms (builds the unit) and primes (starts it for 1500 ms,
// or until its first audio when that comes later), the key press arms
// (capture starts with the pre-roll), the release disarms (the clip comes
// back) or cancels (the clip is thrown away). While
// armed the owner publishes "dictation-audio-levels" and forwards every
// capture buffer to the dictation stream's live sink. A recording start
// releases the owner (unless a dictation is armed); the next prewarm or arm
// starts a new one.
//
// A WarmMic holds what the program keeps process-wide for its warm
// microphone: the owner handle, the armed flag, the arm counter (its value
// after an arm is that arm's stream generation), the preferred device, the
// application handle for level events and the live sink. The program
// manages one (warm_mic(app) finds it); tests build their own.
//
// Every operation is safe for concurrent use by multiple threads and tasks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/oneshot.hpp"
#include "core/runtime.hpp"
#include "platform/audio_host.hpp"

namespace ql::audio {

inline constexpr std::string_view kDictationAudioLevelsEvent = "dictation-audio-levels";

// Messages the owner's command channel holds.
inline constexpr std::size_t kWarmMicCommandCapacity = 16;
// How long an arm waits for the owner's answer.
inline constexpr std::chrono::milliseconds kWarmMicAnswerLimit{2000};
// How long a disarm keeps waiting, past kWarmMicAnswerLimit, for a live
// owner that is busy (for example rebuilding its unit on a slow sound
// server): the clip is the dictation, so it is worth waiting for.
inline constexpr std::chrono::milliseconds kWarmMicDisarmPatience{30000};
// How long a release, cancel or attach waits for room in the command channel.
inline constexpr std::chrono::milliseconds kWarmMicSendLimit{2000};

inline constexpr std::string_view kWarmMicNotReadyText = "timed out waiting on a channel";
inline constexpr std::string_view kWarmMicStoppedBeforeArm = "Instant microphone capture stopped before it could arm.";
inline constexpr std::string_view kWarmMicCouldNotStart = "Instant microphone capture could not start the microphone.";

// Mono 32-bit float samples at the input device's own rate (not resampled).
struct LiveAudioChunk {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

// Where armed capture buffers go: the sending end of a channel the
// dictation stream owns. Sends never wait; a refused chunk stays with the
// warm microphone.
using LiveAudioSink = Sender<LiveAudioChunk>;

// The samples of one arm, mono, nominally in -1..1, at the device's rate.
struct WarmMicClip {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  bool operator==(const WarmMicClip&) const = default;
};

// ---- the owner's protocol, in this order ----
struct WarmMicPrewarm {};
struct WarmMicPrime {};
struct WarmMicArm {
  OneShotSender<std::monostate> reply;  // answered once capturing; dropped when the unit cannot start
  // Set: the clip holds nothing heard before this instant of the owner's
  // clock (a press with no prime of its own: what a prime in force kept,
  // and the pre-roll, are left out up to it). None: the prime's keep, or
  // the pre-roll.
  std::optional<Instant> clip_from;
};
struct WarmMicDisarm {
  OneShotSender<std::optional<WarmMicClip>> reply;
};
struct WarmMicCancel {};
struct WarmMicAttachLiveSink {
  LiveAudioSink sink;
};
struct WarmMicDeviceChanged {};
struct WarmMicRelease {};
using WarmMicMessage = std::variant<WarmMicPrewarm, WarmMicPrime, WarmMicArm, WarmMicDisarm, WarmMicCancel,
                                    WarmMicAttachLiveSink, WarmMicDeviceChanged, WarmMicRelease>;

// The audio host the owner opens its device on (AudioDevices::host).
using WarmMicHostSource = std::function<Result<std::shared_ptr<platform::AudioHost>>()>;

// The slots shared by the callers and the owner, each behind its own lock
// or atomic; no code path holds two of these locks at once.
struct WarmMicSlots {
  std::atomic<bool> armed{false};
  std::atomic<std::uint64_t> arm_counter{0};

  std::mutex preferred_mutex;
  std::optional<std::string> preferred_device;  // none: the system default input

  // Held while a level event is emitted.
  std::mutex event_mutex;
  EventBus* events = nullptr;

  // Held while a chunk is forwarded and while the sink is replaced.
  std::mutex sink_mutex;
  std::optional<LiveAudioSink> live_sink;
};

class WarmMicOwner;

// Ends when the owner's run ends; lets a WarmMic wait (bounded) for the
// owners it started before the things they use go.
class WarmMicOwnerExit {
 public:
  void mark_exited();
  // False when `limit` of real time passed first.
  bool wait(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool exited_ = false;
};

// Starts a new owner's run: the program's runs it on a new thread named
// "warm-mic" (warm_mic_thread_launcher); tests may run it by hand. An
// error text when the run cannot be started.
using WarmMicOwnerLauncher =
    std::function<Result<void>(std::shared_ptr<WarmMicOwner> owner, std::shared_ptr<WarmMicOwnerExit> exit)>;
WarmMicOwnerLauncher warm_mic_thread_launcher();

class WarmMic {
 public:
  // `clock` times the owner and the answer waits.
  WarmMic(WarmMicHostSource hosts, std::shared_ptr<Clock> clock,
          WarmMicOwnerLauncher launcher = warm_mic_thread_launcher());
  // Releases the owner and waits (at most 5 s) for every owner it started
  // to end, so that none outlives what it uses.
  ~WarmMic();
  WarmMic(const WarmMic&) = delete;
  WarmMic& operator=(const WarmMic&) = delete;

  // A live owner is offered Prewarm; otherwise a new owner starts (it
  // builds its unit as it starts). Error: "Could not start the instant
  // microphone capture thread: {}".
  Result<void> spawn_warm_mic_owner();
  // Offers `message` to a live owner without waiting; dropped when there is
  // none or its queue is full or closed.
  void send_warm_mic_message(WarmMicMessage message);
  // Arms: starts an owner when needed, raises the arm counter and sets the
  // armed flag, and waits up to 2 s for the owner to capture. Returns the
  // stream generation; on failure clears the armed flag and returns the
  // text the front end shows. With `clip_from`, the clip starts there (see
  // WarmMicArm).
  Task<Result<std::uint64_t>> wait_warm_mic_ready(std::optional<Instant> clip_from = std::nullopt);
  // Clears the armed flag and asks the owner for the clip: nothing when
  // there is no owner or nothing was captured. A live owner that has not
  // answered within 2 s is waited for (up to kWarmMicDisarmPatience more),
  // so a busy owner does not lose the dictation.
  Task<std::optional<WarmMicClip>> disarm_warm_mic();
  // Clears the armed flag and asks the owner to throw the capture away.
  Task<void> cancel_warm_mic();
  // Ends the owner and closes the microphone, unless a dictation is armed
  // (then nothing happens). Does not wait for the owner to finish.
  void release_warm_mic();
  // Keeps `events` (which must outlive the microphone) for level events and
  // follows a new preferred device (none: the system default): a change
  // makes a live owner rebuild its unit and prime the new one.
  void warm_mic_set_preferred_device(EventBus& events, std::optional<std::string> device);
  // Replaces the live sink (none detaches it).
  void set_warm_mic_live_sink(std::optional<LiveAudioSink> sink);
  // Hands `sink` to the owner, which first sends it everything captured
  // since the arm; without an owner the sink is installed directly.
  Task<void> attach_warm_mic_live_sink(LiveAudioSink sink);

  bool is_armed() const { return slots_->armed.load(); }
  // The arm counter: the stream generation of the latest arm.
  std::uint64_t stream_generation() const { return slots_->arm_counter.load(); }
  std::optional<std::string> preferred_device() const;
  bool has_live_sink() const;
  // True while an owner runs.
  bool owner_alive() const;
  Clock& clock() { return *clock_; }

 private:
  struct OwnerHandle {
    Sender<WarmMicMessage> commands;
    std::shared_ptr<std::atomic<bool>> alive;
  };
  // The live owner's command sender, if any.
  std::optional<Sender<WarmMicMessage>> live_sender() const;

  WarmMicHostSource hosts_;
  std::shared_ptr<Clock> clock_;
  WarmMicOwnerLauncher launcher_;
  std::shared_ptr<WarmMicSlots> slots_ = std::make_shared<WarmMicSlots>();
  mutable std::mutex owner_mutex_;
  std::optional<OwnerHandle> owner_;
  std::vector<std::shared_ptr<WarmMicOwnerExit>> exits_;  // under owner_mutex_
};

}  // namespace ql::audio
