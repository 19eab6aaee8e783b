// Keeps a microphone owner on its own detached thread and drives it through a bounded command
// channel. Spawning hands the owner the receiving end and the shared slots; arm, disarm and cancel
// then queue messages and, where an answer is needed, wait on a one-shot reply. owner_mutex_
// guards the current handle and the exit records, and the coroutines copy the sender out under it
// rather than hold it while suspended. The armed flag is set by an arm, cleared by its failure, a
// disarm or a cancel, and keeps release_warm_mic from ending a dictation.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::warm_mic"
#include "audio/warm_mic.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "audio/warm_mic_owner.hpp"
#include "core/logger.hpp"

namespace ql::audio {

void WarmMicOwnerExit::mark_exited() {
  {
    std::lock_guard lock(mutex_);
    exited_ = true;
  }
  cv_.notify_all();
}

bool WarmMicOwnerExit::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers an exit announced before the wait began; a limit of 0 turns this into a
  // plain poll, as spawn_warm_mic_owner uses it.
  return cv_.wait_for(lock, limit, [&] { return exited_; });
}

WarmMicOwnerLauncher warm_mic_thread_launcher() {
  return [](std::shared_ptr<WarmMicOwner> owner, std::shared_ptr<WarmMicOwnerExit> exit) -> Result<void> {
    try {
      std::thread thread([owner = std::move(owner), exit]() mutable {
        pthread_setname_np(pthread_self(), "warm-mic");
        BlockingWarmMicOwnerWaits waits;
        owner->run(waits);
        owner.reset();  // the unit and its stream go before the exit is announced
        exit->mark_exited();
      });
      // Never joined: the owner ends on Release or when its senders go.
      thread.detach();
      return {};
    } catch (const std::system_error& e) {
      return fail(e.what());
    }
  };
}

WarmMic::WarmMic(WarmMicHostSource hosts, std::shared_ptr<Clock> clock, WarmMicOwnerLauncher launcher)
    : hosts_(std::move(hosts)), clock_(std::move(clock)), launcher_(std::move(launcher)) {}

WarmMic::~WarmMic() {
  std::vector<std::shared_ptr<WarmMicOwnerExit>> exits;
  {
    std::lock_guard lock(owner_mutex_);
    // Unlike release_warm_mic, this ignores armed. If the queue is full the Release is dropped,
    // and the close ends the owner instead.
    if (owner_) {
      (void)owner_->commands.try_send(WarmMicRelease{});
      owner_->commands.close();
      owner_.reset();
    }
    // Taken out under the lock but waited for outside it. Owners released earlier may still be
    // listed, and each gets up to 5 s, one after another.
    exits.swap(exits_);
  }
  for (auto& exit : exits)
    if (!exit->wait(std::chrono::seconds(5))) QL_ERROR("[WarmMic]", "owner thread did not end within 5s");
}

Result<void> WarmMic::spawn_warm_mic_owner() {
  // Held across the launch so that two callers at once cannot both find no live owner and start
  // two.
  std::lock_guard lock(owner_mutex_);
  if (owner_ && owner_->alive->load()) {
    (void)owner_->commands.try_send(WarmMicPrewarm{});
    return {};
  }
  auto [tx, rx] = make_channel<WarmMicMessage>(kWarmMicCommandCapacity);
  auto alive = std::make_shared<std::atomic<bool>>(true);
  auto owner = std::make_shared<WarmMicOwner>(slots_, hosts_, clock_, std::move(rx), alive);
  auto exit = std::make_shared<WarmMicOwnerExit>();
  auto launched = launcher_(std::move(owner), exit);
  // owner_ and exits_ are still as they were, so the destructor will not wait for a thread that
  // never ran.
  if (!launched) {
    alive->store(false);
    QL_ERROR("[WarmMic]", "failed to spawn owner thread: {}", launched.error().message);
    return fail(fmt::format("Could not start the instant microphone capture thread: {}", launched.error().message));
  }
  QL_INFO("[WarmMic]", "owner thread spawned");
  // Forget owners that have ended; a previous, dead handle is dropped.
  std::erase_if(exits_, [](const std::shared_ptr<WarmMicOwnerExit>& e) { return e->wait(std::chrono::milliseconds(0)); });
  exits_.push_back(std::move(exit));
  owner_ = OwnerHandle{std::move(tx), std::move(alive)};
  return {};
}

