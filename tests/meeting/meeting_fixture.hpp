#pragma once
// The meeting tests' world: the real AppState (managed, on a manual
// runtime), the real settings store under a temporary home with open and
// save failures on demand, a fake detection loop and pass, and fake
// operations of the take-notes window, both in the meeting services record
// (`services`), which is under management as the program puts it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "core/event_bus.hpp"
#include "core/nlohmann.hpp"
#include "core/settings_store.hpp"
#include "meeting/detector.hpp"
#include "meeting/meeting_services.hpp"
#include "meeting/prompt_window.hpp"
#include "support/log_capture.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"

namespace ql::meeting::test {

using namespace std::chrono_literals;

// Loops that run until their flag is cleared or they are cancelled,
// counting how many were spawned and how many have ended.
struct FakeLoops {
  std::atomic<int> spawned{0};
  std::atomic<int> ended{0};
  mutable std::mutex mutex;
  std::vector<MeetingLoopHandles> handles;

  int running() const { return spawned.load() - ended.load(); }
  // The kept handles hold the services record, whose detector holds these
  // loops: the fixture forgets them at its end.
  void forget_handles() {
    std::lock_guard lock(mutex);
    handles.clear();
  }
  MeetingLoopHandles last() const {
    std::lock_guard lock(mutex);
    return handles.back();
  }

  Task<void> run(MeetingLoopHandles h) {
    struct EndMark {
      FakeLoops* loops;
      ~EndMark() { loops->ended.fetch_add(1); }
    } mark{this};
    spawned.fetch_add(1);
    {
      std::lock_guard lock(mutex);
      handles.push_back(h);
    }
    Clock& clock = h.services.clock();
    while (h.running->load()) co_await sleep_for(clock, 10ms);
  }
};

// A pass that answers what the test scripted and remembers its arguments.
struct FakePass {
  std::mutex mutex;
  Result<MeetingInfo> answer = MeetingInfo{};
  std::vector<std::pair<DetectionMode, bool>> calls;
};

// The window "meeting-prompt" as plain state, with failures on demand.
class FakePromptWindow final : public MeetingPromptWindow {
 public:
  bool exists() override {
    std::lock_guard lock(mutex_);
    return exists_;
  }
  Result<void> create_or_show() override {
    std::lock_guard lock(mutex_);
    ops_.push_back("create_or_show");
    if (show_error_) return fail(*show_error_);
    exists_ = visible_ = true;
    return {};
  }
  Result<void> hide() override {
    std::lock_guard lock(mutex_);
    ops_.push_back("hide");
    if (hide_error_) return fail(*hide_error_);
    visible_ = false;
    return {};
  }

  void set_exists(bool exists, bool visible) {
    std::lock_guard lock(mutex_);
    exists_ = exists;
    visible_ = visible;
  }
  void fail_show(std::string text) {
    std::lock_guard lock(mutex_);
    show_error_ = std::move(text);
  }
  void fail_hide(std::string text) {
    std::lock_guard lock(mutex_);
    hide_error_ = std::move(text);
  }
  bool visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
  }
  std::vector<std::string> ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
  }

 private:
  mutable std::mutex mutex_;
  bool exists_ = false;
  bool visible_ = false;
  std::optional<std::string> show_error_;
  std::optional<std::string> hide_error_;
  std::vector<std::string> ops_;
};

class MeetingTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  explicit MeetingTest(app::AppSettings settings = {}) {
    shared = std::make_shared<app::SharedAppState>(app::AppState(app, nullptr, settings));
    state.manage(shared);
    services->detector = std::make_shared<const MeetingDetector>(MeetingDetector{
        [l = loops](MeetingLoopHandles h) { return l->run(std::move(h)); },
        [p = pass](const MeetingServices&, DetectionMode mode, bool recording_current) -> Task<Result<MeetingInfo>> {
          std::lock_guard lock(p->mutex);
          p->calls.emplace_back(mode, recording_current);
          co_return p->answer;
        }});
    services->prompt_window = window;
    ql::test::manage_program_services(app, services);
  }
  ~MeetingTest() override { loops->forget_handles(); }

  // Runs a command's task to its end on the manual runtime.
  template <class F>
  auto run(F fn) {
    return runtime->block_on(std::move(fn));
  }

  // A cell of AppState, read from the test's thread.
  template <class T>
  T cell(app::SharedCell<T> app::AppState::*member) {
    auto locked = shared->lock_blocking();
    return ((*locked).*member)->get_blocking();
  }
  template <class T>
  void set_cell(app::SharedCell<T> app::AppState::*member, T value) {
    auto locked = shared->lock_blocking();
    ((*locked).*member)->set_blocking(std::move(value));
  }

  std::filesystem::path settings_path() const { return home.app_data() / "settings.json"; }
  // The file as a new process would read it (an empty object when absent).
  nlohmann::json stored() const {
    auto store = SettingsStore::open(settings_path());
    return store ? (*store)->entries() : nlohmann::json::object();
  }
  // Sets keys through the program's own store and saves it.
  void write_settings(const nlohmann::json& values) {
    auto store = settings.open(settings_path()).value();
    for (const auto& [key, value] : values.items()) store->set(key, value);
    ASSERT_TRUE(store->save());
  }
  // Every later save of "settings.json" fails with `text`.
  void fail_saves(std::string text = "disk full") {
    auto store = settings.open(settings_path()).value();
    store->set_writer_for_testing([text](auto&, auto) -> Result<void> { return fail(text); });
  }
  // "settings.json" cannot be opened: a folder stands in its place. Call it
  // before anything opened the store.
  void fail_opens() { std::filesystem::create_directories(settings_path()); }
  // The error text of opening a store at a folder.
  std::string open_error() const { return SettingsStore::open(settings_path()).error().message; }

  std::shared_ptr<FakeLoops> loops = std::make_shared<FakeLoops>();
  std::shared_ptr<FakePass> pass = std::make_shared<FakePass>();
  std::shared_ptr<FakePromptWindow> window = std::make_shared<FakePromptWindow>();
  std::shared_ptr<app::SharedAppState> shared;
  std::shared_ptr<MeetingServices> services = std::make_shared<MeetingServices>(ql::test::meeting_services(app));
  EventRecorder recorder{events};
};

}  // namespace ql::meeting::test
