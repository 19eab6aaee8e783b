#pragma once
// Single instance on Linux: an exclusive lock on a file in a private
// per-user folder ($XDG_RUNTIME_DIR/com.quillory.recorder) decides the
// primary; the primary listens on a local socket beside it, and a later
// start sends its arguments and working folder there and waits for the
// primary's answer before it ends. Only a peer running as the same user is
// heard.

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/single_instance.hpp"

namespace ql::platform {

class UnixSocketSingleInstance final : public SingleInstance {
 public:
  // How long a second start tries to reach the primary (which may still be
  // between taking the lock and listening) and waits for its answer.
  static constexpr std::chrono::milliseconds kHandOverTimeout{5000};

  // `folder` holds "instance.lock" and "instance.sock"; it is created with
  // mode 0700 and refused when it is a symbolic link, another user's, or
  // open to others. `hand_over_timeout`: see kHandOverTimeout.
  explicit UnixSocketSingleInstance(std::filesystem::path folder,
                                    std::chrono::milliseconds hand_over_timeout = kHandOverTimeout);
  // Stops the listener and releases the lock.
  ~UnixSocketSingleInstance() override;
  UnixSocketSingleInstance(const UnixSocketSingleInstance&) = delete;
  UnixSocketSingleInstance& operator=(const UnixSocketSingleInstance&) = delete;

  // $XDG_RUNTIME_DIR/com.quillory.recorder; without a runtime folder, the
  // application data folder's "run" folder.
  static Result<std::filesystem::path> default_folder();

  Result<InstanceRole> acquire(const std::vector<std::string>& args, const std::string& cwd,
                               SecondInstanceCallback on_second_instance) override;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  Result<void> prepare_folder() const;
  Result<void> start_listening(SecondInstanceCallback callback);
  Result<InstanceRole> hand_over(const std::vector<std::string>& args, const std::string& cwd) const;
  void listen_loop(SecondInstanceCallback callback);

  std::filesystem::path folder_;
  std::chrono::milliseconds hand_over_timeout_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread listener_;
};

}  // namespace ql::platform