void WarmMic::send_warm_mic_message(WarmMicMessage message) {
  std::lock_guard lock(owner_mutex_);
  if (!owner_ || !owner_->alive->load()) return;
  (void)owner_->commands.try_send(std::move(message));
}

std::optional<Sender<WarmMicMessage>> WarmMic::live_sender() const {
  std::lock_guard lock(owner_mutex_);
  if (!owner_ || !owner_->alive->load()) return std::nullopt;
  // A copy, so the caller can await a send without the lock. The owner may end meanwhile, so
  // callers must still handle a failed send.
  return owner_->commands;
}

Task<Result<std::uint64_t>> WarmMic::wait_warm_mic_ready(std::optional<Instant> clip_from) {
  if (auto spawned = spawn_warm_mic_owner(); !spawned) co_return std::unexpected(spawned.error());
  // fetch_add returns the old value: a counter at 4 gives this arm generation 5.
  const std::uint64_t generation = slots_->arm_counter.fetch_add(1) + 1;
  slots_->armed.store(true);
  auto sender = live_sender();
  if (!sender) {
    slots_->armed.store(false);
    co_return fail(std::string(kWarmMicStoppedBeforeArm));
  }
  auto [reply_tx, reply_rx] = make_oneshot<std::monostate>();
  // One deadline covers both the send and the reply: time spent waiting for room in the queue is
  // taken off the time left for the answer.
  const Instant deadline = clock_->now() + kWarmMicAnswerLimit;
  auto sent = co_await sender->send_until(WarmMicArm{std::move(reply_tx), clip_from}, *clock_, deadline);
  // Only a closed channel ends here; a send that timed out goes on to the Cancel below, as does a
  // reply that timed out.
  if (!sent && sent.error() == SendError::Closed) {
    slots_->armed.store(false);
    co_return fail(std::string(kWarmMicStoppedBeforeArm));
  }
  if (sent) {
    auto answer = co_await reply_rx.recv(clock_.get(), deadline);
    if (answer) co_return generation;
    if (answer.error() == RecvError::Disconnected) {
      slots_->armed.store(false);
      co_return fail(std::string(kWarmMicCouldNotStart));
    }
  }
  // No answer in time: whatever the owner does with the Arm later is undone.
  (void)co_await sender->send_until(WarmMicCancel{}, *clock_, clock_->now() + kWarmMicSendLimit);
  slots_->armed.store(false);
  co_return fail(fmt::format("Instant microphone capture was not ready in time: {}", kWarmMicNotReadyText));
}

Task<std::optional<WarmMicClip>> WarmMic::disarm_warm_mic() {
  slots_->armed.store(false);
  std::shared_ptr<std::atomic<bool>> alive;
  std::optional<Sender<WarmMicMessage>> sender;
  {
    std::lock_guard lock(owner_mutex_);
    if (owner_ && owner_->alive->load()) {
      sender = owner_->commands;
      alive = owner_->alive;
    }
  }
  if (!sender) co_return std::nullopt;
  auto [reply_tx, reply_rx] = make_oneshot<std::optional<WarmMicClip>>();
  const Instant start = clock_->now();
  auto sent = co_await sender->send_until(WarmMicDisarm{std::move(reply_tx)}, *clock_, start + kWarmMicAnswerLimit);
  if (!sent) co_return std::nullopt;
  auto answer = co_await reply_rx.recv(clock_.get(), start + kWarmMicAnswerLimit);
  if (!answer && answer.error() == RecvError::TimedOut) {
    // The owner has the clip and will answer once it gets to the Disarm;
    // giving up here would throw the dictation away.
    QL_WARN("[WarmMic]", "disarm not answered within {}ms; waiting for the owner", kWarmMicAnswerLimit.count());
    const Instant give_up = clock_->now() + kWarmMicDisarmPatience;
    for (;;) {
      // Waiting in steps of kWarmMicAnswerLimit lets alive be read between them, so an owner that
      // ended without settling the reply is noticed after one step instead of the full patience.
      const Instant step = std::min(give_up, clock_->now() + kWarmMicAnswerLimit);
      answer = co_await reply_rx.recv(clock_.get(), step);
      if (answer || answer.error() == RecvError::Disconnected) break;
      if (!alive->load() || clock_->now() >= give_up) {
        QL_ERROR("[WarmMic]", "disarm never answered; the clip is lost");
        co_return std::nullopt;
      }
    }
  }
  if (!answer) co_return std::nullopt;
  co_return std::move(*answer);
}

