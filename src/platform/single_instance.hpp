#pragma once
// One running copy of the program per user. The first start becomes the
// primary and listens; a later start hands its arguments and working
// folder to the primary, which calls its callback, and then ends.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

// Runs in the primary, on the single-instance listener's thread.
using SecondInstanceCallback = std::function<void(std::vector<std::string> args, std::string cwd)>;

enum class InstanceRole {
  Primary,     // this process runs the program; the callback is armed
  Secondary,   // the primary has been told; this process should exit 0
  Unanswered,  // another process holds the instance but did not take the
               // hand-over in time; this one must not run beside it
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Claims the per-user instance or hands `args` and `cwd` over to the
  // process that holds it (Unanswered when the holder does not answer in
  // time). Fails when the instance folder is unusable, so that it cannot be
  // told whether another copy runs.
  virtual Result<InstanceRole> acquire(const std::vector<std::string>& args, const std::string& cwd,
                                       SecondInstanceCallback on_second_instance) = 0;
};

}  // namespace ql::platform
