#pragma once
// What meeting detection asks the machine besides its windows: the program
// names of the running processes and the UDP endpoints in use. Linux reads
// both from procfs (linux/procfs_meeting_probes.hpp); tests script them
// (sim/sim_meeting_probes.hpp). The windows come from DesktopWindows.
//
// Every call looks afresh (nothing is cached), blocks while it reads, and is
// safe for concurrent use by multiple threads. Keep them off the runtime's
// workers.

#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

class MeetingProbes {
 public:
  virtual ~MeetingProbes() = default;

  // One snapshot of the running processes: each one's program file name
  // ("zoom", "ms-teams.exe"), in no particular order, one entry per
  // process. An error when the process table cannot be read at all.
  virtual Result<std::vector<std::string>> running_process_names() = 0;

  // The UDP endpoints in use, one line each in the form the system's
  // network statistics tool prints them: "  UDP    0.0.0.0:3478    *:*"
  // (the protocol, the local address with its port after the last colon,
  // the foreign address, "*:*" when none). An error when no table can be
  // read.
  virtual Result<std::vector<std::string>> udp_endpoint_lines() = 0;
};

}  // namespace ql::platform
