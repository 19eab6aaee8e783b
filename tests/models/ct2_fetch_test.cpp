/*
 * Runs the model download against shell scripts posing as Python and checks how the interpreter is
 * chosen, what it is given and how its end is reported. PATH is narrowed to one temporary folder,
 * so only scripts put there can be found by name; each leaves its arguments, HF_HOME and working
 * folder as files in a second folder, which the tests read after the call. The time limit has a
 * script of its own that sleeps, and the import test uses the system's Python by its full path.
 * The last test starts no interpreter and looks only at folders.
 */
#include "models/ct2_fetch.hpp"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iomanip>

#include "models_fixture.hpp"
#include "support/temp_dir.hpp"

namespace ql::models::test {
namespace {

// Fake interpreters on a private PATH: each records its arguments (one per
// NUL-terminated record) and HF_HOME, then exits with a set code.
class Ct2FetchTest : public ModelsTest {
 protected:
  // With nothing else on PATH, the scripts have to name /bin/sh and /bin/sleep in full.
  Ct2FetchTest() { env.set("PATH", bin.path().string()); }

  void fake_python(const std::string& name, int exit_code) {
    const fs::path p = bin / name;
    // The temporary stream is closed at the end of this statement, which has to happen before the
    // script is started: a file still open for writing cannot be executed.
    std::ofstream(p) << "#!/bin/sh\n"
                     << "out=\"" << (record.path() / name).string() << "\"\n"
                     << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.args\"\n"
                     << "printf '%s' \"$HF_HOME\" > \"$out.home\"\n"
                     << "pwd -P > \"$out.cwd\"\n"
                     << "exit " << exit_code << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // The script's redirection creates the .args file even when there are no arguments, so its
  // presence means that the interpreter was started.
  bool ran(const std::string& name) const { return fs::exists(record.path() / (name + ".args")); }
  std::vector<std::string> args_of(const std::string& name) const {
    std::vector<std::string> out;
    const std::string text = read_text(record.path() / (name + ".args"));
    // Counts on the NUL that the script writes after every argument. For "-I", NUL, "-c", NUL (6
    // bytes) the NULs are at 2 and 5, so `at` goes 0, 3, 6 and the loop ends at the size. NUL
    // works as the separator because no argument can hold one, while newlines and quotes may
    // occur.
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\0', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  ModelManager manager() { return std::move(*ModelManager::create(recorder_app)); }

  ::ql::test::TempDir bin;
  ::ql::test::TempDir record;
  ::ql::test::ScopedEnv env;
};

// The second name is a fallback for an interpreter that cannot be started, not for one that ran
// and failed. The "python" here would succeed, so trying it would hide the failure.
TEST_F(Ct2FetchTest, ThePythonThatFailsIsReportedByItsExitCodeAndNotRetried) {
  fake_python("python3", 1);
  fake_python("python", 0);
  auto r = download_ct2_model(manager(), "Systran/faster-whisper-small");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Python exited with status: exit code: 1. Ensure Python 3 and faster-whisper are installed.");
  EXPECT_TRUE(ran("python3"));
  EXPECT_FALSE(ran("python"));
}

TEST_F(Ct2FetchTest, TheModelIdAndTheCacheReachTheScriptAsArgumentsNeverAsCode) {
  fake_python("python3", 0);
  // Holds both kinds of quote, a backslash, a newline and text that would close a string and a
  // call. Pasted into the script it would change the code; as an argument it must arrive byte for
  // byte.
  const std::string tricky = "own'er/na\"me\\\n')\nimport os; os.system('x') #";
  ASSERT_TRUE(download_ct2_model(manager(), tricky));
  const fs::path cache = models_dir() / "ct2" / "hf";
  EXPECT_TRUE(fs::is_directory(cache));
  const auto args = args_of("python3");
  // "$@" leaves out the program's name. After -c and the script, Python sees the cache as
  // sys.argv[1] and the model id as sys.argv[2].
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "-I");
  EXPECT_EQ(args[1], "-c");
  EXPECT_EQ(args[2], std::string(kCt2FetchScript));
  EXPECT_EQ(args[3], cache.string());
  EXPECT_EQ(args[4], tricky);
  EXPECT_EQ(read_text(record.path() / "python3.home"), cache.string());
  // It runs in the program's own folder, not wherever the program was started.
  EXPECT_EQ(read_text(record.path() / "python3.cwd"), fs::canonical(cache).string() + "\n");
  // The script itself names no model: it reads its arguments.
  EXPECT_EQ(std::string(kCt2FetchScript).find("own"), std::string::npos);
  EXPECT_NE(std::string(kCt2FetchScript).find("sys.argv[2]"), std::string::npos);
  EXPECT_NE(std::string(kCt2FetchScript).find("compute_type='int8'"), std::string::npos);
}

TEST_F(Ct2FetchTest, WithoutPython3ThePlainNameIsTriedAndWithNeitherTheLastErrorIsReported) {
  fake_python("python", 0);
  EXPECT_TRUE(download_ct2_model(manager(), "a/b"));
  EXPECT_TRUE(ran("python"));
  fs::remove(bin / "python");
  // Neither name exists now; the message names python, the one tried last.
  auto none = download_ct2_model(manager(), "a/b");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Failed to invoke python: No such file or directory (os error 2)");
  // The length is given because a plain C string would end at the NUL and pass "a/b". No
  // interpreter is left at this point, yet the error is about the id, so the id is checked before
  // anything is started.
  auto nul = download_ct2_model(manager(), std::string("a/b\0c", 5));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "Invalid model id: it holds a NUL character");
}

TEST_F(Ct2FetchTest, AnInterpreterThatNeverEndsIsStoppedAtTheTimeLimit) {
  const fs::path p = bin / "python3";
  // exec makes the sleep take the shell's place, so the signal hits the sleeping process itself
  // and no child is left running for 300 seconds.
  std::ofstream(p) << "#!/bin/sh\nexec /bin/sleep 300\n";
  fs::permissions(p, fs::perms::owner_all);
  Ct2FetchOptions options;
  options.time_limit = std::chrono::milliseconds(200);
  auto r = download_ct2_model(manager(), "a/b", options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Python exited with status: signal: 15 (SIGTERM). Ensure Python 3 and faster-whisper are installed.");
}

// The user's own site packages are the home folder's: a PYTHONUSERBASE in
// the program's environment, pointing at a folder someone else filled,
// does not choose the faster_whisper the fetch imports.
TEST_F(Ct2FetchTest, APlantedUserBaseIsNotWhereTheFetchImportsFrom) {
  const std::string python = "/usr/bin/python3";
  if (!fs::exists(python)) GTEST_SKIP() << "skipped: no Python 3 at " << python;
  std::string version;
  // The user site folder carries major and minor version in its name, such as lib/python3.11, so
  // the interpreter is asked for them. The output ends in a newline, which is trimmed below.
  if (FILE* out = ::popen("/usr/bin/python3 -I -c 'import sys; print(\"%d.%d\" % sys.version_info[:2])'", "r")) {
    char line[32] = {};
    if (std::fgets(line, sizeof line, out)) version = line;
    ::pclose(out);
  }
  while (!version.empty() && std::isspace(static_cast<unsigned char>(version.back()))) version.pop_back();
  ASSERT_FALSE(version.empty()) << "the interpreter did not say its version";

  // A faster_whisper that says where it was imported from, and succeeds.
  const auto plant = [&](const fs::path& base, const std::string& mark) {
    const fs::path package = base / "lib" / ("python" + version) / "site-packages" / "faster_whisper";
    fs::create_directories(package);
    // The mark is written when the module is imported, and the class accepts whatever arguments
    // the script passes, so a fetch that finds this package succeeds.
    std::ofstream(package / "__init__.py")
        << "open(" << std::quoted((record.path() / mark).string(), '\'') << ", 'w').write('imported')\n"
        << "class WhisperModel:\n"
        << "    def __init__(self, *args, **kwargs):\n"
        << "        pass\n";
  };
  ::ql::test::TempDir planted;
  plant(planted.path(), "planted");
  env.set("PYTHONUSERBASE", planted.path().string());
  // The second way in: PYTHONPATH points straight at the planted package.
  env.set("PYTHONPATH", (planted.path() / "lib" / ("python" + version) / "site-packages").string());

  Ct2FetchOptions options;
  // Replaces the lookup by name, which would find nothing on the private PATH.
  options.interpreters = {python};
  auto nothing = download_ct2_model(manager(), "a/b", options);
  // Expects failure because no faster_whisper can be imported, so it holds only where the system's
  // Python has none installed for all users.
  ASSERT_FALSE(nothing) << "a faster_whisper was found";
  EXPECT_FALSE(fs::exists(record.path() / "planted")) << "the fetch imported the planted module";

  // What `pip install --user` put under the home folder is still found.
  plant(home.root() / ".local", "home");
  // ~/.local is Python's default user base on Linux. The planted variables are still set, so
  // success must come from the home folder, as the two marks confirm.
  EXPECT_TRUE(download_ct2_model(manager(), "a/b", options));
  EXPECT_TRUE(fs::exists(record.path() / "home"));
  EXPECT_FALSE(fs::exists(record.path() / "planted"));
}

// The hub folder for "a/b" is models--a--b. An id without a slash is judged by the hub folder
// alone, so "plain" turns true as soon as that folder exists, and "a/b/c" counts too although no
// folder bears its whole name.
TEST_F(Ct2FetchTest, AModelCountsAsInstalledWhenItsHubFolderExists) {
  auto m = manager();
  EXPECT_FALSE(is_ct2_model_installed(m, "a/b"));
  EXPECT_FALSE(is_ct2_model_installed(m, "plain"));  // no cache root yet
  fs::create_directories(models_dir() / "ct2" / "hf" / "hub" / "models--a--b");
  EXPECT_TRUE(is_ct2_model_installed(m, "a/b"));
  EXPECT_FALSE(is_ct2_model_installed(m, "a/c"));
  EXPECT_TRUE(is_ct2_model_installed(m, "plain"));  // the hub folder itself
  EXPECT_TRUE(is_ct2_model_installed(m, "a/b/c"));
}

}  // namespace
}  // namespace ql::models::test
