/*
 * Checks the settings store, the application's data paths, the event bus and the state registry,
 * mostly by calling them as production code would. The settings tests work on real files in a
 * fresh temporary folder: they write through one store, then open the path again, so a value is
 * judged by what reached the disk and not by what memory holds. Two of them swap the store's
 * writer, one to make a save fail and one to hold a save half way. The bus and registry tests need
 * no files and look at return values and recorded deliveries.
 */
#include <sys/stat.h>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "core/event_bus.hpp"
#include "core/fs_util.hpp"
#include "core/managed_state.hpp"
#include "core/paths.hpp"
#include "core/settings_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql {
namespace {

TEST(SettingsStore, SetSaveReopenRoundTrips) {
  test::TempDir dir;
  auto path = dir / "settings.json";
  auto store = SettingsStore::open(path).value();
  store->set("auto_record_on_meeting", true);
  store->set("sensitivity", "high");
  // set() changes memory alone, so without this save the second store would find no file to read
  // the two values from.
  ASSERT_TRUE(store->save());
  auto again = SettingsStore::open(path).value();
  EXPECT_EQ(again->get("auto_record_on_meeting"), nlohmann::json(true));
  EXPECT_EQ(again->get("sensitivity"), nlohmann::json("high"));
  // remove() reports whether the key was there: true for the first call, false for the second,
  // after which get() gives nullopt and not a JSON null.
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
  // The replacement writer fails without touching the path, so the file from the first save is
  // still whole when the second one is reported as failed.
  store->set_writer_for_testing([](auto&, auto) -> Result<void> { return fail("disk full"); });
  store->set("k", 2);
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "disk full");
  // Memory and disk now differ on purpose: the store keeps 2, so a later save can still write it,
  // while a fresh store reads the 1 of the last good save.
  EXPECT_EQ(store->get("k"), nlohmann::json(2));
  EXPECT_EQ(SettingsStore::open(path).value()->get("k"), nlohmann::json(1));
}

// Files whose text is not a usable JSON object: each is kept aside and the
// store starts empty, so the user's next change is saved.
TEST(SettingsStore, DamagedFileIsKeptAsideAndTheStoreStartsFromDefaults) {
  // Both texts are refused on entering level 128. In the bare array that is the 128th bracket,
  // column 128; in the object the braces are level 1 and the five characters before the first
  // bracket shift the columns, so the 127th bracket sits at 5 + 127 = 132.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  const std::string deep_object = "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  } cases[] = {
      {"empty", "", "at line 1 column 1"},
      {"torn", "{\"k\": 1,\n\"j\": [1,2", "at line 2 column"},
      {"array", "[]", "not a JSON object"},
      {"nested 20000 deep", deep, "recursion limit exceeded at line 1 column 128"},
      {"object nested 20000 deep", deep_object, "recursion limit exceeded at line 1 column 132"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::LogCapture log;
    auto path = dir / "settings.json";
    ASSERT_TRUE(write_file_atomically(path, c.text));
    auto store = SettingsStore::open(path);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_TRUE((*store)->keys().empty());
    // The damaged file has to leave its old path, or the save further down would overwrite the
    // user's text.
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) aside.push_back(e.path());
    // One entry in the folder means the file was moved and not copied, and that no temporary file
    // stayed behind.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename().string().rfind("settings.json.damaged-", 0), 0u) << aside[0];
    // The text set aside must match byte for byte, so that it can still be repaired by hand.
    EXPECT_EQ(read_file(aside[0]).value(), c.text);
    auto lines = log.lines_with("is damaged");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    (*store)->set("k", 2);
    // Starting empty is not enough: the store must also be able to create the file anew at the
    // path that was just vacated.
    ASSERT_TRUE((*store)->save());
    EXPECT_EQ(SettingsStore::open(path).value()->get("k"), nlohmann::json(2));
  }
}

TEST(SettingsStore, NestingUpToTheLimitIsKept) {
  test::TempDir dir;
  auto path = dir / "settings.json";
  const int inner = kMaxSettingsDepth - 1;  // the object itself is the first level
  const std::string text = "{\"a\":" + std::string(inner, '[') + std::string(inner, ']') + "}";
  ASSERT_TRUE(write_file_atomically(path, text));
  auto store = SettingsStore::open(path).value();
  // A store that had set the file aside would start empty, so finding "a" proves that the nesting
  // was accepted. The existence check after the save could not show this, as saving creates the
  // file again.
  ASSERT_TRUE(store->get("a"));
  ASSERT_TRUE(store->save());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SettingsStore, DamagedFileNamesCarryTheUtcTime) {
  auto t = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10} + std::chrono::minutes{15};
  // The time is written in UTC without separators and to the second: 10:15 on 1 March 2025 becomes
  // 20250301T101500Z. A fixed time point is passed in, so the result doesn't depend on the clock.
  EXPECT_EQ(damaged_settings_path("/d/settings.json", t), "/d/settings.json.damaged-20250301T101500Z");
}

