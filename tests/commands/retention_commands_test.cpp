// The audio retention settings through the command surface: the AppState
// cells built from "settings.json" as start-up builds them, and the file
// the setters write.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_state.hpp"
#include "app/settings_loader.hpp"
#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct RetentionTest : SurfaceTest {
  // Start-up: the cells from whatever "settings.json" holds now.
  void start() { app::manage_app_state(state, app::load_app_state(app)); }
  json stored() {
    std::ifstream in(*settings_file_path());
    return in ? json::parse(in, nullptr, false) : json();
  }
  json getters() {
    return json::array({answer("get_keep_audio_files"), answer("get_auto_delete_enabled"),
                        answer("get_auto_delete_days"), answer("get_auto_delete_audio_only")});
  }
};

TEST_F(RetentionTest, NothingStoredReadsAsTheDefaults) {
  start();
  EXPECT_EQ(getters(), json::array({true, false, 30, true}));
}

TEST_F(RetentionTest, StoredValuesOfAnotherTypeLoadAsTheDefaults) {
  ASSERT_TRUE(write_file_atomically(*settings_file_path(),
                                    R"({"auto_delete_days": 7.0, "keep_audio_files": "false", "auto_delete_enabled": true})"));
  start();
  EXPECT_EQ(getters(), json::array({true, true, 30, true}));
}

TEST_F(RetentionTest, SettersChangeTheCellAndTheFile) {
  start();
  const int logged = count_logged("[Storage] set_keep_audio_files: false");
  EXPECT_EQ(answer("set_keep_audio_files", {{"enabled", false}}), nullptr);
  EXPECT_EQ(count_logged("[Storage] set_keep_audio_files: false"), logged + 1);
  EXPECT_EQ(answer("set_auto_delete_enabled", {{"enabled", true}}), nullptr);
  EXPECT_EQ(answer("set_auto_delete_days", {{"days", 7}}), nullptr);
  EXPECT_EQ(answer("set_auto_delete_audio_only", {{"enabled", false}}), nullptr);
  EXPECT_EQ(getters(), json::array({false, true, 7, false}));
  const json file = stored();
  EXPECT_EQ(file["keep_audio_files"], false);
  EXPECT_EQ(file["auto_delete_enabled"], true);
  EXPECT_EQ(file["auto_delete_days"], 7);
  EXPECT_EQ(file["auto_delete_audio_only"], false);

  // The same value again is logged and saved again.
  const int days_logged = count_logged("[Storage] set_auto_delete_days: 7 days");
  EXPECT_EQ(answer("set_auto_delete_days", {{"days", 7}}), nullptr);
  EXPECT_EQ(count_logged("[Storage] set_auto_delete_days: 7 days"), days_logged + 1);
}

// Every day count is an age limit, 0 and the largest included; the
// automatic deletion makes its cutoff from any of them.
TEST_F(RetentionTest, EveryDayCountIsAccepted) {
  start();
  for (std::uint64_t days : {std::uint64_t{0}, std::uint64_t{36'501}, std::uint64_t{18'446'744'073'709'551'615ull}}) {
    const std::string line = "[Storage] set_auto_delete_days: " + std::to_string(days) + " days";
    const int logged = count_logged(line);
    EXPECT_EQ(answer("set_auto_delete_days", {{"days", days}}), nullptr) << days;
    EXPECT_EQ(count_logged(line), logged + 1);
    EXPECT_EQ(answer("get_auto_delete_days"), days);
    EXPECT_EQ(stored()["auto_delete_days"], days);
  }
}

// Where "settings.json" should be, a folder: the store cannot be read or
// written. The cell takes the new value all the same; the file does not.
TEST_F(RetentionTest, AStoreThatCannotBeOpenedLeavesOnlyTheCell) {
  const auto file = *settings_file_path();
  fs::create_directories(file);
  start();
  const auto refused = refusal("set_keep_audio_files", {{"enabled", false}});
  EXPECT_TRUE(refused.starts_with("Failed to get settings store: ")) << refused;
  EXPECT_EQ(answer("get_keep_audio_files"), false);
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(RetentionTest, AFailedSaveRepliesTheSaveErrorAndKeepsTheCell) {
  start();
  ASSERT_EQ(answer("set_auto_delete_days", {{"days", 9}}), nullptr);  // the store is open now
  const auto file = *settings_file_path();
  fs::remove(file);
  fs::create_directories(file / "blocked");  // a non-empty folder cannot be replaced by a file
  const auto refused = refusal("set_auto_delete_days", {{"days", 12}});
  EXPECT_FALSE(refused.empty());
  EXPECT_FALSE(refused.starts_with("Failed to get settings store: ")) << refused;
  EXPECT_EQ(answer("get_auto_delete_days"), 12);
}

TEST_F(RetentionTest, WithoutAppStateTheCommandsAreRefused) {
  EXPECT_EQ(refusal("get_keep_audio_files", json::object()),
            "state not managed for field `state` on command `get_keep_audio_files`. You must call `.manage()` before "
            "using this command");
  EXPECT_EQ(refusal("set_auto_delete_days", {{"days", 5}}),
            "state not managed for field `state` on command `set_auto_delete_days`. You must call `.manage()` before "
            "using this command");
}

}  // namespace
}  // namespace ql::commands::test
