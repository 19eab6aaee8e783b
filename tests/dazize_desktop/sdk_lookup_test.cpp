// Where the SDK is looked for and what makes a folder the one, and the
// agent's environment: folders on disk under a temporary root, the
// process's environment replaced by a table.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include "dazize_desktop/sdk_lookup.hpp"
#include "support/temp_dir.hpp"

namespace ql::dazize_desktop::test {
namespace {

namespace fs = std::filesystem;

class SdkLookupTest : public ::testing::Test {
 protected:
  SdkLookupTest() {
    locator.resource_dir = root.path() / "resources";
    locator.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  // A folder with the agent and, when `complete`, the rest of the payload.
  fs::path folder(const fs::path& dir, bool complete, std::optional<std::string> package_json = std::nullopt) {
    fs::create_directories(dir);
    std::ofstream(dir / "kestrun") << "";
    if (complete) {
      fs::create_directories(dir / "gstreamer-1.0");
      std::ofstream(dir / "libdazize_desktop_sdk.so") << "";
    }
    if (package_json) std::ofstream(dir / "package.json") << *package_json;
    return dir;
  }
  std::optional<DazizeDesktopSdkCandidate> lookup() { return resolve_sdk_candidate(locator); }
  std::map<std::string, std::string> env_of(const ChildSpec& spec) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : spec.env_set) out[k] = v;
    return out;
  }

  ::ql::test::TempDir root;
  std::map<std::string, std::string> env;
  SdkLocator locator;
};

TEST_F(SdkLookupTest, TheExplicitFolderComesFirstAndACompleteFolderWins) {
  EXPECT_EQ(lookup(), std::nullopt);
  folder(*locator.resource_dir / "dazize-desktop-sdk", true);
  env["DAZIZE_DESKTOP_SDK_DIR"] = "  \t";
  EXPECT_EQ(lookup()->sdk_dir, *locator.resource_dir / "dazize-desktop-sdk") << "white space is no folder";

  env["DAZIZE_DESKTOP_SDK_DIR"] = (root.path() / "empty").string();
  fs::create_directories(root.path() / "empty");
  EXPECT_EQ(lookup()->sdk_dir, *locator.resource_dir / "dazize-desktop-sdk") << "a folder without the agent is dropped";

  env["DAZIZE_DESKTOP_SDK_DIR"] = folder(root.path() / "partial", false).string();
  EXPECT_EQ(lookup()->sdk_dir, *locator.resource_dir / "dazize-desktop-sdk") << "the complete one is chosen";
  fs::remove_all(*locator.resource_dir);
  auto only = lookup();
  ASSERT_TRUE(only);
  EXPECT_EQ(only->sdk_dir, root.path() / "partial") << "an incomplete one when it is all there is";
  EXPECT_FALSE(only->native_payload_ready);

  env["DAZIZE_DESKTOP_SDK_DIR"] = folder(root.path() / "explicit", true, R"({"version":"2.0.1"})").string();
  auto chosen = lookup();
  EXPECT_EQ(chosen->agent_path, root.path() / "explicit" / "kestrun");
  EXPECT_EQ(chosen->package_version, "2.0.1");
  EXPECT_TRUE(chosen->native_payload_ready);
}

TEST_F(SdkLookupTest, OnlyADevelopmentBuildSearchesAboveTheWorkingFolderAndTheProgram) {
  const fs::path program_dir = root.path() / "build" / "bin";
  fs::create_directories(program_dir);
  locator.executable = program_dir / "quillory-recorder";
  folder(root.path() / "node_modules" / "@dazize-ai" / "desktop-sdk", true);
  EXPECT_EQ(lookup(), std::nullopt) << "a release build trusts no folder it happens to run in";
  locator.search_ancestors = true;
  EXPECT_EQ(lookup()->sdk_dir, root.path() / "node_modules" / "@dazize-ai" / "desktop-sdk");

  const auto folders = sdk_search_folders(locator);
  EXPECT_NE(std::find(folders.begin(), folders.end(),
                      program_dir / "apps" / "desktop" / "node_modules" / "@dazize-ai" / "desktop-sdk"),
            folders.end());
}

// Each case changes one thing about a complete folder under root/parent;
// the agent is taken only where nobody but this user (or root) could have
// put or changed it.
TEST_F(SdkLookupTest, AnAgentIsTakenOnlyFromFoldersNoOtherAccountCanWrite) {
  using P = fs::perms;
  struct Case {
    const char* what;
    std::function<void(const fs::path& parent, const fs::path& dir)> change;
    bool taken;
  };
  const bool can_give_away = ::geteuid() == 0;  // only root can hand a folder to another account
  const std::vector<Case> cases = {
      {"a folder only its owner writes", [](const fs::path&, const fs::path&) {}, true},
      {"the folder writable by all", [](const fs::path&, const fs::path& d) { fs::permissions(d, P::all); }, false},
      {"the folder writable by its group",
       [](const fs::path&, const fs::path& d) { fs::permissions(d, P::group_write, fs::perm_options::add); }, false},
      {"the folder writable by all, with the sticky bit",
       [](const fs::path&, const fs::path& d) { fs::permissions(d, P::all | P::sticky_bit); }, false},
      {"the agent writable by all",
       [](const fs::path&, const fs::path& d) { fs::permissions(d / "kestrun", P::all); }, false},
      {"a folder above writable by all", [](const fs::path& p, const fs::path&) { fs::permissions(p, P::all); }, false},
      {"a folder above writable by all, with the sticky bit (as /tmp)",
       [](const fs::path& p, const fs::path&) { fs::permissions(p, P::all | P::sticky_bit); }, true},
      {"the agent a link to a program in a folder writable by all",
       [](const fs::path& p, const fs::path& d) {
         fs::create_directory(p / "open");
         fs::permissions(p / "open", P::all);
         fs::rename(d / "kestrun", p / "open" / "kestrun");
         fs::create_symlink(p / "open" / "kestrun", d / "kestrun");
       },
       false},
      {"the agent a link to a program in a safe folder",
       [](const fs::path& p, const fs::path& d) {
         fs::create_directory(p / "safe");
         fs::rename(d / "kestrun", p / "safe" / "kestrun");
         fs::create_symlink(p / "safe" / "kestrun", d / "kestrun");
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path parent = root.path() / ("case" + std::to_string(n++));
    const fs::path dir = folder(parent / "sdk", true);
    env["DAZIZE_DESKTOP_SDK_DIR"] = dir.string();
    c.change(parent, dir);
    const auto found = lookup();
    EXPECT_EQ(found.has_value(), c.taken) << c.what;
    if (found) EXPECT_EQ(found->sdk_dir, dir) << c.what;
    EXPECT_EQ(untrusted_agent_reason(dir, dir / "kestrun").has_value(), !c.taken) << c.what;
  }
  if (can_give_away) {
    const fs::path dir = folder(root.path() / "theirs" / "sdk", true);
    ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
    env["DAZIZE_DESKTOP_SDK_DIR"] = dir.string();
    EXPECT_EQ(lookup(), std::nullopt) << "a folder of another account";
    EXPECT_EQ(untrusted_agent_reason(dir, dir / "kestrun"), dir.string() + " belongs to another account");
    ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown((dir / "kestrun").c_str(), 4242, 4242), 0);
    EXPECT_EQ(lookup(), std::nullopt) << "an agent file of another account";
  } else {
    std::printf("not root: a folder of another account cannot be made here; the mode rules above stand for it\n");
  }
}

TEST_F(SdkLookupTest, APackageVersionIsAStringVersionOfReadableJson) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> version;
  };
  int n = 0;
  for (const auto& c : {Case{std::nullopt, std::nullopt}, Case{"not json", std::nullopt},
                        Case{R"({"version":3})", std::nullopt}, Case{R"(["1.0"])", std::nullopt},
                        Case{R"({"name":"x"})", std::nullopt}, Case{R"({"version":"1.2.3"})", "1.2.3"}}) {
    const auto dir = folder(root.path() / std::to_string(n++), true, c.text);
    EXPECT_EQ(sdk_package_version(dir), c.version) << c.text.value_or("(no file)");
  }
}