Task<void> WarmMic::cancel_warm_mic() {
  slots_->armed.store(false);
  auto sender = live_sender();
  if (!sender) co_return;
  (void)co_await sender->send_until(WarmMicCancel{}, *clock_, clock_->now() + kWarmMicSendLimit);
}

void WarmMic::release_warm_mic() {
  if (slots_->armed.load()) {
    QL_INFO("[WarmMic]", "release requested while armed; keeping the active dictation");
    return;
  }
  std::lock_guard lock(owner_mutex_);
  if (!owner_) return;
  QL_INFO("[WarmMic]", "releasing the warm input unit");
  // A full queue must not hold the recording start: closing the channel
  // ends the owner just as Release does, after what is queued.
  if (!owner_->commands.try_send(WarmMicRelease{})) owner_->commands.close();
  // With the handle gone, the next spawn starts a new owner even if this one is still draining its
  // queue; its exit record stays in exits_ for the destructor.
  owner_.reset();
}

void WarmMic::warm_mic_set_preferred_device(EventBus& events, std::optional<std::string> device) {
  {
    std::lock_guard lock(slots_->event_mutex);
    slots_->events = &events;
  }
  bool changed = false;
  {
    std::lock_guard lock(slots_->preferred_mutex);
    changed = slots_->preferred_device != device;
    // Stored before DeviceChanged is queued, so the new choice is in place when the message is
    // handled. With no live owner both messages are dropped, and the choice stays in the shared
    // slots that the next owner is given.
    slots_->preferred_device = std::move(device);
  }
  if (!changed) return;
  QL_INFO("[WarmMic]", "preferred input device changed; re-resolving");
  send_warm_mic_message(WarmMicDeviceChanged{});
  // The new device's stream is started once now: its first start can take
  // seconds, which a key-down must not wait for.
  send_warm_mic_message(WarmMicPrime{});
}

void WarmMic::set_warm_mic_live_sink(std::optional<LiveAudioSink> sink) {
  // Declared before the lock, so it is destroyed after the unlock: the old sink's destructor runs
  // without sink_mutex held.
  std::optional<LiveAudioSink> previous;
  std::lock_guard lock(slots_->sink_mutex);
  previous = std::move(slots_->live_sink);
  slots_->live_sink = std::move(sink);
}

Task<void> WarmMic::attach_warm_mic_live_sink(LiveAudioSink sink) {
  if (auto sender = live_sender()) {
    // The message takes a copy because sink is still needed if the send fails; it then goes
    // straight into the shared slot.
    auto sent = co_await sender->send_until(WarmMicAttachLiveSink{sink}, *clock_, clock_->now() + kWarmMicSendLimit);
    if (sent) co_return;
  }
  set_warm_mic_live_sink(std::move(sink));
}

std::optional<std::string> WarmMic::preferred_device() const {
  std::lock_guard lock(slots_->preferred_mutex);
  return slots_->preferred_device;
}

bool WarmMic::has_live_sink() const {
  std::lock_guard lock(slots_->sink_mutex);
  return slots_->live_sink.has_value();
}

bool WarmMic::owner_alive() const {
  std::lock_guard lock(owner_mutex_);
  return owner_ && owner_->alive->load();
}

}  // namespace ql::audio
