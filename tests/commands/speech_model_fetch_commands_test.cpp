// The CTranslate2 fetch through the command surface, with the system's own
// Python: what lies in the folder the program was started from, or on
// PYTHONPATH, is never run as the fetch.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;

// Restores the working folder the test found.
struct ScopedWorkingFolder {
  explicit ScopedWorkingFolder(const fs::path& folder) : before(fs::current_path()) { fs::current_path(folder); }
  ~ScopedWorkingFolder() { fs::current_path(before); }
  fs::path before;
};

struct SpeechModelFetchTest : SurfaceTest {
  SpeechModelFetchTest() {
    // Nothing may leave the machine, were faster-whisper installed here.
    env.set("HF_HUB_OFFLINE", "1");
  }
  ::ql::test::TempDir started_in;
  ::ql::test::TempDir python_path;
  ::ql::test::ScopedEnv env;
};

TEST_F(SpeechModelFetchTest, AModuleLeftWhereTheProgramStartedIsNeverImported) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 on this machine";
  const fs::path marker = started_in / "ran";
  for (const fs::path& folder : {started_in.path(), python_path.path()})
    for (const char* module : {"faster_whisper.py", "sitecustomize.py", "site.py"})
      std::ofstream(folder / module) << "open('" << marker.string() << "', 'a').write('" << module << " ')\n";
  env.set("PYTHONPATH", python_path.path().string());
  ScopedWorkingFolder cwd(started_in.path());
  // Whether the fetch itself succeeds depends on faster-whisper being
  // installed; what matters is that none of the planted files ran.
  (void)call("download_ct2_model", nlohmann::json{{"modelId", "a/b"}});
  std::ifstream ran(marker);
  EXPECT_FALSE(ran.is_open()) << "ran: " << std::string(std::istreambuf_iterator<char>(ran), {});
}

}  // namespace
}  // namespace ql::commands::test