// Files that cannot be read are errors with their own texts, and are left
// where they are.
TEST(SettingsStore, UnreadablePlacesAreRefusedWithTheirOwnTexts) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "settings.json");
  auto folder = SettingsStore::open(dir / "settings.json");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message.find("is a folder"), std::string::npos) << folder.error().message;

  // A FIFO would block a plain open for ever.
  auto fifo_path = dir / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0600), 0);
  auto fifo = SettingsStore::open(fifo_path);
  ASSERT_FALSE(fifo);
  EXPECT_NE(fifo.error().message.find("is not a regular file"), std::string::npos) << fifo.error().message;
  // read_file() must refuse the FIFO by itself too. No writer ever opens it, so a plain blocking
  // open here would hang the test.
  EXPECT_FALSE(read_file(fifo_path));

  // A file where a folder should be: not "no file yet".
  ASSERT_TRUE(write_file_atomically(dir / "plain", "x"));
  // "plain" is a regular file, so nothing can exist below it. Taking this for a missing file would
  // give an empty store whose saves could not succeed.
  auto below_file = SettingsStore::open(dir / "plain" / "settings.json");
  ASSERT_FALSE(below_file);
  EXPECT_NE(below_file.error().message.find("cannot be checked"), std::string::npos) << below_file.error().message;
  // The refusals must not move anything aside as the damage handling does: the folder is still a
  // folder and "plain" still holds its text.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
  EXPECT_EQ(read_file(dir / "plain").value(), "x");
}

// The first save is held inside its write while a second one starts: the
// file must end with the second (later) state.
TEST(SettingsStore, ConcurrentSavesLeaveTheLatestStateOnDisk) {
  test::TempDir dir;
  auto path = dir / "settings.json";
  auto store = SettingsStore::open(path).value();
  std::atomic<int> calls{0};
  std::future<Result<void>> second;
  // Runs inside save(), once for each save. It captures the store and the future by reference, so
  // both must outlive the last write; second.get() below sees to that.
  store->set_writer_for_testing([&](const std::filesystem::path& p, std::string_view text) -> Result<void> {
    // fetch_add returns the old count, so the first write sees 0 and starts the rival save. The
    // rival's own write sees 1 and goes straight to the file, which stops the nesting there.
    if (calls.fetch_add(1) == 0) {
      // The rival needs its own thread, because it may have to wait for the save that is running
      // on this one. For the same reason the wait below is bounded: waiting for its end would
      // deadlock when saves are serialised.
      second = std::async(std::launch::async, [&] {
        store->set("k", 2);
        return store->save();
      });
      // With serialised saves the second one waits for this write; give it
      // a moment either way, then finish this older write.
      (void)second.wait_for(std::chrono::milliseconds(200));
    }
    // The text passed in was fixed before the rival's set(), so the first call writes k = 1. Were
    // the two saves to overlap, the rival would write 2 first and this line would put the older 1
    // over it.
    return write_file_atomically(p, text);
  });
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  // Joins the rival save, so that the file is read only after both writes are done.
  ASSERT_TRUE(second.get());
  EXPECT_EQ(SettingsStore::open(path).value()->get("k"), nlohmann::json(2));
}

TEST(SettingsStore, OneInstancePerFile) {
  test::TempDir dir;
  SettingsStores stores;
  auto a = stores.open(dir / "settings.json").value();
  // The same file spelled with an extra "." must give the same instance. Two stores over one file
  // would each save their own state and undo the other's changes.
  auto b = stores.open(dir / "." / "settings.json").value();
  EXPECT_EQ(a.get(), b.get());
}

TEST(Paths, AppDataFollowsTheXdgDataHome) {
  test::TestHome home;
  EXPECT_EQ(app_data_dir(), home.data_home() / "com.quillory.recorder");
  EXPECT_EQ(settings_file_path(), home.app_data() / "settings.json");
  // The log folder and the settings file are both direct children of the application data folder.
  EXPECT_EQ(app_log_dir(), home.app_data() / "logs");
}

TEST(EventBus, RefusesBadNamesAndDeliversGoodOnes) {
  EventBus bus;
  EventRecorder recorder(bus);
  std::vector<std::string> sink;
  bus.set_front_end_sink([&](const std::string& n, const nlohmann::json&) { sink.push_back(n); });
  // One case for each kind of refusal: an empty name, a space, punctuation outside the permitted
  // set, and a letter outside ASCII. The good name below covers letters, a digit and the four
  // marks / : _ and -.
  for (const char* bad : {"", "recording started", "toast!", "é"}) {
    EXPECT_FALSE(bus.emit(bad, nullptr)) << bad;
  }
  ASSERT_TRUE(bus.emit("recording-started", {{"id", "r1"}}));
  ASSERT_TRUE(bus.emit("a/b:c_D-9", nullptr));
  // The full lists are compared, so a refused name that still reached the recorder or the sink
  // would fail here. Both must also see the names in the order of emission.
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
  // Of the three emissions only the first counts: "y" is another event, and the last "x" comes
  // after unlisten().
  EXPECT_EQ(heard, 1);
}

// A state type of the test's own. Its default of 3 tells the first registered object from the
// second, which holds 9.
struct Thing {
  int v = 3;
};

TEST(StateRegistry, UnmanagedStateGivesTheCommandSurfaceText) {
  StateRegistry registry;
  // The type alone selects the state; the field and command names serve the error text, which is
  // why the lookup at the end succeeds with another command name.
  auto missing = registry.get<Thing>("db", "list_recordings");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "state not managed for field `db` on command `list_recordings`. You must call `.manage()` before "
            "using this command");
  EXPECT_TRUE(registry.manage(std::make_shared<Thing>()));
  // A second object of a type already managed is refused and the first one stays, so holders of
  // the first never see it replaced: the value read below is 3, not 9.
  EXPECT_FALSE(registry.manage(std::make_shared<Thing>(Thing{9})));
  EXPECT_EQ(registry.get<Thing>("db", "x").value()->v, 3);
}

}  // namespace
}  // namespace ql
