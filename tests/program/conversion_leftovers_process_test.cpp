// What a killed audio conversion or a write killed before its rename leaves
// behind (their temporary files) is removed by the next start of the real
// program; the files they were writing, and the user's, stay.

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The recordings root lies in a directory outside the program's home, so the program can find it
// only through the setting written by the constructor. That has to be on disk before a test starts
// the program.
struct ConversionLeftoversProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";

  ConversionLeftoversProcessTest() {
    fs::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"recordings_storage_root", root.string()}}.dump()));
  }
  // A file written an hour ago.
  static void write_old(const fs::path& file, const std::string& bytes) {
    // Writing stamps the file with the current time, so the times are set back afterwards. The
    // assertions leave only this helper, not the test that called it.
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(write_file_atomically(file, bytes));
    const auto hour_ago = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 1h);
    const utimbuf times{hour_ago, hour_ago};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
  }
};

TEST_F(ConversionLeftoversProcessTest, TheNextStartRemovesWhatAKilledConversionLeftBehind) {
  const fs::path folder = root / "recording_20250101_100000";
  // The kept names are near misses of the leftovers: the same prefix with another extension,
  // `.tmp` followed by an ordinary name, and a full match with `.keep` after it. A cleanup that
  // looked only at the start of a name would delete them.
  const fs::path leftovers[] = {folder / ".recorder-aac-Q7x2Lm.m4a", folder / ".tmpA1b2C3.wav"};
  const fs::path kept[] = {folder / "mixed_audio.wav", folder / "mixed_audio.m4a", folder / ".recorder-aac-notes.txt",
                           folder / ".tmp-user-file.wav", root / ".recorder-aac-Q7x2Lm.m4a.keep"};
  for (const auto& f : leftovers) write_old(f, "half an encoding");
  for (const auto& f : kept) write_old(f, "the user's");

  ql::test::ProgramProcess program;
  ASSERT_TRUE(program.wait_for_line("[host] ready"));
  // The ready line does not promise that the cleanup is over, so the files are polled for up to 30
  // seconds. Running out of time is not reported here; the checks after the exit name each file
  // still there.
  const auto until = std::chrono::steady_clock::now() + 30s;
  auto any_left = [&] {
    for (const auto& f : leftovers)
      if (fs::exists(f)) return true;
    return false;
  };
  while (any_left() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  program.type("quit");
  EXPECT_EQ(program.wait_exit(), 0);
  // Checked after the program has exited, so it can no longer touch the files while they are
  // looked at.
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(ConversionLeftoversProcessTest, TheNextStartRemovesWhatKilledAtomicWritesLeftBehind) {
  const fs::path folder = root / "recording_20250101_100000";
  const fs::path in_project = root / "client-calls" / "recording_20250101_110000";
  // These endings have sixteen lowercase hex digits. Among the kept files are the same ending in
  // capitals, a `.tmp-draft` and a token file with a three-letter ending. The last kept file has a
  // matching name but lies four folders below the root, while the leftovers there are one or two
  // folders down.
  const fs::path leftovers[] = {folder / "chat_history.json.tmp-3f9a0c11d2e4b5a6",
                                folder / "chat_history.json.tmp-0000000000000001",
                                in_project / "summary_overview.md.tmp-a1b2c3d4e5f60718",
                                home.app_data() / "settings.json.tmp-9e8d7c6b5a493827",
                                home.app_data() / ".auth_tokens.Zq81Lm"};
  const fs::path kept[] = {folder / "chat_history.json", in_project / "summary_overview.md",
                           folder / "report.tmp-draft", folder / "chat_history.json.tmp-3F9A0C11D2E4B5A6",
                           home.app_data() / ".auth_tokens.old", root / "deep" / "a" / "b" / "c" / "x.json.tmp-3f9a0c11d2e4b5a6"};
  for (const auto& f : leftovers) write_old(f, "{\"half\":");
  for (const auto& f : kept) write_old(f, "the user's");

  ql::test::ProgramProcess program;
  ASSERT_TRUE(program.wait_for_line("[host] ready"));
  const auto until = std::chrono::steady_clock::now() + 30s;
  auto any_left = [&] {
    for (const auto& f : leftovers)
      if (fs::exists(f)) return true;
    return false;
  };
  while (any_left() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  program.type("quit");
  EXPECT_EQ(program.wait_exit(), 0);
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

}  // namespace
}  // namespace ql::program::test
