// whisper-model-gen's command line: asking for help prints the usage and
// writes nothing; a mistake says so and writes nothing either.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs_util.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::models::test {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs the tool in `folder` (through sh, for the change of folder), its
// standard output and error in one file.
ToolRun run_tool(const fs::path& folder, const std::vector<std::string>& args) {
  // In "sh -c", the first word after the script becomes $0, here the folder, and the second, "sh",
  // becomes $1. The shift drops that word, so "$@" is the tool's path and then the case's
  // arguments, each passed on whole. The && chain means the tool does not start if the change of
  // folder fails.
  std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && shift && exec \"$@\"", folder.string(), "sh",
                                ::ql::test::beside_test_program(QL_WHISPER_MODEL_GEN_PATH)};
  argv.insert(argv.end(), args.begin(), args.end());
  // The log lies beside the folder, not in it, so the check that the folder is still empty sees
  // what the tool wrote and not the log.
  const fs::path log = folder.parent_path() / "tool.log";
  std::error_code ec;
  fs::remove(log, ec);
  ToolRun run;
  run.status = ::ql::test::wait_program(::ql::test::spawn_program(argv, {}, &log));
  run.output = read_file(log).value_or("");
  return run;
}

TEST(WhisperModelGenTool, HelpAndMistakesWriteNoModel) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--help"}, 0},
      {{"-h"}, 0},
      {{"out.bin", "--help"}, 0},
      {{}, 2},
      {{"--size", "tiny"}, 2},
      {{"out.bin", "--numbered", "many"}, 2},
      {{"out.bin", "--seed", "-1"}, 2},
      {{"out.bin", "--size", "huge"}, 2},
      {{"out.bin", "--frobnicate"}, 2},
  };
  // Each round has its own temporary folder, so a file left by one case cannot fail the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ::ql::test::TempDir dir;
    const fs::path folder = dir / "cwd";
    fs::create_directories(folder);
    const ToolRun run = run_tool(folder, c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    // Help and mistakes both print the usage line; the status tells them apart, 0 for help and 2
    // for a mistake.
    EXPECT_NE(run.output.find("usage: whisper-model-gen OUT"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(folder)) << "a file was written";
  }
}

TEST(WhisperModelGenTool, WritesTheModelNamedFirst) {
  ::ql::test::TempDir dir;
  const fs::path folder = dir / "cwd";
  fs::create_directories(folder);
  const ToolRun run = run_tool(folder, {"out.bin", "--numbered", "3", "--seed", "7"});
  EXPECT_EQ(run.status, 0) << run.output;
  // file_size throws when the file is missing, so this fails for an absent model as well as for an
  // empty one.
  EXPECT_GT(fs::file_size(folder / "out.bin"), 0u);
}

}  // namespace
}  // namespace ql::models::test
