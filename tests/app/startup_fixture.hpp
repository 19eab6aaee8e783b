#pragma once
// A whole application handle for start-up tests: a temporary home, a manual
// runtime, the simulated shell and fresh settings stores. `restart()` gives
// a new process's view of the same files (new stores, nothing in memory).

#include <memory>

#include "core/event_bus.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/app_services.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

struct StartupFixture {
  TestHome home;
  std::unique_ptr<Runtime> runtime = Runtime::manual();
  std::unique_ptr<platform::SimShell> shell = std::make_unique<platform::SimShell>();
  std::unique_ptr<StateRegistry> state = std::make_unique<StateRegistry>();
  EventBus events;
  std::unique_ptr<SettingsStores> settings = std::make_unique<SettingsStores>();
  std::unique_ptr<platform::AppHandle> app = make_handle();

  std::unique_ptr<platform::AppHandle> make_handle() {
    return std::make_unique<platform::AppHandle>(
        platform::AppHandle{*runtime, *shell, *state, events, *settings});
  }

  // Forgets every in-memory store, as a new process would.
  void restart() {
    settings = std::make_unique<SettingsStores>();
    shell = std::make_unique<platform::SimShell>();
    state = std::make_unique<StateRegistry>();
    app = make_handle();
  }

  // Start-up's record over the current parts, with what the registry holds
  // now (support/app_services.hpp).
  app::AppServices services() { return app_services(*app); }
  Clock& clock() { return runtime->clock(); }

  std::filesystem::path settings_file() const { return home.app_data() / "settings.json"; }
  std::filesystem::path health_file() const { return home.app_data() / "startup_health.json"; }

  // The file's content as a new process would read it.
  nlohmann::json read_file_json(const std::filesystem::path& file) const {
    auto store = SettingsStore::open(file);
    return store ? (*store)->entries() : nlohmann::json();
  }

  // Makes every save of `file` fail (the store must be open already or is opened now).
  void fail_saves_of(const std::filesystem::path& file, std::string text = "disk full") {
    auto store = settings->open(file).value();
    store->set_writer_for_testing([text](auto&, auto) -> Result<void> { return fail(text); });
  }
};

}  // namespace ql::test
