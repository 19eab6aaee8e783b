#pragma once
// SimMeetingProbes: the meeting probes as a test scripts them. The test sets
// the process names and the UDP lines (or the errors reading them gives),
// can make every call take a while (a slow machine) or hang until released
// (a stuck one), and counts the calls. Safe for concurrent use.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/meeting_probes.hpp"

namespace ql::platform {

class SimMeetingProbes final : public MeetingProbes {
 public:
  void set_process_names(Result<std::vector<std::string>> names);
  void set_udp_lines(Result<std::vector<std::string>> lines);
  // Each later call spends `delay` of real time before it answers.
  void set_delay(std::chrono::milliseconds delay);
  // Later calls block until release(). Whoever calls must keep the probes
  // alive meanwhile (the meeting probes' threads hold them shared).
  void hold();
  void release();

  Result<std::vector<std::string>> running_process_names() override;
  Result<std::vector<std::string>> udp_endpoint_lines() override;

  int process_calls() const;
  int udp_calls() const;
  // Calls blocked by hold() right now.
  int held_calls() const;

 private:
  // Applies the delay and the hold, counting into `counter`.
  void pass_gate(int& counter);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  Result<std::vector<std::string>> names_ = std::vector<std::string>{};
  Result<std::vector<std::string>> lines_ = std::vector<std::string>{};
  std::chrono::milliseconds delay_{0};
  bool held_ = false;
  int held_calls_ = 0;
  int process_calls_ = 0;
  int udp_calls_ = 0;
};

}  // namespace ql::platform
