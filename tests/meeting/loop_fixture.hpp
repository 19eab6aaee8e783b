/*
 * Runs the detection loop under a clock that moves only when the test moves it, so tick times and
 * delays can be checked exactly. A test scripts the pass and the fakes, calls start(), moves time
 * on with advance_until() and then reads back the recorded events or state cells. The fakes are
 * shared with the services through shared pointers, so their answers can be changed while the loop
 * runs, and each guards its data with its own mutex. A test that wants a database must set it
 * before start(), which hands it to the loop.
 */
#pragma once
// The detection loop's world for its tests: the real loop, started by
// start_meeting_detection on the manual runtime, with a scripted detection
// pass (one answer per tick, then a steady one), the real AppState, fake
// operations of the take-notes window, and scripted SDK presence and
// workspace observer. Every event is kept with the clock's time.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "core/event_bus.hpp"
#include "db/database.hpp"
#include "meeting/detection_control.hpp"
#include "meeting/detector.hpp"
#include "meeting/loop_neighbours.hpp"
#include "meeting/warm_mic_armed.hpp"
#include "meeting_fixture.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"

namespace ql::meeting::test {

using namespace std::chrono_literals;

// A record as the pass would give it.
inline MeetingInfo signal(const char* method, float confidence, bool active,
                          std::optional<std::string> app = std::string("Zoom")) {
  // A null method leaves detection_method empty instead of building a string from a null pointer,
  // so tests can also make a record with no method. Pass std::nullopt as app for a record without
  // an application; the default is "Zoom".
  MeetingInfo info;
  info.is_active = active;
  info.app_name = std::move(app);
  info.confidence = confidence;
  if (method) info.detection_method = method;
  return info;
}

// The pass: the scripted answers one per call, then `steady`.
struct ScriptedPass {
  std::mutex mutex;
  // Entries are results, not bare records, so a single tick can be made to fail and the next to
  // succeed.
  std::deque<Result<MeetingInfo>> script;
  Result<MeetingInfo> steady = MeetingInfo{};
  std::vector<Instant> calls;

  // Clearing the script makes the new answer count from the very next call; otherwise leftover
  // scripted answers would still be served first.
  void set(Result<MeetingInfo> answer) {
    std::lock_guard lock(mutex);
    script.clear();
    steady = std::move(answer);
  }
  int count() {
    std::lock_guard lock(mutex);
    return static_cast<int>(calls.size());
  }
};

// Answers are whatever the test has set. The process lookup and the Slack huddle evidence are
// fixed at "nothing" and "unknown", so a test cannot steer the loop through them.
class FakeSdkPresence final : public SdkMeetingPresence {
 public:
  std::optional<std::string> last_sdk_meeting_identity() override {
    std::lock_guard lock(mutex_);
    return last_identity_;
  }
  // While a recording is active the window is withheld even if one is set, so a test can leave it
  // in place across the start of a recording.
  std::optional<SdkMeetingWindow> fresh_sdk_meeting_window(bool recording_active) override {
    std::lock_guard lock(mutex_);
    if (recording_active) return std::nullopt;
    return window_;
  }
  // A meeting the test has not described is unknown, with a reason text, which is different from
  // having ended. Use set_presence with the same meeting string the loop will ask for, since the
  // lookup is exact.
  SdkPresenceAnswer sdk_presence_for_meeting(std::string_view meeting) override {
    std::lock_guard lock(mutex_);
    auto it = presence_.find(std::string(meeting));
    if (it == presence_.end()) return {MeetingPresence::unknown(), "no-sdk-meeting-observed"};
    return it->second;
  }
  std::optional<std::string> sdk_meeting_for_process(std::optional<std::uint32_t>, Instant) override {
    return std::nullopt;
  }
  MeetingPresence slack_huddle_closure_evidence() override { return MeetingPresence::unknown(); }

  void set_last_identity(std::optional<std::string> identity) {
    std::lock_guard lock(mutex_);
    last_identity_ = std::move(identity);
  }
  void set_presence(std::string meeting, SdkPresenceAnswer answer) {
    std::lock_guard lock(mutex_);
    presence_[std::move(meeting)] = std::move(answer);
  }
  void set_window(std::optional<SdkMeetingWindow> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> last_identity_;
  std::map<std::string, SdkPresenceAnswer> presence_;
  std::optional<SdkMeetingWindow> window_;
};

// The snapshot changes only through set_snapshot; a refresh leaves it alone, so what the test set
// is what the loop sees.
class FakeWorkspace final : public WorkspaceObserver {
 public:
  WorkspaceSnapshot workspace_event_snapshot() override {
    std::lock_guard lock(mutex_);
    return snapshot_;
  }
  void scan_workspace_meeting_apps(std::uint32_t process_id) override {
    std::lock_guard lock(mutex_);
    scanned_.push_back(process_id);
  }
  void refresh_workspace_snapshot() override {}
  // The wait always lasts the full interval on the given clock and reports Interval. A new
  // snapshot does not wake the loop early; it is seen once the clock has been moved on.
  Task<WorkspaceWake> wait_tick_or_workspace_change(Clock& clock, Duration interval) override {
    co_await sleep_for(clock, interval);
    co_return WorkspaceWake::Interval;
  }
  void set_snapshot(WorkspaceSnapshot snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
  }