TEST_F(SdkLookupTest, TheAgentsEnvironmentFollowsTheSwitchesOnlyWhenTheyAreExactlyOne) {
  const DazizeDesktopSdkCandidate with_version{root.path() / "sdk", root.path() / "sdk" / "kestrun", "1.2.3", true};
  auto spec = agent_launch_spec(locator, with_version, "com.quillory.recorder");
  EXPECT_EQ(spec.argv, std::vector<std::string>{(root.path() / "sdk" / "kestrun").string()});
  EXPECT_EQ(spec.working_dir, root.path() / "sdk");
  EXPECT_EQ(spec.in, ChildStream::Pipe);
  EXPECT_EQ(spec.out, ChildStream::Pipe);
  EXPECT_EQ(spec.err, ChildStream::Pipe);
  auto vars = env_of(spec);
  EXPECT_EQ(vars["EXE_NAME"], "com.quillory.recorder");
  EXPECT_EQ(vars["RUST_BACKTRACE"], "1");
  EXPECT_EQ(vars["SDK_VERSION"], "1.2.3");
  EXPECT_EQ(vars["GST_PLUGIN_PATH"], (root.path() / "sdk" / "gstreamer-1.0").string());
  EXPECT_FALSE(vars.contains("GST_DEBUG"));

  for (const char* value : {"true", "01", " 1"}) {
    env["QL_DAZIZE_SDK_DEBUG"] = value;
    env["GLOBAL_GST_DAZIZE"] = value;
    vars = env_of(agent_launch_spec(locator, with_version, "com.quillory.recorder"));
    EXPECT_FALSE(vars.contains("GST_DAZIZE_DEBUG")) << value;
    EXPECT_TRUE(vars.contains("GST_PLUGIN_PATH")) << value;
  }
  env["QL_DAZIZE_SDK_DEBUG"] = "1";
  env["GLOBAL_GST_DAZIZE"] = "1";
  DazizeDesktopSdkCandidate without_version = with_version;
  without_version.package_version.reset();
  vars = env_of(agent_launch_spec(locator, without_version, "com.quillory.recorder"));
  EXPECT_TRUE(vars["GST_DAZIZE_DEBUG"].starts_with("2,transcriber:4,"));
  EXPECT_TRUE(vars["GST_DEBUG"].starts_with("3,GST_CAPS:5,"));
  EXPECT_TRUE(vars["GST_DEBUG_DUMP_DOT_DIR"].ends_with("ql-recall-gst-dumps"));
  EXPECT_FALSE(vars.contains("GST_PLUGIN_PATH")) << "the system's plug-ins are used";
  EXPECT_FALSE(vars.contains("SDK_VERSION"));
}

}  // namespace
}  // namespace ql::dazize_desktop::test
