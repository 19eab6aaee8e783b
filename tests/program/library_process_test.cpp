// The library's long file operations in the real program, killed where a
// user's machine may kill them (SIGKILL, a power cut): a merge writing its
// joined audio, a folder move half done. After the next start every
// recording plays from the folder its row names, and nothing the killed
// operation made is left unlisted.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "audio/wav_file.hpp"
#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"
#include "tmpfs_mount.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct LibraryProcessTest : ql::test::BridgedProgramTest {
  Runtime runtime{RuntimeOptions{1, 1}};

  // Starts the program; with `until_healthy`, marks its start healthy (as
  // the front end does once it runs), so that a kill does not send the
  // next start into safe mode.
  void start_program(bool until_healthy) {
    BridgedProgramTest::start_program({"--simulated-audio"});
    if (!until_healthy) return;
    (void)invoke("notify_startup_healthy");
    bool healthy = false;
    for (int i = 0; i < 600 && !healthy; ++i) {
      healthy = ql::test::any_line_contains(caller.recent_logs(bridge), "Startup marked healthy");
      if (!healthy) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(healthy);
  }
  void kill_program() {
    program->signal(SIGKILL);
    EXPECT_EQ(program->wait_exit(), 128 + SIGKILL);
    program.reset();
  }
  void quit() {
    program->type("quit");
    EXPECT_EQ(program->wait_exit(60s), 0);
    program.reset();
  }
  // Calls `command` on a thread of its own: the reply may never come.
  std::thread invoke_in_background(const std::string& command, json args) {
    return std::thread([command, args, address = bridge] {
      ql::test::BridgeCaller own;
      (void)own.invoke(address, command, args);
    });
  }

  template <class F>
  auto with_library(F f) {
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return f(*opened);
  }
  // A plain 16-bit mono 48 kHz WAV of `seconds` of quiet noise.
  static void write_noise_wav(const fs::path& file, int seconds) {
    const std::uint32_t data = static_cast<std::uint32_t>(seconds) * 48000u * 2u;
    std::string bytes;
    auto u32 = [&bytes](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&bytes](std::uint16_t v) { bytes += static_cast<char>(v); bytes += static_cast<char>(v >> 8); };
    bytes += "RIFF";
    u32(36 + data);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    bytes += "data";
    u32(data);
    std::minstd_rand noise(static_cast<unsigned>(seconds));
    std::string second(96000, '\0');
    for (std::size_t i = 0; i < second.size(); i += 2) second[i] = static_cast<char>(noise() % 200 + 1);
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    for (int s = 0; s < seconds; ++s) out << second;
    ASSERT_TRUE(out.good());
  }
  static std::uintmax_t noise_wav_size(int seconds) { return 44u + static_cast<std::uintmax_t>(seconds) * 96000u; }
  // A recording as a stop leaves it, in `folder`, with `seconds` of
  // 16-bit audio that is never silent (so no stretch of it is a hole).
  void add_recording(const std::string& id, const fs::path& folder, int seconds,
                     std::optional<std::string> folder_id = std::nullopt) {
    fs::create_directories(folder);
    write_noise_wav(folder / "mixed_audio.wav", seconds);
    db::Recording r;
    r.id = id;
    r.title = "Talk " + id;
    r.created_at = r.visited_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now());
    r.record_start = r.created_at;
    r.record_end = r.created_at + std::chrono::seconds(seconds);
    r.duration = seconds;
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    r.folder_id = std::move(folder_id);
    with_library([&](db::Database& database) {
      auto inserted = runtime.block_on(db::insert_recording(database, r), 30s);
      EXPECT_TRUE(inserted) << (inserted ? "" : inserted.error().message);
      return 0;
    });
  }
  std::optional<db::Recording> row(const std::string& id) {
    return with_library([&](db::Database& database) -> std::optional<db::Recording> {
      auto loaded = runtime.block_on(db::get_recording(database, id), 30s);
      EXPECT_TRUE(loaded);
      return loaded ? *loaded : std::nullopt;
    });
  }
  // The folders below `dir` (one level) whose names begin with `prefix`.
  static std::vector<fs::path> folders_named(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
  }
  // What a folder the start left holds, and what the program logged about
  // leftovers: said when such a folder stays, so that a rare stay says why.
  std::string leftover_report(const std::vector<fs::path>& folders) {
    std::ostringstream out;
    std::error_code ec;
    for (const auto& folder : folders) {
      out << folder.filename().string() << " changed " << fs::last_write_time(folder, ec).time_since_epoch().count()
          << ":";
      for (const auto& e : fs::directory_iterator(folder, ec)) out << " " << e.path().filename().string();
      out << "\n";
    }
    for (const auto& line : caller.recent_logs(bridge))
      if (line.find("[Recovery]") != std::string::npos || line.find("[storage]") != std::string::npos ||
          line.find("merge") != std::string::npos)
        out << line << "\n";
    return out.str();
  }
};

