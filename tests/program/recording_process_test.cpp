// A recording made by the real program, as a user makes one: the program
// runs as its own process on its simulated sound machine (asked for with
// --simulated-audio; no sound server answers), a recording is started
// through the test bridge's command path, and the process is killed in the
// middle. The audio on disk must play up to about the last second, and the
// next start must still list the recording.
//
// The mixer skips the ticks a starved process missed, so on a busy machine
// a recording holds less audio than the time that passed: the test waits
// for the files' headers to announce audio instead of waiting a fixed time.

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include "core/nlohmann.hpp"

#include "../audio/wav_tool_support.hpp"
#include "core/fs_util.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "net/http_client.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct RecordingProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
  Runtime runtime{RuntimeOptions{1, 1}};
  net::HttpClient client;

  RecordingProcessTest() {
    fs::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"recordings_storage_root", root.string()}}.dump()));
  }

  struct Bridge {
    std::string origin, token;
  };
  // Starts the program with the test bridge and reads its address.
  static std::optional<Bridge> bridge_of(ql::test::ProgramProcess& program) {
    if (!program.wait_for_line("[bridge] ")) return std::nullopt;
    static const std::regex line(R"(\[bridge\] (http://127\.0\.0\.1:\d+) token ([0-9a-f]+))");
    for (const auto& l : program.lines()) {
      std::smatch m;
      if (std::regex_search(l, m, line)) return Bridge{m[1], m[2]};
    }
    return std::nullopt;
  }
  // Calls a command as the main window would: {"ok":..,"value"|"error":..}.
  json invoke(const Bridge& bridge, const std::string& command, json args = json::object()) {
    return runtime.block_on(
        [&]() -> Task<json> {
          net::HttpRequest request{.method = "POST",
                                   .url = bridge.origin + "/invoke",
                                   .headers = net::Headers{{"x-ql-token", bridge.token},
                                                           {"Content-Type", "application/json"}},
                                   .body = json{{"cmd", command}, {"args", args}, {"label", "main"}}.dump()};
          auto res = co_await client.send(std::move(request));
          if (!res) co_return json{{"ok", false}, {"error", res.error().message}};
          auto text = co_await res->text();
          co_return json::parse(text ? *text : std::string("null"), nullptr, false);
        },
        30s);
  }
};

// The samples a WAV file's header announces (soxi), or nothing while the
// file is missing or its header unreadable.
std::optional<std::uint64_t> announced_samples(const fs::path& file) {
  const auto soxi = audio::test::run_tool({"soxi", "-s", file.string()});
  if (!soxi.ran || soxi.exit_code != 0) return std::nullopt;
  return std::stoull(soxi.out);
}

TEST_F(RecordingProcessTest, AKilledRecordingPlaysUpToItsLastSecondAndKeepsItsRow) {
  if (!audio::test::run_tool({"soxi", "--version"}).ran) GTEST_SKIP() << "soxi is not installed";
  const std::array<const char*, 2> files{"mixed_audio.wav", "mixed_audio_f32.wav"};
  std::string id;
  std::chrono::milliseconds recorded{0};
  // What each header announced while the program still ran.
  std::array<std::uint64_t, 2> announced{};
  {
    ql::test::ProgramProcess program({"--test-bridge", "--simulated-audio"});
    ASSERT_TRUE(program.started());
    auto bridge = bridge_of(program);
    ASSERT_TRUE(bridge) << "no bridge line";
    ASSERT_TRUE(program.wait_for_line("[host] ready"));
    const json started = invoke(*bridge, "start_recording");
    ASSERT_EQ(started.value("ok", false), true) << started.dump();
    id = started["value"].get<std::string>();
    const auto since = std::chrono::steady_clock::now();
    // Until both headers announce 2.5 s of audio: they follow it every 640 ms.
    constexpr std::uint64_t kAnnounced = 120'000;
    for (const auto until = since + 60s; std::chrono::steady_clock::now() < until;) {
      for (std::size_t i = 0; i < files.size(); ++i)
        announced[i] = announced_samples(root / id / files[i]).value_or(0);
      if (announced[0] >= kAnnounced && announced[1] >= kAnnounced) break;
      std::this_thread::sleep_for(50ms);
    }
    program.signal(SIGKILL);
    recorded = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    EXPECT_EQ(program.wait_exit(), 128 + SIGKILL);
    ASSERT_GE(announced[0], kAnnounced) << "the header never announced 2.5 s of audio";
    ASSERT_GE(announced[1], kAnnounced) << "the header never announced 2.5 s of audio";
  }

  const fs::path folder = root / id;
  EXPECT_EQ(read_file(folder / "capture_audio.json").value_or(""),
            R"({"complete":false,"samples":0,"nonzero_samples":0})");
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const auto samples = announced_samples(folder / files[i]);
    ASSERT_TRUE(samples) << "soxi cannot read the killed recording's header";
    // Everything the header announced before the kill is still there (the
    // writers' buffers, under a second of audio, die with the process), and
    // never more audio than the time that passed.
    EXPECT_GE(*samples, announced[i]);
    EXPECT_LE(*samples, static_cast<std::uint64_t>(recorded.count() + 1000) * 48u);
    // sox reads every sample the header announces.
    const auto decoded = audio::test::run_tool({"sox", (folder / files[i]).string(), "-t", "raw", "-e", "signed",
                                                "-b", "16", "-c", "1", "/dev/null"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  }

  // The next start comes up (in safe mode, after a crash) and the
  // recording's row is still in the library.
  {
    ql::test::ProgramProcess next;
    ASSERT_TRUE(next.wait_for_line("[host] ready"));
    next.type("quit");
    EXPECT_EQ(next.wait_exit(), 0);
  }
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  auto row = runtime.block_on(db::get_recording(*opened, id), 30s);
  ASSERT_TRUE(row) << row.error().message;
  ASSERT_TRUE(row->has_value());
  EXPECT_EQ((*row)->storage_dir, folder.string());
}

TEST_F(RecordingProcessTest, CtrlCDuringARecordingFinishesItsFilesBeforeTheProgramEnds) {
  ql::test::ProgramProcess program({"--test-bridge", "--simulated-audio"});
  auto bridge = bridge_of(program);
  ASSERT_TRUE(bridge) << "no bridge line";
  ASSERT_TRUE(program.wait_for_line("[host] ready"));
  const json started = invoke(*bridge, "start_recording");
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  const std::string id = started["value"].get<std::string>();
  std::this_thread::sleep_for(1500ms);
  program.signal(SIGINT);
  EXPECT_EQ(program.wait_exit(), 0);
  const auto status = json::parse(read_file(root / id / "capture_audio.json").value_or("{}"), nullptr, false);
  EXPECT_EQ(status.value("complete", false), true) << status.dump();
  EXPECT_GE(status.value("samples", 0u), 1500u * 48u);
}

}  // namespace
}  // namespace ql::program::test
