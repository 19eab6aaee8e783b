// What the program keeps is the user's alone: another account on the same
// machine reads none of the library, the audio, the logs or the caches.
// The real program, started as a user starts it in a home an earlier
// version left open to others (files 0644 in 0755 folders), tightens what
// it finds and makes everything new private, the recording it makes
// included, also below a recordings folder the user chose elsewhere, where
// the user's own files stay as they are.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "local_recording.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// process checks, whose helpers have the same names.
namespace private_files_process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

mode_t private_files_mode(const fs::path& entry) {
  struct stat st{};
  return ::lstat(entry.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// `entry` and everything below it that group or others may reach, each as
// "path 0NNN".
std::vector<std::string> open_to_others(const fs::path& entry) {
  std::vector<std::string> open;
  const auto look = [&](const fs::path& p) {
    if (fs::is_symlink(p)) return;
    if (const mode_t mode = private_files_mode(p); (mode & 077) != 0)
      open.push_back(fs::relative(p, entry.parent_path()).string() + " 0" + fmt::format("{:o}", mode));
  };
  look(entry);
  std::error_code ec;
  if (fs::is_directory(entry))
    for (const auto& e : fs::recursive_directory_iterator(entry, ec)) look(e.path());
  return open;
}

// As an earlier version left it: files 0644, folders 0755.
void leave_open_to_others(const fs::path& root) {
  const auto open = [](const fs::path& p) { ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644); };
  open(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) open(e.path());
}

void write_private_files_fixture(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

struct PrivateFilesProcessTest : ql::test::BridgedProgramTest {};

TEST_F(PrivateFilesProcessTest, EverythingTheProgramKeepsIsTheUsersAloneAlsoWhatAnEarlierRunLeftOpen) {
  // Recordings folder elsewhere, with one project.
  EXPECT_TRUE(write_file_atomically(
      home.app_data() / "settings.json",
      nlohmann::json{{"recordings_storage_root", root.string()},
                     {"recording_projects",
                      {{{"id", "team"}, {"name", "Team"}, {"description", ""}, {"folderName", "team"}}}}}
          .dump()));
  // The library and two recordings an earlier run made, one in the project.
  for (const auto& [id, folder] : {std::pair{"recording_1", root / "recording_1"},
                                   std::pair{"recording_2", root / "team" / "recording_2"}}) {
    auto row = ql::test::recording_made(id, "Quarterly review", 1h);
    row.storage_dir = folder.string();
    ASSERT_NO_FATAL_FAILURE(ql::test::seed_local_recording(home.app_data(), row, std::string("audio bytes")));
    write_private_files_fixture(folder / ".quillory-recording", id);
    write_private_files_fixture(folder / "transcript.txt", "what was said");
  }
  write_private_files_fixture(home.app_data() / "logs" / "recorder.log", "an earlier run's log\n");
  write_private_files_fixture(home.cache_home() / "com.quillory.recorder" / "cached.bin", "cached");
  // The user's own files beside them.
  write_private_files_fixture(root / "holiday" / "photo.jpg", "a photo");
  write_private_files_fixture(root / "shopping.txt", "milk");
  leave_open_to_others(home.data_home());
  leave_open_to_others(home.cache_home());
  leave_open_to_others(root);
  ASSERT_FALSE(open_to_others(home.app_data()).empty());

  start_program({"--simulated-audio"});
  const std::string id = caller.start_recording(bridge);
  ASSERT_FALSE(id.empty());
  std::this_thread::sleep_for(1500ms);
  program->signal(SIGINT);
  EXPECT_EQ(program->wait_exit(60s), 0);
  ASSERT_TRUE(fs::exists(root / id / "mixed_audio.wav"));

  EXPECT_EQ(open_to_others(home.app_data()), std::vector<std::string>{});
  EXPECT_EQ(open_to_others(home.cache_home() / "com.quillory.recorder"), std::vector<std::string>{});
  for (const fs::path& folder : {root / "recording_1", root / "team" / "recording_2", root / id})
    EXPECT_EQ(open_to_others(folder), std::vector<std::string>{}) << folder;
  EXPECT_EQ(private_files_mode(root / "team") & 077, 0u);
  // The user's own files keep what the user gave them.
  EXPECT_EQ(private_files_mode(root / "holiday"), 0755u);
  EXPECT_EQ(private_files_mode(root / "holiday" / "photo.jpg"), 0644u);
  EXPECT_EQ(private_files_mode(root / "shopping.txt"), 0644u);
}

}  // namespace private_files_process
}  // namespace ql::program
