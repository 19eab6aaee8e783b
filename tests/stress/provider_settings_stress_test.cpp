// The engine-choice setters, the clear of the transcription choice and the
// restore of saved choices run at once on the multi-threaded runtime: each
// reads the seven provider keys, changes a copy and writes them back, so
// without one lock between them a writer could put back a key another has
// just changed. The assistant's entry in the backup record must always name
// the assistant backend stored beside it, and a transcription choice its
// flag, whenever nobody is writing.

#include <atomic>

#include "app/settings_values.hpp"
#include "llm/provider_settings.hpp"
#include "platform/app_settings.hpp"
#include "stress_support.hpp"
#include "support/llm_services.hpp"
#include "support/real_app.hpp"

namespace ql::stress {
namespace {

// Under the lock: the invariants that one writer at a time keeps.
Task<Result<void>> check_consistent(platform::AppHandle& app) {
  auto guard = co_await llm::provider_settings_lock().lock();
  auto store = QL_CO_TRY(platform::open_app_settings_file(app, "settings.json"));
  const auto snapshot = llm::read_provider_backend_snapshot(*store);
  if (snapshot.backup()) {
    auto backup = QL_CO_TRY(llm::read_provider_backend_backup(*snapshot.backup()));
    const auto& stored = snapshot.value(llm::BackendChoice::Assistant);
    if (!stored || !backup.llm_backend || stored->get<std::string>() != *backup.llm_backend)
      co_return fail("the backup's assistant entry differs from the assistant backend");
  }
  const bool has_value = snapshot.value(llm::BackendChoice::Transcription).has_value();
  const bool has_flag = snapshot.flag(llm::BackendChoice::Transcription).has_value();
  if (has_value != has_flag) co_return fail("a transcription choice without its flag, or the other way round");
  co_return Result<void>{};
}

TEST(ProviderSettingsStress, WritersOfTheSevenKeysNeverInterleave) {
  test::RealApp world(RuntimeOptions{.workers = 4, .blocking_threads = 4});
  auto& app = world.app;
  const auto services = test::llm_services(app);
  ASSERT_TRUE(app::write_settings_value(app.settings, "llm_backend", "ollama:m0"));
  ASSERT_TRUE(app::write_settings_value(app.settings, llm::kProviderBackupKey, nlohmann::json{{"llm_backend", "ollama:m0"}}));

  constexpr int kTasks = 120;
  std::vector<JoinHandle<Result<void>>> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.push_back(spawn(world.runtime->executor(), [&app, &services, i]() -> Task<Result<void>> {
      switch (i % 4) {
        case 0:
          co_return co_await llm::set_backend_choice(services, llm::BackendChoice::Assistant,
                                                     "ollama:m" + std::to_string(i));
        case 1:
          co_return co_await llm::set_backend_choice(services, llm::BackendChoice::Transcription,
                                                     i % 8 == 1 ? "parakeet" : "whisper");
        case 2:
          co_return co_await llm::clear_transcription_backend(app.settings);
        default:
          co_return co_await check_consistent(app);
      }
    }));
  for (int i = 0; i < kTasks; ++i) {
    const auto done = world.runtime->block_on(tasks[i].join(), kHangLimit);
    ASSERT_TRUE(done) << i << ": " << done.error().message;
  }
  ASSERT_TRUE(world.runtime->block_on(check_consistent(app), kHangLimit));

  // The file holds what memory holds.
  SettingsStores fresh;
  auto reread = fresh.open((*platform::open_app_settings_file(app, "settings.json"))->path());
  ASSERT_TRUE(reread);
  auto store = *platform::open_app_settings_file(app, "settings.json");
  EXPECT_EQ(llm::read_provider_backend_snapshot(**reread), llm::read_provider_backend_snapshot(*store));
}

}  // namespace
}  // namespace ql::stress
