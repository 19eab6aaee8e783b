// Putting back the engine choices that signing in to Quillory replaced.

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "core/event_bus.hpp"
#include "dictation/provider_restore.hpp"
#include "dictation_fixture.hpp"
#include "support/log_capture.hpp"

namespace ql::dictation::test {
namespace {

const char* const kSevenKeys[] = {"quillory_provider_defaults_backup", "transcription_backend", "llm_backend",
                                  "summarization_backend", "transcription_backend_explicit", "llm_backend_explicit",
                                  "summarization_backend_explicit"};

class ProviderRestoreTest : public DictationTest {
 protected:
  ProviderRestoreTest() {
    app::manage_app_state(state, app::AppState(app, nullptr, app::AppSettings{}));
    store = *app::open_app_settings_file(app, "settings.json");
  }
  void store_values(const nlohmann::json& values) {
    for (const auto& [key, value] : values.items()) store->set(key, value);
    ASSERT_TRUE(store->save());
  }
  Result<bool> restore() {
    return runtime->block_on(
        restore_provider_preferences_backup({*runtime, events, settings}, state.try_get<app::SharedAppState>()));
  }
  // The seven keys as the store holds them (absent keys left out).
  nlohmann::json seven() const {
    nlohmann::json out = nlohmann::json::object();
    for (const char* key : kSevenKeys)
      if (auto v = store->get(key)) out[key] = *v;
    return out;
  }
  std::shared_ptr<SettingsStore> store;
};

TEST_F(ProviderRestoreTest, ABackupIsRestoredDeletedAndAnnounced) {
  EventRecorder recorder(events);
  ::ql::test::LogCapture log;
  store_values({{"quillory_provider_defaults_backup",
                 {{"transcription_backend", "whisper"}, {"transcription_backend_explicit", false}}},
                {"transcription_backend", "ql_transcription"},
                {"llm_backend", "ql_agent"},
                {"summarization_backend", "ql_agent"}});
  EXPECT_EQ(restore(), Result<bool>(true));
  // Pairs without a backed-up value lose theirs.
  EXPECT_EQ(seven(), (nlohmann::json{{"transcription_backend", "whisper"}, {"transcription_backend_explicit", false}}));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"transcription-backend-changed", "assistant-backend-changed",
                                                        "summarization-backend-changed"}));
  EXPECT_EQ(recorder.payload_texts_of("transcription-backend-changed"),
            std::vector<std::string>{R"({"backend":"whisper","modelId":null})"});
  EXPECT_EQ(recorder.payloads_of("assistant-backend-changed"), std::vector<nlohmann::json>{nullptr});
  EXPECT_TRUE(log.contains("Pre-Quillory provider preferences restored"));
  // On disk as well.
  auto reopened = SettingsStore::open(store->path());
  ASSERT_TRUE(reopened);
  EXPECT_FALSE((*reopened)->has("quillory_provider_defaults_backup"));
  EXPECT_EQ((*reopened)->get("transcription_backend"), nlohmann::json("whisper"));
}

TEST_F(ProviderRestoreTest, AnExplicitChoiceOtherThanTheQuilloryDefaultIsKept) {
  store_values({{"quillory_provider_defaults_backup",
                 {{"transcription_backend", "whisper"},
                  {"llm_backend", "ollama"},
                  {"summarization_backend", "openai"},
                  {"llm_backend_explicit", true}}},
                // kept: explicit, not blank, not the default
                {"transcription_backend", "deepgram"},
                {"transcription_backend_explicit", true},
                // restored: explicit but the Quillory default
                {"llm_backend", "ql_agent"},
                {"llm_backend_explicit", true},
                // restored: blank counts as no choice
                {"summarization_backend", "  "},
                {"summarization_backend_explicit", true}});
  EXPECT_EQ(restore(), Result<bool>(true));
  EXPECT_EQ(seven(), (nlohmann::json{{"transcription_backend", "deepgram"},
                                     {"transcription_backend_explicit", true},
                                     {"llm_backend", "ollama"},
                                     {"llm_backend_explicit", true},
                                     {"summarization_backend", "openai"}}));
}

TEST_F(ProviderRestoreTest, NoBackupChangesNothing) {
  EventRecorder recorder(events);
  store_values({{"transcription_backend", "ql_transcription"}});
  EXPECT_EQ(restore(), Result<bool>(false));
  EXPECT_EQ(seven(), (nlohmann::json{{"transcription_backend", "ql_transcription"}}));
  EXPECT_TRUE(recorder.names().empty());
}

TEST_F(ProviderRestoreTest, ABackupOfAnotherFormStaysAndIsReported) {
  store_values({{"quillory_provider_defaults_backup", {{"transcription_backend", 5}}},
                {"transcription_backend", "ql_transcription"}});
  auto restored = restore();
  ASSERT_FALSE(restored);
  EXPECT_FALSE(restored.error().message.empty());
  EXPECT_TRUE(store->has("quillory_provider_defaults_backup"));
  EXPECT_EQ(store->get("transcription_backend"), nlohmann::json("ql_transcription"));
}

TEST_F(ProviderRestoreTest, AFailedSavePutsTheSevenKeysBack) {
  EventRecorder recorder(events);
  const nlohmann::json before{{"quillory_provider_defaults_backup",
                               {{"transcription_backend", "whisper"}, {"transcription_backend_explicit", false}}},
                              {"transcription_backend", "ql_transcription"},
                              {"llm_backend", "ql_agent"}};
  store_values(before);
  int saves = 0;
  store->set_writer_for_testing([&saves](const std::filesystem::path&, std::string_view) -> Result<void> {
    if (++saves == 1) return fail("No space left on device");
    return {};
  });
  EXPECT_EQ(restore(), Result<bool>(fail("Failed to persist Quillory provider settings: No space left on device")));
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(seven(), before);
  EXPECT_TRUE(recorder.names().empty());

  // Both saves failing names both errors.
  saves = 0;
  store->set_writer_for_testing([&saves](const std::filesystem::path&, std::string_view) -> Result<void> {
    return fail(++saves == 1 ? "disk full" : "still full");
  });
  EXPECT_EQ(restore(), Result<bool>(fail("Failed to persist Quillory provider settings: disk full; failed to persist "
                                         "the rollback: still full")));
  EXPECT_EQ(seven(), before);
}

TEST_F(ProviderRestoreTest, AStoreThatCannotBeOpenedIsAnError) {
  state.clear();
  app::manage_app_state(state, app::AppState(app, nullptr, app::AppSettings{}));
  ::ql::test::TestHome elsewhere;  // a fresh home whose settings file is a folder
  std::filesystem::create_directories(elsewhere.app_data() / "settings.json");
  SettingsStores fresh;
  platform::AppHandle other{*runtime, shell, state, events, fresh};
  auto restored = runtime->block_on(
      restore_provider_preferences_backup({*runtime, events, fresh}, state.try_get<app::SharedAppState>()));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, app::open_app_settings_file(other, "settings.json").error().message);
}

}  // namespace
}  // namespace ql::dictation::test
