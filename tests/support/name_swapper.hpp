#pragma once
// A thread that keeps replacing one name in a recording's folder, the way a
// hostile process would race a check: in turn, the recording's own file
// (kept as a hard link beside it) and a fresh symbolic link to a file
// outside the recordings are renamed over `name`, each rename atomic, so
// the name always exists and is now the checked file, now the link.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace ql::test {

class NameSwapper {
 public:
  // `name` must exist (a regular file) when the swapper starts.
  NameSwapper(std::filesystem::path name, std::filesystem::path outside)
      : name_(std::move(name)), outside_(std::move(outside)) {
    const auto folder = name_.parent_path();
    keep_ = folder / ".keep";
    fresh_ = folder / ".fresh";
    std::filesystem::create_hard_link(name_, keep_);
    thread_ = std::thread([this] { run(); });
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;
  // Stops with the recording's own file back under `name`.
  ~NameSwapper() {
    stop_ = true;
    thread_.join();
    ::unlink(fresh_.c_str());
    ::link(keep_.c_str(), fresh_.c_str());
    ::rename(fresh_.c_str(), name_.c_str());
    ::unlink(keep_.c_str());
  }
  std::uint64_t swaps() const { return swaps_; }

 private:
  void run() {
    while (!stop_) {
      ::unlink(fresh_.c_str());
      if (::symlink(outside_.c_str(), fresh_.c_str()) == 0) ::rename(fresh_.c_str(), name_.c_str());
      std::this_thread::yield();
      ::unlink(fresh_.c_str());
      if (::link(keep_.c_str(), fresh_.c_str()) == 0) ::rename(fresh_.c_str(), name_.c_str());
      swaps_.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
    }
  }

  std::filesystem::path name_;
  std::filesystem::path outside_;
  std::filesystem::path keep_;
  std::filesystem::path fresh_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> swaps_{0};
  std::thread thread_;
};

}  // namespace ql::test
