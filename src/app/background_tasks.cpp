#include "app/background_tasks.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace ql::app {

void BackgroundTasks::add(JoinHandle<void> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void BackgroundTasks::add_thread(std::function<void()> stop_and_join) {
  std::lock_guard lock(mutex_);
  threads_.push_back(std::move(stop_and_join));
}

void BackgroundTasks::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& task : tasks_) task.cancel();
}

std::size_t BackgroundTasks::stop_all(Runtime& rt, std::chrono::milliseconds limit) {
  std::vector<JoinHandle<void>> tasks;
  std::vector<std::function<void()>> threads;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    threads.swap(threads_);
  }
  for (auto& task : tasks) task.cancel();
  // The join owns its copy of the handles: when the limit passes it is left
  // running on the runtime, after this frame is gone.
  auto joining = std::make_shared<std::vector<JoinHandle<void>>>(tasks);
  auto join_all = [joining]() -> Task<void> {
    for (auto& task : *joining) {
      try {
        co_await task.join();
      } catch (...) {
        // Cancelled, or failed: either way it has ended, which is all that
        // counts here (a failure was logged by the task's own wrapper).
      }
    }
  };
  try {
    rt.block_on(std::move(join_all), limit);
  } catch (const std::runtime_error&) {
    // The limit passed; the count below says how many are left.
  }
  for (auto& stop_and_join : threads) stop_and_join();
  return static_cast<std::size_t>(
      std::count_if(tasks.begin(), tasks.end(), [](const JoinHandle<void>& t) { return !t.is_finished(); }));
}

}  // namespace ql::app
