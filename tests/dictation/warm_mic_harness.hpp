#pragma once
// A warm microphone on the manual runtime: its owner runs on the test's
// own thread, one pass at a time, and its waits move the manual clock
// instead of blocking, so the simulated device delivers exactly as much
// audio as the clock moves. Timing rules are then exact and repeatable.
//
//   WarmMicHarness mic(rt);
//   mic.host->plug(SimDevice{...});
//   mic.mic->spawn_warm_mic_owner();
//   mic.run_for(700ms);               // the owner serves, the device plays

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "audio/audio_devices.hpp"
#include "audio/warm_mic.hpp"
#include "audio/warm_mic_owner.hpp"
#include "core/runtime.hpp"
#include "platform/sim/sim_audio_host.hpp"

namespace ql::dictation::test {

// Waits that advance the manual clock to the next timer (a device block,
// a task's deadline) until something arrives, the limit passes, or the
// horizon the test set is reached.
class ManualOwnerWaits final : public audio::WarmMicOwnerWaits {
 public:
  explicit ManualOwnerWaits(Runtime& rt) : rt_(rt), clock_(*rt.manual_clock()) {}
  void set_horizon(Instant horizon) { horizon_ = horizon; }

  std::expected<audio::WarmMicMessage, RecvError> next_message(Receiver<audio::WarmMicMessage>& commands,
                                                               std::chrono::milliseconds limit) override {
    return wait_on(commands, limit);
  }
  std::expected<audio::AudioBlock, RecvError> next_buffer(Receiver<audio::AudioBlock>& data,
                                                          std::chrono::milliseconds limit) override {
    return wait_on(data, limit);
  }
  void sleep_for(std::chrono::milliseconds d) override {
    const Instant until = std::min(clock_.now() + d, std::max(horizon_, clock_.now()));
    rt_.advance(until - clock_.now());
  }

 private:
  template <class T>
  std::expected<T, RecvError> wait_on(Receiver<T>& rx, std::chrono::milliseconds limit) {
    const Instant deadline = clock_.now() + limit;
    for (;;) {
      rt_.run_until_idle();
      auto got = rx.try_recv();
      if (got || got.error() == RecvError::Disconnected) return got;
      const Instant now = clock_.now();
      const Instant until = std::min(deadline, horizon_);
      if (now >= until) return std::unexpected(RecvError::TimedOut);
      Instant step = until;
      if (auto next = clock_.next_deadline(); next && *next < step) step = std::max(*next, now);
      rt_.advance(step - now);
    }
  }

  Runtime& rt_;
  ManualClock& clock_;
  Instant horizon_{};
};

struct WarmMicHarness {
  explicit WarmMicHarness(Runtime& runtime)
      : rt(runtime),
        host(std::make_shared<platform::SimAudioHost>(rt.clock(), rt.executor())),
        devices(audio::make_audio_devices(host)),
        waits(rt) {
    mic = std::make_shared<audio::WarmMic>(
        [d = devices] { return d->host(); }, rt.clock_ptr(),
        [this](std::shared_ptr<audio::WarmMicOwner> o, std::shared_ptr<audio::WarmMicOwnerExit> e) -> Result<void> {
          if (fail_launch) return fail(*fail_launch);
          end_owner();
          owner = std::move(o);
          exit = std::move(e);
          started = false;
          ++launches;
          return {};
        });
  }
  ~WarmMicHarness() {
    end_owner();
    mic.reset();
  }
  WarmMicHarness(const WarmMicHarness&) = delete;
  WarmMicHarness& operator=(const WarmMicHarness&) = delete;

  // Runs the owner's passes until `d` of clock time has passed (the clock
  // moves on when the owner has ended or none was started).
  void run_for(Duration d) {
    const Instant horizon = rt.clock().now() + d;
    waits.set_horizon(horizon);
    while (rt.clock().now() < horizon) {
      if (!owner) {
        rt.advance(horizon - rt.clock().now());
        break;
      }
      step();
    }
    rt.run_until_idle();
  }
  // One pass that does not move the clock: serves what is queued.
  void pump() {
    waits.set_horizon(rt.clock().now());
    rt.run_until_idle();
    if (owner) step();
    rt.run_until_idle();
  }
  const audio::WarmMicOwnerState& state() const { return owner->state(); }

  // The owner's last pass, as its thread would end it.
  void end_owner() {
    if (!owner) return;
    if (started) owner->finish();
    exit->mark_exited();
    owner.reset();
    exit.reset();
  }

  Runtime& rt;
  std::shared_ptr<platform::SimAudioHost> host;
  std::shared_ptr<audio::AudioDevices> devices;
  ManualOwnerWaits waits;
  std::shared_ptr<audio::WarmMic> mic;
  std::shared_ptr<audio::WarmMicOwner> owner;
  std::shared_ptr<audio::WarmMicOwnerExit> exit;
  std::optional<std::string> fail_launch;
  bool started = false;
  int launches = 0;

 private:
  void step() {
    if (!started) {
      owner->start();
      started = true;
    }
    if (!owner->pass(waits)) end_owner();
  }
};

}  // namespace ql::dictation::test
