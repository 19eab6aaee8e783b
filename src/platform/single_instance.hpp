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
  Primary,    // this process runs the program; the callback is armed
  Secondary,  // the primary has been told; this process should exit 0
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Claims the per-user instance or hands `args` and `cwd` over to the
  // process that holds it. Fails when neither can be done (the instance
  // folder is unusable, or the holder does not answer in time).
  virtual Result<InstanceRole> acquire(const std::vector<std::string>& args, const std::string& cwd,
                                       SecondInstanceCallback on_second_instance) = 0;
};

}  // namespace ql::platform
