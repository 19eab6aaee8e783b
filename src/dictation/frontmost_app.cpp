// Finds the application in front by asking the desktop for the window, its process and then a
// name. A background task repeats that look and stores each hit in the tracker, whose mutex guards
// the record and the task handle. A request for the name starts the task if needed, looks once
// itself and uses the tracker's record only when that look finds nothing, for example because this
// program is in front.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::frontmost"
#include "dictation/frontmost_app.hpp"

#include <unistd.h>

#include "app/background_tasks.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::dictation {
namespace {

namespace fs = std::filesystem;

// Malformed bytes in a file name become U+FFFD, as titles do.
std::string program_file_name_text(const fs::path& program) {
  std::string name = program.filename().string();
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) text::append_utf8(out, text::decode_utf8(name, i));
  return out;
}

// Holds the tracker weakly so that the task does not keep it alive. The strong reference is taken
// after the look and dropped at the end of each round, so once the other owners are gone the next
// round ends the task.
Task<void> run_frontmost_app_tracker(Runtime& runtime, std::weak_ptr<FrontmostAppTracker> weak,
                                     std::shared_ptr<platform::DesktopWindows> windows) {
  const auto own = static_cast<std::uint32_t>(::getpid());
  Interval ticks(runtime.clock(), kFrontmostTrackerPeriod);
  for (;;) {
    co_await ticks.tick();
    // The look waits on the display, so it runs as blocking work away from the coroutine; the
    // lambda's own shared pointer keeps the windows object alive meanwhile.
    auto seen = co_await run_blocking(runtime, [windows, own] { return frontmost_app_info(*windows, own); });
    auto tracker = weak.lock();
    if (!tracker) co_return;
    if (seen) tracker->remember(std::move(*seen));
  }
}

}  // namespace

bool FrontmostApp::matches_target(std::string_view target_name) const {
  if (text::unicode_lower(name) == target_name) return true;
  return executable && text::unicode_lower(*executable) == target_name;
}

// "tool.exe.exe" gives "tool", while a file named just ".exe" is left empty and gives none, which
// sends the caller to the window title.
std::optional<std::string> app_name_from_program_file(const fs::path& program) {
  std::string name = program_file_name_text(program);
  while (name.ends_with(".exe")) name.erase(name.size() - 4);
  if (text::is_blank(name)) return std::nullopt;
  return name;
}

std::optional<FrontmostApp> frontmost_app_info(platform::DesktopWindows& windows, std::uint32_t own_process_id) {
  auto window = windows.foreground_window();
  if (!window) return std::nullopt;
  auto process = windows.window_process_id(*window);
  if (!process || *process == 0 || *process == own_process_id) return std::nullopt;
  FrontmostApp app{{}, *window, *process, std::nullopt};
  // The program file's name first; the title when the process cannot be
  // looked into (another user's) or its file name gives nothing.
  if (auto program = windows.process_image_path(*process)) {
    // Set before the name is tried, so an application that ends up named by its title still
    // carries its file name for matches_target.
    app.executable = program_file_name_text(*program);
    if (auto name = app_name_from_program_file(*program)) {
      app.name = std::move(*name);
      return app;
    }
  }
  auto title = windows.window_title(*window);
  if (!title) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*title);
  if (trimmed.empty()) return std::nullopt;
  app.name = std::string(trimmed);
  return app;
}

std::optional<FrontmostApp> frontmost_app_info(const DictationServices& services) {
  const auto& windows = services.desktop.windows;
  if (!windows) return std::nullopt;
  return frontmost_app_info(*windows, static_cast<std::uint32_t>(::getpid()));
}

FrontmostAppTracker::~FrontmostAppTracker() { stop(); }

std::optional<FrontmostApp> FrontmostAppTracker::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void FrontmostAppTracker::remember(FrontmostApp app) {
  std::lock_guard lock(mutex_);
  last_ = std::move(app);
}

std::optional<JoinHandle<void>> FrontmostAppTracker::start(Runtime& runtime,
                                                           const std::shared_ptr<FrontmostAppTracker>& self,
                                                           std::shared_ptr<platform::DesktopWindows> windows) {
  // The exchange lets exactly one caller through even when several start at once. The flag is not
  // reset by stop, so a stopped tracker cannot be started again.
  if (started_.exchange(true)) return std::nullopt;
  auto task = spawn(runtime.executor(),
                    run_frontmost_app_tracker(runtime, std::weak_ptr<FrontmostAppTracker>(self), std::move(windows)));
  std::lock_guard lock(mutex_);
  task_ = task;
  return task;
}

void FrontmostAppTracker::stop() {
  std::lock_guard lock(mutex_);
  if (task_) task_->cancel();
}

void start_frontmost_app_tracker(const DictationServices& services) {
  if (!services.desktop.windows) return;
  auto task = services.frontmost->start(services.runtime, services.frontmost, services.desktop.windows);
  // None means that the task was already started, and its handle was given to the first caller.
  if (!task) return;
  if (services.background_tasks) services.background_tasks->add(std::move(*task));
}

Task<std::optional<std::string>> get_frontmost_app(DictationServices services) {
  start_frontmost_app_tracker(services);
  // The lambda takes its own copy of the services record, so the blocking look does not depend on
  // this coroutine's frame.
  auto seen = co_await run_blocking(services.runtime, [services] { return frontmost_app_info(services); });
  if (seen) co_return std::move(seen->name);
  if (auto last = services.frontmost->last()) co_return std::move(last->name);
  co_return std::nullopt;
}

}  // namespace ql::dictation
