/*
 * Answers both probes from scripted results, after each call has passed a shared gate that counts
 * it, blocks it while held and then applies the delay.
 */
#include "platform/sim/sim_meeting_probes.hpp"

#include <thread>

namespace ql::platform {

void SimMeetingProbes::set_process_names(Result<std::vector<std::string>> names) {
  std::lock_guard lock(mutex_);
  names_ = std::move(names);
}

void SimMeetingProbes::set_udp_lines(Result<std::vector<std::string>> lines) {
  std::lock_guard lock(mutex_);
  lines_ = std::move(lines);
}

void SimMeetingProbes::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void SimMeetingProbes::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void SimMeetingProbes::release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  released_.notify_all();
}

void SimMeetingProbes::pass_gate(int& counter) {
  std::chrono::milliseconds delay;
  {
    std::unique_lock lock(mutex_);
    ++counter;
    // Copied under the lock so the sleep can run without it; a delay set while this call is held
    // does not affect it.
    delay = delay_;
    if (held_) {
      ++held_calls_;
      // Waiting gives up the mutex, so release() and the setters can still run. The condition is
      // checked again on each wake-up.
      released_.wait(lock, [this] { return !held_; });
      --held_calls_;
    }
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

Result<std::vector<std::string>> SimMeetingProbes::running_process_names() {
  // The gate must finish before the lock below, as it takes the same mutex. Names set while the
  // call was held or sleeping are the ones returned.
  pass_gate(process_calls_);
  std::lock_guard lock(mutex_);
  return names_;
}

Result<std::vector<std::string>> SimMeetingProbes::udp_endpoint_lines() {
  pass_gate(udp_calls_);
  std::lock_guard lock(mutex_);
  return lines_;
}

int SimMeetingProbes::process_calls() const {
  std::lock_guard lock(mutex_);
  return process_calls_;
}

int SimMeetingProbes::udp_calls() const {
  std::lock_guard lock(mutex_);
  return udp_calls_;
}

int SimMeetingProbes::held_calls() const {
  std::lock_guard lock(mutex_);
  return held_calls_;
}

}  // namespace ql::platform
