#pragma once
// SimLaunchAtLogin: launch at login for tests. The registration is a flag;
// the next operation of a kind can be made to fail with a given text.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/launch_at_login.hpp"

namespace ql::platform {

class SimLaunchAtLogin final : public LaunchAtLogin {
 public:
  enum class Op { Enable, Disable, IsEnabled };

  Result<void> enable() override;
  Result<void> disable() override;
  Result<bool> is_enabled() const override;
  // An installed program unless set_program said otherwise.
  Result<LaunchProgram> program() const override;
  void set_program(LaunchProgram program);

  // The next `op` fails with `text` (once).
  void fail_next(Op op, std::string text);
  // Changes the registration behind the program's back (a user removing it
  // in the desktop's settings).
  void set_registered(bool on);
  bool registered() const;
  // Successful and failed enable/disable calls so far, as "enable",
  // "disable", "enable failed", ...
  std::vector<std::string> calls() const;

 private:
  std::optional<std::string> take_failure(Op op) const;

  mutable std::mutex mutex_;
  bool registered_ = false;
  LaunchProgram program_{"/usr/bin/quillory-recorder", true};
  mutable std::optional<std::pair<Op, std::string>> failure_;
  std::vector<std::string> calls_;
};

}  // namespace ql::platform
