#include "app/smoke_check.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "app/background_tasks.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::app {

bool smoke_check_requested(const std::vector<std::string>& args, std::optional<std::string_view> env_value) {
  for (const auto& arg : args) {
    if (arg == kSmokeCheckArgument) return true;
  }
  return env_value && text::is_valid_utf8(*env_value);
}

bool smoke_check_requested(const std::vector<std::string>& args) {
  const char* value = std::getenv(kSmokeCheckEnv);
  return smoke_check_requested(args, value ? std::optional<std::string_view>(value) : std::nullopt);
}

namespace {

SmokeCheckExits with_defaults(platform::Shell& shell, SmokeCheckExits exits) {
  if (!exits.orderly) exits.orderly = [&shell](int code) { shell.exit(code); };
  if (!exits.immediate) {
    exits.immediate = [](int code) {
      // The process ends without unwinding; give the queued lines to the file first.
      if (auto* logger = log::logger()) logger->flush();
      std::_Exit(code);
    };
  }
  return exits;
}

}  // namespace

Task<int> run_smoke_check(AppServices app, std::shared_ptr<StartupHealth> health, SmokeCheckExits exits) {
  exits = with_defaults(app.shell, std::move(exits));
  Clock& clock = app.clock();
  const Instant start = clock.now();
  for (;;) {
    co_await sleep_for(clock, kSmokePollInterval);
    if (health->front_end_healthy()) {
      QL_WARN("[SmokeCheck]", "Frontend reported healthy; exiting 0");
      health->clear_persisted_startup_state(app.settings);
      exits.orderly(kSmokeExitHealthy);
      co_return kSmokeExitHealthy;
    }
    if (!health->get_startup_mode().is_normal()) {
      QL_ERROR("[SmokeCheck]", "App entered safe-mode recovery; exiting 3");
      health->clear_persisted_startup_state(app.settings);
      exits.immediate(kSmokeExitSafeMode);
      co_return kSmokeExitSafeMode;
    }
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count();
    if (whole_seconds >= kSmokeGiveUpAfterWholeSeconds) break;
  }
  QL_ERROR("[SmokeCheck]", "Frontend never reported healthy within {}s; exiting 2", kSmokeReportedSeconds);
  health->clear_persisted_startup_state(app.settings);
  exits.immediate(kSmokeExitTimedOut);
  co_return kSmokeExitTimedOut;
}

Result<void> start_smoke_check_thread(const AppServices& app, std::shared_ptr<StartupHealth> health,
                                      SmokeCheckExits exits) {
  // The check keeps its own event loop, so a stalled runtime cannot stall it.
  auto io = std::make_shared<boost::asio::io_context>();
  // The thread's copy holds no share of the tasks that come to hold it.
  AppServices check = app;
  check.background_tasks.reset();
  std::thread thread;
  try {
    thread = std::thread([check, io, health = std::move(health), exits = std::move(exits)]() mutable {
      auto guard = boost::asio::make_work_guard(*io);
      boost::asio::co_spawn(*io, run_smoke_check(check, std::move(health), std::move(exits)),
                            [&guard](std::exception_ptr error, int) {
                              if (error) QL_ERROR("[SmokeCheck]", "Smoke check stopped unexpectedly");
                              guard.reset();
                            });
      io->run();
    });
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
  const auto& tasks = app.background_tasks;
  if (!tasks) {
    thread.detach();
    return {};
  }
  // Joined at shut-down: the check reaches the shell, the health record and
  // the runtime's clock, which all go after it. Its pending sleep is
  // dropped with its loop.
  struct SmokeCheckThread {
    std::shared_ptr<boost::asio::io_context> io;
    std::thread thread;
    // Never joined (the tasks went without a shut-down): it ends on its own.
    ~SmokeCheckThread() {
      if (thread.joinable()) thread.detach();
    }
  };
  auto held = std::make_shared<SmokeCheckThread>();
  held->io = io;
  held->thread = std::move(thread);
  tasks->add_thread([held] {
    held->io->stop();
    // The check's own orderly exit can lead here on its thread.
    if (held->thread.joinable() && held->thread.get_id() != std::this_thread::get_id()) held->thread.join();
  });
  return {};
}

}  // namespace ql::app
