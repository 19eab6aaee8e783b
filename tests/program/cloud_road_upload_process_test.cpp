// A recording's upload survives a kill -9 in the middle of its transfer:
// the real program, signed in to the fake cloud program, uploads a finished
// recording; the fake keeps the first mebibyte of the piece and never
// answers it; the program is killed, started again, and the same command
// resumes at the server's range instead of byte 0. The fake then holds the
// file's bytes, the link is synced, and the recording's public link comes
// from the fake.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "bridge_caller.hpp"
#include "bridged_home.hpp"
#include "cloud_road_sign_in.hpp"
#include "cloud/summary_template_cache.hpp"
#include "core/runtime.hpp"
#include "core/temp_file.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::uint64_t kUploadRoadMiB = 1024 * 1024;

struct CloudRoadUploadTest : ql::test::BridgedHomeTest {
  fs::path folder = home.root() / "recordings" / "rec-1";

  // Started, marked healthy (so the kill below does not send the next
  // start into safe mode) and, the first time, signed in.
  void start(ql::test::FakeCloudProcess& cloud, bool sign_in) {
    ASSERT_NO_FATAL_FAILURE(start_healthy());
    if (!sign_in) return;
    ASSERT_TRUE(ql::test::sign_in_through_fake(caller, bridge, *program, cloud)) << ql::test::printed_output(*program);
  }

  json upload_args() const {
    return {{"filePath", (folder / "mixed_audio.m4a").string()},
            {"workspaceId", "analytical-engines"},
            {"localRecordingId", "rec-1"},
            {"useLocal", true}};
  }
  json sessions(ql::test::FakeCloudProcess& cloud) {
    auto [status, body] = cloud.send("GET", "/__fake/uploads");
    EXPECT_EQ(status, 200) << body;
    return json::parse(body, nullptr, false);
  }
  // The Content-Range of every piece and probe the fake took, in order.
  std::vector<std::string> piece_ranges(ql::test::FakeCloudProcess& cloud) {
    std::vector<std::string> out;
    for (const auto& request : cloud.requests()) {
      if (request["method"] != "PUT" || !request["path"].get<std::string>().starts_with("/__fake-upload/")) continue;
      for (const auto& header : request["headers"])
        if (header[0] == "Content-Range") out.push_back(header[1].get<std::string>());
    }
    return out;
  }
};

TEST_F(CloudRoadUploadTest, AKilledUploadResumesAtTheServersRangeAndEndsSynced) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  fs::create_directories(home.app_data());
  ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                    json{{"local_api_base", cloud.address()}, {"use_local_ql", true}}.dump()));

  // A finished recording of 3 MiB: small enough for the sanitizers, split
  // by the cut below into what the server holds and what it still needs.
  const std::uint64_t size = 3 * kUploadRoadMiB;
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) % 251);
  fs::create_directories(folder);
  std::ofstream(folder / "mixed_audio.m4a", std::ios::binary) << bytes;
  library_rows(fmt::format(
      "INSERT INTO recordings (id, created_at, title, audio_path, storage_dir, record_end) VALUES "
      "('rec-1', '2024-01-01T10:00:00Z', 'Design review', '{}', '{}', '2024-01-01T11:00:00Z')",
      (folder / "mixed_audio.m4a").string(), folder.string()));

  ASSERT_NO_FATAL_FAILURE(start(cloud, true));
  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults", json{{"kind", "cut"}, {"keepBytes", kUploadRoadMiB}}.dump())
                .first,
            200);
  // The piece is never answered: the command waits on it in its own caller.
  std::thread hanging([args = upload_args(), at = bridge] {
    ql::test::BridgeCaller own;
    (void)own.invoke(at, "upload_recording", args);
  });
  bool cut = false;
  for (int i = 0; i < 600 && !cut; ++i) {
    const auto held = sessions(cloud);
    cut = held.is_array() && held.size() == 1 && held[0]["received"] == kUploadRoadMiB;
    if (!cut) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(cut) << sessions(cloud).dump() << ql::test::printed_output(*program);
  program->signal(SIGKILL);
  ASSERT_EQ(program->wait_exit(), 128 + SIGKILL);
  hanging.join();
  auto row = library_rows("SELECT sync_status, recording_upload_id FROM cloud_recording_links");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].text("sync_status"), "uploading");

  program.reset();
  ASSERT_NO_FATAL_FAILURE(start(cloud, false));
  auto resumed = caller.invoke(bridge, "upload_recording", upload_args());
  ASSERT_EQ(resumed.value("ok", false), true) << resumed.dump() << ql::test::printed_output(*program);
  const auto cloud_id = resumed["value"].get<std::string>();

  EXPECT_EQ(piece_ranges(cloud),
            (std::vector<std::string>{"bytes 0-3145727/3145728", "bytes */3145728", "bytes 1048576-3145727/3145728"}));
  const auto held = sessions(cloud);
  ASSERT_EQ(held.size(), 1u) << held.dump();
  EXPECT_EQ(held[0]["recordingId"], cloud_id);
  EXPECT_EQ(held[0]["received"], size);
  EXPECT_EQ(held[0]["sha256"], cloud::sha256_hex(bytes)) << "the fake holds the file";
  row = library_rows("SELECT sync_status, cloud_recording_id FROM cloud_recording_links");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].text("sync_status"), "synced");
  EXPECT_EQ(row[0].text("cloud_recording_id"), cloud_id);
  EXPECT_TRUE(program->wait_for_line("[event] quillory-recording-synced", 10s)) << ql::test::printed_output(*program);

  auto link = caller.invoke(bridge, "enable_quillory_recording_public_link",
                            {{"recordingId", cloud_id}, {"workspaceId", "analytical-engines"}, {"useLocal", true}});
  EXPECT_EQ(link, ql::test::ok_reply(cloud.address() + "/share/" + cloud_id));

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
}

}  // namespace
}  // namespace ql::program::test