TEST_F(LibraryProcessTest, AMergeKilledWhileItWritesLeavesNoFolderAfterTheNextStart) {
  add_recording("recording_20250101_090000", root / "recording_20250101_090000", 600);
  add_recording("recording_20250101_100000", root / "recording_20250101_100000", 600);
  start_program(true);
  auto merge = invoke_in_background("merge_recordings",
                                    {{"recordingIds", {"recording_20250101_090000", "recording_20250101_100000"}}});
  // Until the merged recording's audio is being written.
  bool writing = false;
  for (const auto until = std::chrono::steady_clock::now() + 60s; !writing && std::chrono::steady_clock::now() < until;) {
    for (const auto& folder : folders_named(root, "merged_")) {
      std::error_code ec;
      const auto size = fs::file_size(folder / "mixed_audio.wav", ec);
      writing = writing || (!ec && size > 1'000'000);
    }
    if (!writing) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(writing) << "the merge never wrote its audio";
  kill_program();
  merge.join();
  ASSERT_EQ(folders_named(root, "merged_").size(), 1u);

  start_program(false);
  for (int i = 0; i < 300 && !folders_named(root, "merged_").empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(folders_named(root, "merged_"), std::vector<fs::path>{})
      << leftover_report(folders_named(root, "merged_"));
  quit();
  // The sources are untouched, still in the library and not archived.
  for (const char* id : {"recording_20250101_090000", "recording_20250101_100000"}) {
    auto r = row(id);
    ASSERT_TRUE(r) << id;
    EXPECT_FALSE(r->is_archived) << id;
    EXPECT_EQ(fs::file_size(root / id / "mixed_audio.wav"), noise_wav_size(600)) << id;
  }
}

// A collection of eight recordings moved to a new location while the
// program is killed at one moment of the move after another.
struct FolderMoveKillTest : LibraryProcessTest {
  static constexpr int kRecordings = 8;
  std::vector<std::string> ids;

  void add_collection(int seconds) {
    const json project = {{"id", "team"}, {"name", "Team"}, {"description", ""}, {"folderName", "team"}};
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"recordings_storage_root", root.string()},
                                           {"recording_projects", json::array({project})}}
                                          .dump()));
    for (int i = 0; i < kRecordings; ++i) {
      const std::string id = "recording_20250101_1" + std::to_string(i) + "0000";
      add_recording(id, root / "team" / id, seconds, "team");
      ASSERT_TRUE(write_file_atomically(root / "team" / id / ".quillory-recording", id));
      ids.push_back(id);
    }
  }
  json move_input() const {
    return {{"folderId", "team"},
            {"input", {{"name", "Team"}, {"folderName", "moved"}, {"moveExistingRecordings", true}}}};
  }
  // Every recording plays whole from the folder its row names, and no copy
  // or leftover of it lies anywhere else.
  void expect_every_recording_plays(int seconds, const std::string& when) {
    SCOPED_TRACE(when);
    for (const auto& id : ids) {
      auto r = row(id);
      ASSERT_TRUE(r && r->storage_dir) << id;
      const fs::path folder = *r->storage_dir;
      EXPECT_EQ(r->audio_path, (folder / "mixed_audio.wav").string()) << id;
      std::error_code ec;
      EXPECT_EQ(fs::file_size(folder / "mixed_audio.wav", ec), noise_wav_size(seconds)) << id << " in " << folder;
      const auto soxi = audio::test::run_tool({"soxi", "-s", (folder / "mixed_audio.wav").string()});
      if (soxi.ran) EXPECT_EQ(soxi.out, std::to_string(seconds * 48000) + "\n") << id << ": " << soxi.err;
      const fs::path other = folder.parent_path().filename() == "team" ? root / "moved" / id : root / "team" / id;
      EXPECT_FALSE(fs::exists(other)) << id << " is in both folders";
      EXPECT_FALSE(fs::exists(root / "moved" / (id + ".moving"))) << id;
    }
    EXPECT_EQ(folders_named(home.app_data() / "recording_moves", ""), std::vector<fs::path>{});
  }
  // The folders that hold a recording at the new location.
  std::size_t moved_count() const {
    std::size_t n = 0;
    for (const auto& id : ids) n += fs::exists(root / "moved" / id / "mixed_audio.wav");
    return n;
  }
  // Kills the program once `moment` says so (or when the move has ended).
  template <class Moment>
  std::string kill_during_move(Moment moment) {
    start_program(true);
    auto move = invoke_in_background("update_recording_folder", move_input());
    std::string seen = "the move ended first";
    for (const auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
      if (auto what = moment()) {
        seen = *what;
        break;
      }
      if (folders_named(root, "moved").size() == 1 && moved_count() == ids.size() &&
          !fs::exists(home.app_data() / "recording_moves"))
        break;
    }
    kill_program();
    move.join();
    return seen;
  }
  // After the kill: the next start settles the move, every recording plays,
  // and the move can be run again to its end.
  void restart_and_finish(int seconds, const std::string& seen) {
    start_program(false);
    for (int i = 0; i < 600 && !folders_named(home.app_data() / "recording_moves", "").empty(); ++i)
      std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(200ms);  // the rows follow the settled files
    expect_every_recording_plays(seconds, "after the start that followed a kill when " + seen);
    const json again = invoke("update_recording_folder", move_input());
    EXPECT_EQ(again.value("ok", false), true) << again.dump();
    for (const auto& id : ids) EXPECT_EQ(row(id)->storage_dir, (root / "moved" / id).string()) << id;
    expect_every_recording_plays(seconds, "after moving again");
    quit();
  }
};

