#include <gtest/gtest.h>

#include "core/event_bus.hpp"
#include "core/fs_util.hpp"
#include "core/managed_state.hpp"
#include "core/paths.hpp"
#include "core/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace ql {
namespace {

TEST(SettingsStore, SetSaveReopenRoundTrips) {
  test::TempDir dir;
  auto path = dir / "settings.json";
  auto store = SettingsStore::open(path).value();
  store->set("auto_record_on_meeting", true);
  store->set("sensitivity", "high");
  ASSERT_TRUE(store->save());
  auto again = SettingsStore::open(path).value();
  EXPECT_EQ(again->get("auto_record_on_meeting"), nlohmann::json(true));
  EXPECT_EQ(again->get("sensitivity"), nlohmann::json("high"));
  EXPECT_TRUE(again->remove("sensitivity"));
  EXPECT_FALSE(again->remove("sensitivity"));
  EXPECT_EQ(again->get("sensitivity"), std::nullopt);
}

TEST(SettingsStore, FailedSaveKeepsTheInMemoryValueAndTheOldFile) {
  test::TempDir dir;
  auto path = dir / "settings.json";
  auto store = SettingsStore::open(path).value();
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  store->set_writer_for_testing([](auto&, auto) -> Result<void> { return fail("disk full"); });
  store->set("k", 2);
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "disk full");
  EXPECT_EQ(store->get("k"), nlohmann::json(2));
  EXPECT_EQ(SettingsStore::open(path).value()->get("k"), nlohmann::json(1));
}

TEST(SettingsStore, MalformedFileCannotBeOpened) {
  test::TempDir dir;
  auto path = dir / "settings.json";
  ASSERT_TRUE(write_file_atomically(path, "[1,2"));
  EXPECT_FALSE(SettingsStore::open(path));
}

TEST(SettingsStore, OneInstancePerFile) {
  test::TempDir dir;
  SettingsStores stores;
  auto a = stores.open(dir / "settings.json").value();
  auto b = stores.open(dir / "." / "settings.json").value();
  EXPECT_EQ(a.get(), b.get());
}

TEST(Paths, AppDataFollowsTheXdgDataHome) {
  test::TestHome home;
  EXPECT_EQ(app_data_dir(), home.data_home() / "com.quillory.recorder");
  EXPECT_EQ(settings_file_path(), home.app_data() / "settings.json");
  EXPECT_EQ(app_log_dir(), home.app_data() / "logs");
}

TEST(EventBus, RefusesBadNamesAndDeliversGoodOnes) {
  EventBus bus;
  EventRecorder recorder(bus);
  std::vector<std::string> sink;
  bus.set_front_end_sink([&](const std::string& n, const nlohmann::json&) { sink.push_back(n); });
  for (const char* bad : {"", "recording started", "toast!", "é"}) {
    EXPECT_FALSE(bus.emit(bad, nullptr)) << bad;
  }
  ASSERT_TRUE(bus.emit("recording-started", {{"id", "r1"}}));
  ASSERT_TRUE(bus.emit("a/b:c_D-9", nullptr));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"recording-started", "a/b:c_D-9"}));
  EXPECT_EQ(sink, recorder.names());
  EXPECT_EQ(recorder.payloads_of("recording-started")[0]["id"], "r1");
}

TEST(EventBus, NamedListenerHearsOnlyItsEvent) {
  EventBus bus;
  int heard = 0;
  auto id = bus.listen("x", [&](auto&, auto&) { ++heard; });
  (void)bus.emit("x", nullptr);
  (void)bus.emit("y", nullptr);
  bus.unlisten(id);
  (void)bus.emit("x", nullptr);
  EXPECT_EQ(heard, 1);
}

struct Thing {
  int v = 3;
};

TEST(StateRegistry, UnmanagedStateGivesTheCommandSurfaceText) {
  StateRegistry registry;
  auto missing = registry.get<Thing>("db", "list_recordings");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "state not managed for field `db` on command `list_recordings`. You must call `.manage()` before "
            "using this command");
  EXPECT_TRUE(registry.manage(std::make_shared<Thing>()));
  EXPECT_FALSE(registry.manage(std::make_shared<Thing>(Thing{9})));
  EXPECT_EQ(registry.get<Thing>("db", "x").value()->v, 3);
}

}  // namespace
}  // namespace ql
