#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "meeting/probe_thread.hpp"

#include <exception>

#include "core/logger.hpp"
#include "core/oneshot.hpp"
#include "core/thread_name.hpp"

namespace ql::meeting {

struct ProbeThread::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::move_only_function<void()> job;
  OneShotSender<bool> reply;
  bool has_job = false;
  bool running_job = false;
  bool stop = false;
  bool exited = false;
};

ProbeThread::ProbeThread(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {}

ProbeThread::~ProbeThread() {
  {
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->changed.notify_all();
    if (!thread_) return;
    state_->changed.wait_for(lock, kJoinBound, [this] { return state_->exited; });
    if (!state_->exited) {
      QL_WARN("[MeetingDetect]", "Probe thread {} is still inside a probe; leaving it to end by itself", name_);
      thread_->detach();
      return;
    }
  }
  thread_->join();
}

bool ProbeThread::busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->has_job || state_->running_job;
}

void ProbeThread::start_locked() {
  if (thread_) return;
  thread_.emplace([s = state_, name = name_] { thread_main(s, name); });
}

Task<bool> ProbeThread::run_erased(Clock& clock, Duration limit, std::move_only_function<void()> job) {
  auto [tx, rx] = make_oneshot<bool>();
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stop || state_->has_job || state_->running_job) co_return false;
    state_->job = std::move(job);
    state_->reply = std::move(tx);
    state_->has_job = true;
    start_locked();
    state_->changed.notify_all();
  }
  auto answer = co_await rx.recv(&clock, clock.now() + limit);
  co_return answer.has_value() && *answer;
}

// The thread holds the state (and through it its job) itself, so it may
// outlive the ProbeThread that started it.
void ProbeThread::thread_main(std::shared_ptr<State> s, std::string name) {
  set_current_thread_name(name);
  std::unique_lock lock(s->mutex);
  for (;;) {
    s->changed.wait(lock, [&] { return s->stop || s->has_job; });
    if (!s->has_job) break;
    auto job = std::move(s->job);
    auto reply = std::move(s->reply);
    s->has_job = false;
    s->running_job = true;
    lock.unlock();
    bool ok = true;
    try {
      job();
    } catch (const std::exception& e) {
      ok = false;
      QL_WARN("[MeetingDetect]", "Probe on {} failed: {}", name, e.what());
    } catch (...) {
      ok = false;
      QL_WARN("[MeetingDetect]", "Probe on {} failed", name);
    }
    // The job and its captures go before the thread says it is free again,
    // and it is free before the answer wakes the caller, whose next job
    // must not find it busy.
    job = nullptr;
    lock.lock();
    s->running_job = false;
    reply.send(ok);
    if (s->stop) break;
  }
  s->exited = true;
  s->changed.notify_all();
}

}  // namespace ql::meeting