TEST_F(FolderMoveKillTest, AKilledMoveOnOneDiskLeavesEveryRecordingPlayable) {
  add_collection(20);
  // Kill when 0, 1, half and all of the folders reached the new location.
  for (std::size_t reached : {std::size_t{0}, std::size_t{1}, std::size_t{kRecordings / 2}, std::size_t{kRecordings}}) {
    // Back to the start: everything in the old collection folder.
    if (fs::exists(root / "moved")) {
      start_program(false);
      const json back = invoke("update_recording_folder",
                               {{"folderId", "team"},
                                {"input", {{"name", "Team"}, {"folderName", "team"}, {"moveExistingRecordings", true}}}});
      ASSERT_EQ(back.value("ok", false), true) << back.dump();
      quit();
      fs::remove_all(root / "moved");
    }
    const std::string seen = kill_during_move([&]() -> std::optional<std::string> {
      const auto n = moved_count();
      if (reached == 0 ? fs::exists(home.app_data() / "recording_moves") : n >= reached)
        return std::to_string(n) + " of " + std::to_string(kRecordings) + " had moved";
      return std::nullopt;
    });
    std::printf("killed when %s\n", seen.c_str());
    restart_and_finish(20, seen);
    if (HasFatalFailure()) return;
  }
}

TEST_F(FolderMoveKillTest, AKilledMoveAcrossDisksLeavesEveryRecordingPlayable) {
  ql::test::TmpfsMount disk;
  if (auto why = disk.mount(root / "moved", "400m")) GTEST_SKIP() << "no second disk: " << *why;
  add_collection(200);  // 19 MB each: the copies take a while
  const std::string seen = kill_during_move([&]() -> std::optional<std::string> {
    for (const auto& id : ids) {
      std::error_code ec;
      if (fs::file_size(root / "moved" / (id + ".moving") / "mixed_audio.wav", ec) > 1'000'000 && !ec)
        return "copying " + id + " after " + std::to_string(moved_count()) + " had moved";
    }
    return std::nullopt;
  });
  std::printf("killed when %s\n", seen.c_str());
  EXPECT_NE(seen, "the move ended first");
  restart_and_finish(200, seen);
}

}  // namespace
}  // namespace ql::program::test
