// Where the SDK is looked for and what makes a folder the one, and the
// agent's environment: folders on disk under a temporary root, the
// process's environment replaced by a table.

#include <gtest/gtest.h>

#include <fstream>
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
