/*
 * Stands in for the system's login registration with a flag, a log of enable and disable calls and
 * one pending failure. Each operation first checks whether that failure is meant for it; if so it
 * returns the text and leaves the flag unchanged.
 */
#include "platform/sim/sim_launch_at_login.hpp"

namespace ql::platform {

std::optional<std::string> SimLaunchAtLogin::take_failure(Op op) const {
  // Callers must hold mutex_. A failure meant for another operation stays pending until that one
  // is called.
  if (!failure_ || failure_->first != op) return std::nullopt;
  auto text = std::move(failure_->second);
  failure_.reset();
  return text;
}

Result<void> SimLaunchAtLogin::enable() {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(Op::Enable)) {
    calls_.push_back("enable failed");
    return fail(*failure);
  }
  calls_.push_back("enable");
  registered_ = true;
  return {};
}

Result<void> SimLaunchAtLogin::disable() {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(Op::Disable)) {
    calls_.push_back("disable failed");
    return fail(*failure);
  }
  calls_.push_back("disable");
  registered_ = false;
  return {};
}

Result<bool> SimLaunchAtLogin::is_enabled() const {
  std::lock_guard lock(mutex_);
  // This uses up the failure even though the method is const, and unlike enable and disable it
  // logs nothing.
  if (auto failure = take_failure(Op::IsEnabled)) return fail(*failure);
  return registered_;
}

Result<LaunchProgram> SimLaunchAtLogin::program() const {
  std::lock_guard lock(mutex_);
  return program_;
}

void SimLaunchAtLogin::set_program(LaunchProgram program) {
  std::lock_guard lock(mutex_);
  program_ = std::move(program);
}

void SimLaunchAtLogin::fail_next(Op op, std::string text) {
  std::lock_guard lock(mutex_);
  // There is a single slot, so a second call replaces a failure still pending, even one for a
  // different operation.
  failure_ = std::pair{op, std::move(text)};
}

void SimLaunchAtLogin::set_registered(bool on) {
  std::lock_guard lock(mutex_);
  registered_ = on;
}

bool SimLaunchAtLogin::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::vector<std::string> SimLaunchAtLogin::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace ql::platform
