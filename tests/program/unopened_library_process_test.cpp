// A library file that cannot be opened (replaced by junk, its header
// overwritten, cut to half): the real program starts without a library,
// keeps the file as it was, and every command the library pages call, the
// repair included, answers in the user's words what happened, where the
// file is kept and what to do, never a missing internal value.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "local_recording.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// process checks, whose helpers have the same names.
namespace unopened_library_process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct UnopenedLibraryProcessTest : ql::test::BridgedProgramTest {
  fs::path library = home.app_data() / "recordings.db";

  // A library of a few hundred rows, checkpointed into its one file.
  void seed_library() {
    for (int i = 0; i < 40; ++i) {
      auto row = ql::test::recording_made("recording_" + std::to_string(100 + i), "Weekly planning", 1h);
      row.transcript = std::string(2000, 'w');
      ASSERT_NO_FATAL_FAILURE(ql::test::seed_local_recording(home.app_data(), row));
    }
    for (const char* side : {"-wal", "-shm"}) fs::remove(library.string() + side);
  }
};

std::string unopened_library_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(UnopenedLibraryProcessTest, EveryLibraryCommandSaysWhatHappenedAndTheFileIsKept) {
  const std::string expected =
      "Your library could not be opened: its file is damaged, is not a library file, or cannot be read. It is kept "
      "as it was, at " +
      library.string() +
      ", and your recordings' audio files are untouched. Until it opens, no recording can be listed, saved or searched. "
      "To start again with an empty library, quit Quillory Dozovoza, move that file to another folder (keep it: it may "
      "still be recovered), and start the program again.";
  struct Damage {
    const char* name;
    void (*apply)(const fs::path&);
  };
  const Damage damages[] = {
      {"replaced by junk",
       [](const fs::path& f) {
         const auto size = fs::file_size(f);
         std::string junk(size, '\0');
         for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 2654435761u) >> 13);
         std::ofstream(f, std::ios::binary | std::ios::trunc) << junk;
       }},
      {"its header overwritten",
       [](const fs::path& f) {
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         io.write(std::string(100, '\0').data(), 100);
       }},
      {"cut to half", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(library.string() + end);
    ASSERT_NO_FATAL_FAILURE(seed_library());
    ASSERT_GT(fs::file_size(library), 64u * 1024u);
    damage.apply(library);
    const std::string damaged = unopened_library_bytes(library);

    start_program();
    for (const auto& [command, args] :
         {std::pair<const char*, nlohmann::json>{"list_recordings", {{"limit", 50}, {"offset", 0}}},
          {"get_recent_recordings", {{"limit", 5}}},
          {"search_recordings", {{"query", "planning"}, {"limit", 20}}},
          {"get_recording", {{"id", "recording_100"}}},
          {"start_recording", nlohmann::json::object()},
          {"repair_database", nlohmann::json::object()}}) {
      const auto reply = invoke(command, args);
      EXPECT_EQ(reply.value("ok", true), false) << command << ": " << reply.dump();
      EXPECT_EQ(reply.value("error", std::string()), expected) << command;
    }
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_exit(60s), 0);
    program.reset();
    // The file is as the damage left it: nothing replaced it.
    EXPECT_EQ(unopened_library_bytes(library), damaged);
  }
}

}  // namespace unopened_library_process
}  // namespace ql::program
