#pragma once
// The finalisers still busy with a stopped session's audio. A recording's
// tear-down hands its mixer and save tasks to a detached finaliser; the
// program's exit must not end the runtime while one of them is still
// writing the files, so it waits here (bounded) until every finaliser has
// seen its audio finished.
//
// Safe for concurrent use by multiple threads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace ql::recording_core {

class SessionFinalizers {
 public:
  // Held by one finaliser until its audio is finished; releasing it (or
  // dropping it) counts the finaliser as settled.
  class AudioPending {
   public:
    explicit AudioPending(std::shared_ptr<SessionFinalizers> owner) : owner_(std::move(owner)) {}
    AudioPending(const AudioPending&) = delete;
    AudioPending& operator=(const AudioPending&) = delete;
    ~AudioPending() { release(); }
    void release();

   private:
    std::shared_ptr<SessionFinalizers> owner_;
  };

  // Counts one more finaliser whose audio is not finished yet.
  static std::unique_ptr<AudioPending> begin(const std::shared_ptr<SessionFinalizers>& finalizers);

  // Finalisers whose audio is not finished yet.
  std::size_t pending() const;
  // Blocks the calling thread (never a runtime worker) until no finaliser
  // is pending or `limit` of real time passed; true when none is pending.
  bool wait_until_settled(std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  std::condition_variable settled_;
  std::size_t pending_ = 0;
};

}  // namespace ql::recording_core
