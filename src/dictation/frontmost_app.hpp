#pragma once
// The application the user was working in. Dictated text is pasted there,
// but by the time it is ready the front window is often one of this
// program's own (the dictation bar), so a tracker keeps the last front
// application that was not this program, looking every 250 ms.
//
// Meeting detection asks the same platform interface (DesktopWindows) for
// the front window and window titles; this file holds only what dictation
// keeps of it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"
#include "platform/desktop_windows.hpp"

namespace ql::dictation {

inline constexpr std::chrono::milliseconds kFrontmostTrackerPeriod{250};

// A front application as seen at one look. Copied freely.
struct FrontmostApp {
  // The program file's name without ".exe" suffixes, or failing that the
  // window's title, trimmed.
  std::string name;
  platform::WindowHandle window = 0;
  std::uint32_t process_id = 0;
  // The program file's name as it is, when it could be read.
  std::optional<std::string> executable;
  bool operator==(const FrontmostApp&) const = default;

  // Whether the paste target name (trimmed and lower-cased by the caller)
  // names this application: the whole name or the whole program file name,
  // lower-cased, equal to it. Parts of names do not count ("code" does not
  // name "vscode").
  bool matches_target(std::string_view target_name) const;
};

// The application name a program file gives: its last path component
// with ".exe" removed from the end as often as it is there (case
// sensitive: "App.EXE" stays); none when nothing but white space is left.
std::optional<std::string> app_name_from_program_file(const std::filesystem::path& program);

// The front application: none when no window is in front, its process
// cannot be told, it is `own_process_id` (this program never reports
// itself), or neither its program file nor its title gives a name. Blocks
// for a few round trips to the display; takes no lock of the tracker.
std::optional<FrontmostApp> frontmost_app_info(platform::DesktopWindows& windows, std::uint32_t own_process_id);
// The same on the services record's desktop windows, for this process;
// none when there are none (no display, a Wayland session).
std::optional<FrontmostApp> frontmost_app_info(const DictationServices& services);

// The last front application that was not this program, and the task that
// keeps it current. One per program, in the services record; safe for
// concurrent use.
class FrontmostAppTracker {
 public:
  FrontmostAppTracker() = default;
  // Cancels the task.
  ~FrontmostAppTracker();
  FrontmostAppTracker(const FrontmostAppTracker&) = delete;
  FrontmostAppTracker& operator=(const FrontmostAppTracker&) = delete;

  // A copy of the record; none until an application other than this
  // program was seen in front.
  std::optional<FrontmostApp> last() const;
  void remember(FrontmostApp app);

  // The first call starts the task and answers its handle; later calls
  // answer none. The task looks at once, then every kFrontmostTrackerPeriod on the
  // runtime's clock, replacing the record whenever it sees an application
  // (and keeping it when it sees none), until cancelled or the tracker is
  // gone.
  std::optional<JoinHandle<void>> start(Runtime& runtime, const std::shared_ptr<FrontmostAppTracker>& self,
                                        std::shared_ptr<platform::DesktopWindows> windows);
  // Cancels the task (shut-down); the record stays.
  void stop();

 private:
  mutable std::mutex mutex_;
  std::optional<FrontmostApp> last_;
  std::atomic<bool> started_{false};
  std::optional<JoinHandle<void>> task_;
};

// Starts the record's tracker's task once (among the record's background
// tasks when it has them); nothing happens without desktop windows.
void start_frontmost_app_tracker(const DictationServices& services);

// The front application's name: the tracker is started; the application in
// front now when it is not this program, else the tracker's last record;
// none when neither gives one. Never fails.
Task<std::optional<std::string>> get_frontmost_app(DictationServices services);

}  // namespace ql::dictation
