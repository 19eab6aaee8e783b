#pragma once
// TranscriptionActivity: the recordings' own transcriptions that run on
// this machine now (a live transcription on the local engine, the pass
// over a stopped recording's saved audio), counted, so that other heavy
// work (a local language model's run) can make room for them. Whisper runs
// on a few processor threads and must keep up with the speech: on a small
// machine a model run beside it makes the live transcript drop audio and
// the final pass crawl, and the model's own run slow down past its limit.
//
// Whoever transcribes takes a Hold for as long as it does; whoever must
// make room reads in_progress() and is called back on every change.
//
// Safe for concurrent use from any task or thread. A callback runs on the
// thread that changed the count, after the change, outside every lock of
// this object except the one that keeps the callback list (so it must not
// take a hold, or subscribe, itself).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/counted_hold.hpp"

namespace ql {

class TranscriptionActivity : public std::enable_shared_from_this<TranscriptionActivity> {
  void end();

 public:
  // Processor threads one transcription keeps busy (the Whisper engine's).
  static constexpr unsigned kThreadsPerTranscription = 2;

  // One transcription in progress, until released (or destroyed).
  using Hold = CountedHold<TranscriptionActivity, &TranscriptionActivity::end>;

  // A callback's registration; unregisters when destroyed, after any call
  // of it under way has returned.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept : owner_(std::move(other.owner_)), id_(other.id_) {}
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset();

   private:
    friend class TranscriptionActivity;
    Subscription(std::weak_ptr<TranscriptionActivity> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    std::weak_ptr<TranscriptionActivity> owner_;
    std::uint64_t id_ = 0;
  };

  // Marks one more transcription in progress. Create the object with
  // std::make_shared: the hold keeps it alive.
  Hold begin();

  // The transcriptions in progress now.
  std::size_t in_progress() const { return count_.load(std::memory_order_acquire); }
  // The processor threads they keep busy.
  unsigned busy_threads() const { return static_cast<unsigned>(in_progress()) * kThreadsPerTranscription; }

  // Calls `changed` after every later change of the count.
  Subscription subscribe(std::function<void()> changed);

 private:
  void notify();

  std::atomic<std::size_t> count_{0};
  std::mutex callbacks_mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
};

}  // namespace ql
