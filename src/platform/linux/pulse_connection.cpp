// The PulseAudio host's connections and record streams: each runs a
// threaded main loop of its own.

#include "platform/linux/pulse_connection.hpp"

#include <pulse/rtclock.h>

#include <chrono>
#include <cstring>

#include <fmt/format.h>

namespace ql::platform {

// Starts the loop's thread, then sleeps on the loop's signal until the context is ready, has
// failed or the timer has fired. Each failed return runs the destructor, which reads started_ to
// know whether there is a thread to lock against and stop. The callbacks keep c.get(), which stays
// valid because moving the unique_ptr does not move the object.
Result<std::unique_ptr<PulseConnection>> PulseConnection::connect(const std::string& server, const char* name,
                                                                  const char* thread_name) {
  auto c = std::unique_ptr<PulseConnection>(new PulseConnection());
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return fail("Failed to create the PulseAudio main loop");
  pa_threaded_mainloop_set_name(c->loop_, thread_name);
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), name);
  if (!c->context_) return fail("Failed to create the PulseAudio context");
  pa_context_set_state_callback(c->context_, &PulseConnection::state_cb, c.get());
  if (pa_context_connect(c->context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0)
    return fail(fmt::format("Failed to connect to the sound server: {}", pa_strerror(pa_context_errno(c->context_))));
  if (pa_threaded_mainloop_start(c->loop_) < 0) return fail("Failed to start the PulseAudio main loop");
  c->started_ = true;
  // The loop's thread runs from here on, so the context is touched only under the lock. Declared
  // after c, the lock is released first on a failed return; the destructor stops the loop, which
  // must not happen with the lock held.
  Lock lock(*c);
  // A server that accepts the socket but never answers must not hold the
  // caller for good.
  pa_time_event* timer = pa_context_rttime_new(
      c->context_, pa_rtclock_now() + std::chrono::microseconds(kPulseConnectTimeout).count(),
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        // Runs on the loop's thread with the loop lock held, so the flag needs no atomic.
        auto* conn = static_cast<PulseConnection*>(self);
        conn->connect_timed_out_ = true;
        conn->signal();
      },
      c.get());
  auto cancel_timer = [&] {
    if (timer) pa_threaded_mainloop_get_api(c->loop_)->time_free(timer);
    timer = nullptr;
  };
  for (;;) {
    auto state = pa_context_get_state(c->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      cancel_timer();
      return fail(fmt::format("Failed to connect to the sound server: {}", pa_strerror(pa_context_errno(c->context_))));
    }
    if (c->connect_timed_out_) {
      cancel_timer();
      return fail(fmt::format("Failed to connect to the sound server: it did not answer within {} s",
                              kPulseConnectTimeout.count()));
    }
    // Gives up the lock while asleep and holds it again on return. Other signals can end the wait
    // too, so the state is read afresh each time.
    pa_threaded_mainloop_wait(c->loop_);
  }
  cancel_timer();
  // Set only on success: a failure while connecting is told by the returned error, not by the lost
  // hook.
  c->ready_once_ = true;
  return c;
}

PulseConnection::~PulseConnection() {
  if (context_) {
    if (started_) pa_threaded_mainloop_lock(loop_);
    // The callbacks go first, so that the disconnect below does not reach state_cb and count as a
    // lost connection.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (started_) pa_threaded_mainloop_unlock(loop_);
  }
  if (loop_) {
    // Waits for the loop's thread to end, so it comes after the unlock: that thread needs the lock
    // to finish.
    if (started_) pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
}

void PulseConnection::state_cb(pa_context* ctx, void* self) {
  auto* c = static_cast<PulseConnection*>(self);
  // The exchange lets only the first failed or terminated state through, so the hook runs at most
  // once.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) && !c->failed_.exchange(true, std::memory_order_acq_rel) &&
      c->ready_once_ && c->lost_hook_)
    c->lost_hook_(pa_strerror(pa_context_errno(ctx)));
  c->signal();
}

Result<std::unique_ptr<PulseRecord>> PulseRecord::open(const std::string& server, const char* client,
                                                       const char* thread_name, const char* name,
                                                       const pa_sample_spec& spec, const std::string& device,
                                                       std::uint32_t fragment_ms, pa_stream_flags_t extra_flags,
                                                       Hook on_read, Hook on_state) {
  if (!pa_sample_spec_valid(&spec)) return fail("Invalid stream configuration");
  auto r = std::unique_ptr<PulseRecord>(new PulseRecord());
  r->connection_ = QL_TRY(PulseConnection::connect(server, client, thread_name));
  r->on_read_ = std::move(on_read);
  r->on_state_ = std::move(on_state);
  PulseConnection::Lock lock(*r->connection_);
  r->stream_ = pa_stream_new(r->connection_->context(), name, &spec, nullptr);
  if (!r->stream_) return fail(r->connection_->last_error());
  pa_stream_set_state_callback(r->stream_, &PulseRecord::state_cb, r.get());
  pa_stream_set_read_callback(r->stream_, &PulseRecord::read_cb, r.get());
  pa_buffer_attr attr;
  // All bits set means -1 in each field, which leaves the choice to the server; only fragsize is
  // then given. For example, 20 ms of 48000 Hz stereo float is 960 frames of 8 bytes, so 7680
  // bytes.
  std::memset(&attr, 0xff, sizeof attr);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_ms * PA_USEC_PER_MSEC, &spec));
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | extra_flags);
  if (pa_stream_connect_record(r->stream_, device.c_str(), &attr, flags) < 0)
    return fail(r->connection_->last_error());
  for (;;) {
    auto state = pa_stream_get_state(r->stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return fail(r->connection_->last_error());
    r->connection_->wait_signal();
  }
  return r;
}

PulseRecord::~PulseRecord() {
  // Null when open() failed before it had a connection; there is then no stream either.
  if (connection_) {
    PulseConnection::Lock lock(*connection_);
    if (stream_) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }
  // Outside the lock's scope, because this stops the loop.
  connection_.reset();
}

Result<void> PulseRecord::cork(bool paused) {
  PulseConnection::Lock lock(*connection_);
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return fail("The stream is no longer available");
  // Wakes connection_->wait(), which sleeps until the operation has ended.
  auto done = [](pa_stream*, int, void* self) { static_cast<PulseRecord*>(self)->connection_->signal(); };
  if (!connection_->wait(pa_stream_cork(stream_, paused ? 1 : 0, done, this))) return fail(connection_->last_error());
  return {};
}

// Runs during open() as well, whose wait it signals, so on_state_ also sees the states before
// ready.
void PulseRecord::state_cb(pa_stream* s, void* self) {
  auto* r = static_cast<PulseRecord*>(self);
  r->connection_->signal();
  if (r->on_state_) r->on_state_(s);
}

void PulseRecord::read_cb(pa_stream* s, std::size_t, void* self) {
  auto* r = static_cast<PulseRecord*>(self);
  if (r->on_read_) r->on_read_(s);
}

}  // namespace ql::platform
