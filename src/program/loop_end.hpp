#pragma once
// The event loop's ending: an exit code, or a restart. The first ending
// asked for holds; the shell's exit and restart hooks ask for it.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace ql::program {

// Safe for concurrent use.
class LoopEnd {
 public:
  void exit(int code) { finish(code, false); }
  void restart() { finish(0, true); }
  // Waits for the end; returns {code, restart}.
  std::pair<int, bool> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return code_.has_value(); });
    return {*code_, restart_};
  }

 private:
  void finish(int code, bool restart) {
    std::lock_guard lock(mutex_);
    if (code_) return;
    code_ = code;
    restart_ = restart;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<int> code_;
  bool restart_ = false;
};

}  // namespace ql::program
