/*
 * Decides whether this process becomes the running program, and carries the command lines of later
 * starts to its handler. The claim may bring deliveries from the listener's thread before a
 * handler exists. One mutex guards both the handler and the single waiting start, so a start is
 * either handed over at once or kept for attach.
 */
#include "program/second_starts.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/logger.hpp"
#include "program/program_output.hpp"

namespace ql::program {
namespace {

std::string current_folder() {
  // The error_code overload keeps an unreadable current folder, such as a deleted one, from
  // throwing; the caller gets an empty string instead.
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

void SecondStarts::deliver(std::vector<std::string> args, std::string cwd) {
  std::lock_guard lock(mutex_);
  if (handler_) {
    // Runs with the mutex held, which is what makes detach wait for it; a handler that called back
    // into this object would deadlock.
    handler_(args, cwd);
  } else {
    // Replaces a start already waiting: if two arrive before attach, only the second is delivered.
    pending_ = std::pair{std::move(args), std::move(cwd)};
  }
}

void SecondStarts::attach(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  if (pending_) handler_(pending_->first, pending_->second);
  pending_.reset();
}

void SecondStarts::detach() {
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
}

std::optional<int> claim_single_instance(const std::vector<std::string>& args, SecondStarts& second_starts,
                                         std::unique_ptr<platform::UnixSocketSingleInstance>& claimed) {
  auto folder = platform::UnixSocketSingleInstance::default_folder();
  if (!folder) {
    QL_ERROR("[SingleInstance]", "{}", folder.error().message);
    return std::nullopt;
  }
  auto instance = std::make_unique<platform::UnixSocketSingleInstance>(*folder);
  // The callback keeps a reference, so second_starts must outlive the claimed instance.
  auto role = instance->acquire(args, current_folder(), [&second_starts](std::vector<std::string> a, std::string c) {
    second_starts.deliver(std::move(a), std::move(c));
  });
  if (!role) {
    QL_ERROR("[SingleInstance]", "Single-instance check failed, running anyway: {}", role.error().message);
    return std::nullopt;
  }
  switch (*role) {
    case platform::InstanceRole::Primary:
      claimed = std::move(instance);
      return std::nullopt;
    case platform::InstanceRole::Secondary:
      QL_INFO("[SingleInstance]", "Another instance is running; it was asked to show its window");
      print_line("Quillory Dozovoza is already running: it was asked to show its window.");
      return 0;
    case platform::InstanceRole::Unanswered:
      break;
  }
  QL_ERROR("[SingleInstance]", "Another instance holds the lock and does not answer; not starting");
  std::fprintf(stderr,
               "Quillory Dozovoza is already running, but the running copy does not answer. This start ends "
               "so that two copies do not share one library; end the other copy (or wait until it answers) "
               "and start again.\n");
  return kUnansweredExitCode;
}

}  // namespace ql::program
