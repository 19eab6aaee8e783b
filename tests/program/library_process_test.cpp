// The library's long file operations in the real program, killed where a
// user's machine may kill them (SIGKILL, a power cut): a merge writing its
// joined audio, a folder move half done. After the next start every
// recording plays from the folder its row names, and nothing the killed
// operation made is left unlisted.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "audio/wav_file.hpp"
#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::program {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct LibraryProcessTest : ::testing::Test, test::ProgramHome {
  test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
  test::BridgeCaller caller;
  std::optional<test::ProgramProcess> program;
  test::BridgeAddress bridge;
  Runtime runtime{RuntimeOptions{1, 1}};

  LibraryProcessTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    fs::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"recordings_storage_root", root.string()}}.dump()));
  }

  // Starts the program; with `until_healthy`, waits past its start's health
  // mark, so that a kill does not send the next start into safe mode.
  void start_program(bool until_healthy) {
    test::start_bridged_program(program, bridge, {"--simulated-audio"});
    if (!until_healthy) return;
    bool healthy = false;
    for (int i = 0; i < 600 && !healthy; ++i) {
      healthy = test::any_line_contains(caller.recent_logs(bridge), "Startup marked healthy");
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
  json invoke(const std::string& command, json args = json::object()) {
    return caller.invoke(bridge, command, std::move(args));
  }
  // Calls `command` on a thread of its own: the reply may never come.
  std::thread invoke_in_background(const std::string& command, json args) {
    return std::thread([this, command, args, address = bridge] {
      test::BridgeCaller own;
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
      writing = writing || fs::file_size(folder / "mixed_audio.wav", ec) > 1'000'000;
    }
    if (!writing) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(writing) << "the merge never wrote its audio";
  kill_program();
  merge.join();
  ASSERT_EQ(folders_named(root, "merged_").size(), 1u);

  start_program(false);
  for (int i = 0; i < 300 && !folders_named(root, "merged_").empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(folders_named(root, "merged_"), std::vector<fs::path>{});
  quit();
  // The sources are untouched, still in the library and not archived.
  for (const char* id : {"recording_20250101_090000", "recording_20250101_100000"}) {
    auto r = row(id);
    ASSERT_TRUE(r) << id;
    EXPECT_FALSE(r->is_archived) << id;
    EXPECT_EQ(fs::file_size(root / id / "mixed_audio.wav"), noise_wav_size(600)) << id;
  }
}

}  // namespace
}  // namespace ql::program
