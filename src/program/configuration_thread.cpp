/*
 * Runs the configuration builder on a pthread with an explicit stack size, waits for it, and
 * passes the outcome back through a job on the caller's stack.
 */
#include "program/configuration_thread.hpp"

#include <pthread.h>

#include <cstddef>
#include <exception>

namespace ql::program {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;  // 8,388,608 bytes

struct ContextJob {
  std::optional<Result<config::ApplicationContext>> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result = config::build_application_context();
  } catch (const std::exception& e) {
    // An exception leaving a thread's start routine would end the process, so it becomes an error
    // value.
    job->result = fail(e.what());
  }
  return nullptr;
}

}  // namespace

std::optional<Result<config::ApplicationContext>> build_context_on_own_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  ContextJob job;
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) return std::nullopt;
  // The thread writes into `job` in this frame, so the join must precede the read and the return.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace ql::program