 private:
  std::mutex mutex_;
  WorkspaceSnapshot snapshot_;
  std::vector<std::uint32_t> scanned_;
};

struct TimedEvent {
  std::string name;
  nlohmann::json payload;
  Instant at;
};

class MeetingLoopTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  // The base RealApp and all the members declared below are built before this body runs, so the
  // services and fakes can be wired together here. A derived fixture passes settings to start from
  // a different state.
  explicit MeetingLoopTest(app::AppSettings settings = {}) {
    shared = std::make_shared<app::SharedAppState>(app::AppState(app, nullptr, settings));
    state.manage(shared);
    // The closure holds its own share of the pass but only a reference to the clock, which the
    // runtime in the base class outlives the members to provide. Because the lambda is a
    // coroutine, its captures live in the closure and not in the coroutine frame, so the detector
    // must stay alive while a pass is in progress.
    services->detector = std::make_shared<const MeetingDetector>(
        MeetingDetector{{},
                        [p = pass, &clock = runtime->clock()](const MeetingServices&, DetectionMode,
                                                              bool) -> Task<Result<MeetingInfo>> {
                          // Holding the lock to the end is fine because nothing is awaited in
                          // between; adding a co_await below would suspend with the mutex held.
                          // With a script of A, B and a steady S, four calls give A, B, S, S.
                          std::lock_guard lock(p->mutex);
                          p->calls.push_back(clock.now());
                          if (!p->script.empty()) {
                            auto answer = std::move(p->script.front());
                            p->script.pop_front();
                            co_return answer;
                          }
                          co_return p->steady;
                        }});
    services->prompt_window = window;
    services->sdk_presence = sdk;
    services->workspace = workspace;
    listener = events.listen_all([this](const std::string& name, const EventBus::Payload& payload) {
      std::lock_guard lock(events_mutex);
      timed.push_back({name, nlohmann::json(payload), runtime->clock().now()});
    });
  }
  // The loop is stopped first, while the listener and the recorded events still exist. The
  // warm-mic flag lives outside the fixture, so it is lowered here to keep it from leaking into
  // the next test.
  ~MeetingLoopTest() override {
    if (started) (void)runtime->block_on(stop_meeting_detection(*services, shared));
    events.unlisten(listener);
    warm_mic_armed_flag().store(false);
  }

  // start_meeting_detection, as its command starts it (with the library
  // when the test opened one); the first tick runs at once.
  void start() {
    runtime->block_on(start_meeting_detection(*services, shared, database));
    runtime->run_until_idle();
    started = true;
  }

  // T is deduced from both arguments, so the value must have exactly the cell's type: an optional
  // cell needs a std::optional, not the bare value. The state lock is held until the write is
  // done.
  template <class T>
  void set_cell(app::SharedCell<T> app::AppState::*member, T value) {
    auto locked = shared->lock_blocking();
    ((*locked).*member)->set_blocking(std::move(value));
  }
  template <class T>
  T cell(app::SharedCell<T> app::AppState::*member) {
    auto locked = shared->lock_blocking();
    return ((*locked).*member)->get_blocking();
  }

  Instant now() { return runtime->clock().now(); }

  // Moves the clock on in steps of `step` until `done` holds; false past
  // `limit`.
  bool advance_until(const std::function<bool()>& done, Duration limit, Duration step = 1s) {
    // The condition is tested before each step, so nothing moves if it already holds. With a limit
    // of 3 s and a step of 1 s it is tested at 0, 1, 2 and 3 s and once more at 4 s: the clock can
    // end one step past the limit. The step must be positive or the loop may not end.
    for (Duration spent{}; spent <= limit; spent += step) {
      if (done()) return true;
      runtime->advance(step);
    }
    return done();
  }

  // Runs the runtime without moving the clock until `done` holds, for work
  // that finishes on another thread (the database's queries); false after
  // 10 s of real time.
  bool settle(const std::function<bool()>& done) {
    // The deadline uses the real clock, since the runtime's clock stands still here and would
    // never reach it.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      runtime->run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Returns copies made under the lock, so the caller can look through them while further events
  // arrive.
  std::vector<TimedEvent> events_named(std::string_view name) {
    std::lock_guard lock(events_mutex);
    std::vector<TimedEvent> out;
    for (const auto& e : timed)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::size_t count(std::string_view name) { return events_named(name).size(); }
  // The names of the events among `wanted`, in the order they came.
  std::vector<std::string> sequence(std::initializer_list<std::string_view> wanted) {
    // The result follows the order of arrival, not the order of the names asked for, and an event
    // that came twice is listed twice.
    std::lock_guard lock(events_mutex);
    std::vector<std::string> out;
    for (const auto& e : timed)
      for (auto w : wanted)
        if (e.name == w) out.push_back(e.name);
    return out;
  }
  std::vector<app::MeetingDebugEvent> ring() { return cell(&app::AppState::meeting_debug_events); }

  // These initialisers run before the constructor body, which hands the same objects to the
  // services. Replacing one of the pointers later would not reach the loop; change the object it
  // points to.
  std::shared_ptr<ScriptedPass> pass = std::make_shared<ScriptedPass>();
  std::shared_ptr<FakePromptWindow> window = std::make_shared<FakePromptWindow>();
  std::shared_ptr<FakeSdkPresence> sdk = std::make_shared<FakeSdkPresence>();
  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  std::shared_ptr<app::SharedAppState> shared;
  std::shared_ptr<MeetingServices> services = std::make_shared<MeetingServices>(ql::test::meeting_services(app));
  // Stays null unless the test opens a database.
  std::shared_ptr<db::Database> database;
  std::mutex events_mutex;
  std::vector<TimedEvent> timed;
  EventBus::ListenerId listener = 0;
  bool started = false;
};

// Keeps fractions: 1500 ms gives 1.5, and the result is negative if the second instant is the
// earlier one.
inline double seconds_between(Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace ql::meeting::test
