#pragma once
// The PulseAudio host's connections and record streams, shared by the host
// (pulse_audio_host.cpp) and its capture streams (pulse_capture_streams.cpp).
// Private to src/platform/linux.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio_host.hpp"

namespace ql::platform {

// One connection to the server on its own threaded main loop, whose thread
// carries `thread_name`.
class PulseConnection {
 public:
  // Connects and waits until the server is ready, at most
  // kPulseConnectTimeout for a server that takes the socket and never
  // answers.
  static Result<std::unique_ptr<PulseConnection>> connect(const std::string& server, const char* name,
                                                          const char* thread_name);

  ~PulseConnection();

  class Lock {
   public:
    explicit Lock(PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // REQUIRES: the lock held. Waits until `op` ends; false when the
  // connection is gone or the operation could not start.
  bool wait(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

  // REQUIRES: the lock held.
  bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  // False once the connection failed (the server went away). Any thread.
  bool alive() const { return !failed_.load(std::memory_order_acquire); }
  std::string last_error() const { return pa_strerror(pa_context_errno(context_)); }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  void wait_signal() { pa_threaded_mainloop_wait(loop_); }

  // Called once, on the loop's thread, when a connection that was ready
  // fails. Set before the connection is shared.
  void set_lost_hook(std::function<void(std::string)> hook) { lost_hook_ = std::move(hook); }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  PulseConnection() = default;

  static void state_cb(pa_context* ctx, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
  bool connect_timed_out_ = false;  // loop lock
  bool ready_once_ = false;         // loop lock
  std::atomic<bool> failed_{false};
  std::function<void(std::string)> lost_hook_;
};

// A record stream on a connection of its own. The callbacks run on that
// connection's loop thread; destroying the stream (which stops the loop)
// guarantees that none runs afterwards.
class PulseRecord {
 public:
  using Hook = std::function<void(pa_stream*)>;

  // Connects, and waits until the stream is ready; it starts corked.
  static Result<std::unique_ptr<PulseRecord>> open(const std::string& server, const char* client,
                                                   const char* thread_name, const char* name,
                                                   const pa_sample_spec& spec, const std::string& device,
                                                   std::uint32_t fragment_ms, pa_stream_flags_t extra_flags,
                                                   Hook on_read, Hook on_state);

  ~PulseRecord();

  // Starts (false) or stops (true) the delivery.
  Result<void> cork(bool paused);

  PulseConnection& connection() { return *connection_; }
  pa_stream* stream() const { return stream_; }

 private:
  PulseRecord() = default;
  static void state_cb(pa_stream* s, void* self);
  static void read_cb(pa_stream* s, std::size_t, void* self);

  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  Hook on_read_;
  Hook on_state_;
};

// The microphone stream of `device` (pulse_capture_streams.cpp).
Result<std::unique_ptr<CaptureStream>> open_pulse_capture_stream(const std::string& server, const std::string& device,
                                                                 const InputConfig& config, CaptureCallbacks callbacks);

// What plays on an output, from its monitor source `monitor`
// (pulse_capture_streams.cpp).
Result<std::unique_ptr<LoopbackCapture>> open_pulse_loopback_capture(const std::string& server,
                                                                     const std::string& monitor, std::uint32_t rate);

}  // namespace ql::platform
