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
#include <cmath>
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
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"
#include "support/wav_bytes.hpp"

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
  // Signed in against a fresh fake cloud with a finished recording of
  // `bytes` kept as its M4A (sent as it is).
  void finished_recording(const std::string& bytes, const std::string& id = "rec-1") {
    const fs::path at = folder.parent_path() / id;
    fs::create_directories(at);
    std::ofstream(at / "mixed_audio.m4a", std::ios::binary) << bytes;
    library_rows(fmt::format(
        "INSERT INTO recordings (id, created_at, title, audio_path, storage_dir, record_end) VALUES "
        "('{}', '2024-01-01T10:00:00Z', 'Design review', '{}', '{}', '2024-01-01T11:00:00Z')",
        id, (at / "mixed_audio.m4a").string(), at.string()));
  }
  void point_at(ql::test::FakeCloudProcess& cloud, json more = json::object()) {
    fs::create_directories(home.app_data());
    // The recordings are kept in a storage folder the user chose.
    json settings{{"local_api_base", cloud.address()},
                  {"use_local_ql", true},
                  {"recordings_storage_root", folder.parent_path().string()}};
    settings.update(more);
    ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json", settings.dump()));
  }
  static std::string pattern(std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) % 251);
    return bytes;
  }
  // The upload command in a caller of its own, for a piece the fake never
  // answers: the thread ends once the program does (or the piece's idle
  // bound ends the command), and a check that stops early waits for it.
  std::jthread upload_left_waiting(json args) {
    return std::jthread([args = std::move(args), at = bridge] {
      ql::test::BridgeCaller own;
      (void)own.invoke(at, "upload_recording", args);
    });
  }
  // Whether the fake comes to hold `bytes` of its one session within a minute.
  bool comes_to_hold(ql::test::FakeCloudProcess& cloud, std::uint64_t bytes) {
    for (int i = 0; i < 600; ++i) {
      const auto held = sessions(cloud);
      if (held.is_array() && held.size() == 1 && held[0]["received"] == bytes) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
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
                                    json{{"local_api_base", cloud.address()},
                                         {"use_local_ql", true},
                                         {"recordings_storage_root", folder.parent_path().string()}}
                                        .dump()));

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
  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults", json{{"kind", "stall"}, {"keepBytes", kUploadRoadMiB}}.dump())
                .first,
            200);
  // The piece is never answered: the command waits on it in its own caller.
  std::jthread hanging = upload_left_waiting(upload_args());
  ASSERT_TRUE(comes_to_hold(cloud, kUploadRoadMiB)) << sessions(cloud).dump() << ql::test::printed_output(*program);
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

  // The last probe asks whether the fake holds every byte before the upload
  // is called verified.
  EXPECT_EQ(piece_ranges(cloud), (std::vector<std::string>{"bytes 0-3145727/3145728", "bytes */3145728",
                                                           "bytes 1048576-3145727/3145728", "bytes */3145728"}));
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

TEST_F(CloudRoadUploadTest, ACutPieceEndsTheUploadAtOnceAndTheNextUploadFinishesIt) {
  // The fake keeps the first bytes of the piece and closes the connection:
  // the command answers with the piece's failure within seconds (not at a
  // command limit), the row keeps its session, and Upload sends the rest.
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(point_at(cloud));
  const std::uint64_t size = 406419;
  const auto bytes = pattern(size);
  finished_recording(bytes);

  ASSERT_NO_FATAL_FAILURE(start(cloud, true));
  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults", json{{"kind", "cut"}, {"keepBytes", 300000}}.dump()).first,
            200);
  const auto asked = std::chrono::steady_clock::now();
  auto cut = caller.invoke(bridge, "upload_recording", upload_args());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s) << "the cut was not noticed at once";
  EXPECT_EQ(cut, (json{{"ok", false}, {"error", "Chunk 1 upload request failed"}})) << ql::test::printed_output(*program);
  auto held = sessions(cloud);
  ASSERT_EQ(held.size(), 1u) << held.dump();
  EXPECT_EQ(held[0]["received"], 300000);
  auto row = library_rows("SELECT sync_status, last_error, recording_upload_id FROM cloud_recording_links");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_NE(row[0].text("sync_status"), "synced");
  EXPECT_EQ(row[0].text("last_error"), "Chunk 1 upload request failed") << "what the page shows";
  EXPECT_FALSE(row[0].is_null("recording_upload_id")) << "kept for the next Upload";

  auto again = caller.invoke(bridge, "upload_recording", upload_args());
  ASSERT_EQ(again.value("ok", false), true) << again.dump() << ql::test::printed_output(*program);
  held = sessions(cloud);
  ASSERT_EQ(held.size(), 1u) << held.dump();
  EXPECT_EQ(held[0]["received"], size);
  EXPECT_EQ(held[0]["sha256"], cloud::sha256_hex(bytes)) << "the fake holds the file";
  const auto ranges = piece_ranges(cloud);
  ASSERT_GE(ranges.size(), 2u);
  EXPECT_EQ(ranges[ranges.size() - 2], "bytes 300000-406418/406419");
  EXPECT_EQ(ranges.back(), "bytes */406419") << "the probe before it is called verified";
  row = library_rows("SELECT sync_status FROM cloud_recording_links");
  EXPECT_EQ(row[0].text("sync_status"), "synced");

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
}

TEST_F(CloudRoadUploadTest, AStalledUploadsProgressIsWhatTheCloudAnswered) {
  // Two pieces: the fake answers the first, then takes 100,000 bytes of the
  // second and never answers it. Every byte of the second piece has left
  // the program, yet the cloud has answered only the first: asked while it
  // stalls, get_upload_progress says the first piece's share (what a page
  // opened now shows), never the 100 % a page reads as "Upload complete".
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(point_at(cloud));
  constexpr std::uint64_t kPiece = 16 * kUploadRoadMiB;
  const std::uint64_t size = kPiece + 263000;
  finished_recording(pattern(size));
  ASSERT_NO_FATAL_FAILURE(start(cloud, true));
  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults",
                       json{{"kind", "stall"}, {"keepBytes", 100000}, {"afterPieces", 1}}.dump())
                .first,
            200);
  std::jthread hanging = upload_left_waiting(upload_args());
  ASSERT_TRUE(comes_to_hold(cloud, kPiece + 100000)) << sessions(cloud).dump() << ql::test::printed_output(*program);

  const json answered{{"localRecordingId", "rec-1"}, {"chunk", 1}, {"total_chunks", 2}};
  const float share = static_cast<float>(kPiece) / static_cast<float>(size) * 100.0f;
  // Asked for a few seconds, as a page opened during the stall would be.
  for (int i = 0; i < 12; ++i) {
    auto said = caller.invoke(bridge, "get_upload_progress", {{"localRecordingId", "rec-1"}});
    if (!said.value("ok", false) || !said["value"].is_object()) {
      ADD_FAILURE() << "no progress: " << said.dump();
      break;
    }
    EXPECT_FLOAT_EQ(said["value"]["progress"].get<float>(), share) << said.dump();
    auto rest = said["value"];
    rest.erase("progress");
    EXPECT_EQ(rest, answered) << said.dump();
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(sessions(cloud)[0]["received"], kPiece + 100000) << "the second piece was answered or sent again";
  program->signal(SIGKILL);
  ASSERT_EQ(program->wait_exit(), 128 + SIGKILL);
  hanging.join();
}

TEST_F(CloudRoadUploadTest, WithRetentionDeleteACloudThatKeptNothingGetsNoLocalCopyDeleted) {
  // The lying cloud takes every piece with 200, keeps none of it and then
  // reports the upload ready; its session's position still says nothing
  // arrived. The upload fails saying so, the link is never synced and the
  // only copy stays. The truthful cloud of the second recording gets its
  // copy deleted as the setting says.
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(point_at(cloud, {{"recordings_storage_root", folder.parent_path().string()},
                                           {"verified_upload_local_retention", "delete"}}));
  finished_recording(pattern(200000), "rec-1");
  finished_recording(pattern(150000), "rec-2");
  ASSERT_NO_FATAL_FAILURE(start(cloud, true));

  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults", json{{"kind", "lie"}}.dump()).first, 200);
  auto lied = caller.invoke(bridge, "upload_recording", upload_args());
  ASSERT_EQ(lied.value("ok", true), false) << lied.dump() << ql::test::printed_output(*program);
  EXPECT_EQ(lied.value("error", ""), "Quillory reported the upload as processed but holds only 0 of its 200000 "
                                     "bytes. The recording stays on this device; upload it again.");
  EXPECT_EQ(sessions(cloud)[0]["received"], 0) << "the fake kept nothing";
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a")) << "the only copy was deleted";
  auto row = library_rows(
      "SELECT sync_status, local_copy_disposition FROM cloud_recording_links WHERE local_recording_id = 'rec-1'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].text("sync_status"), "failed");
  EXPECT_TRUE(row[0].is_null("local_copy_disposition"));

  auto args = upload_args();
  args["localRecordingId"] = "rec-2";
  args["filePath"] = (folder.parent_path() / "rec-2" / "mixed_audio.m4a").string();
  auto truthful = caller.invoke(bridge, "upload_recording", args);
  ASSERT_EQ(truthful.value("ok", false), true) << truthful.dump() << ql::test::printed_output(*program);
  EXPECT_FALSE(fs::exists(folder.parent_path() / "rec-2" / "mixed_audio.m4a")) << ql::test::printed_output(*program);
  row = library_rows("SELECT local_copy_disposition FROM cloud_recording_links WHERE local_recording_id = 'rec-2'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].text("local_copy_disposition"), "deleted");

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
}

TEST_F(CloudRoadUploadTest, AWavUploadKilledMidwayIsStoppedAfterARestartAndUploadFinishesIt) {
  // The recording's WAV goes out as a compressed copy made in the temporary
  // folder. After a kill -9 the next start says the upload stopped (nothing
  // runs for it any more), removes the copy the kill left, and Upload sends
  // the rest of the saved payload to the same session. A Retry that the
  // cloud answers 503 before that says so, not that the upload stopped.
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  const fs::path temporary = home.root() / "tmp";
  fs::create_directories(temporary);
  env.set("TMPDIR", temporary.string());
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(point_at(cloud));
  std::string samples;
  for (int i = 0; i < 48000 * 20; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 0.05) + 3000 * std::sin(i * 0.0031));
    for (int c = 0; c < 2; ++c) {
      samples += static_cast<char>(v & 0xff);
      samples += static_cast<char>((v >> 8) & 0xff);
    }
  }
  fs::create_directories(folder);
  std::ofstream(folder / "mixed_audio.wav", std::ios::binary) << ql::test::wav_bytes({}, samples);
  library_rows(fmt::format(
      "INSERT INTO recordings (id, created_at, title, audio_path, storage_dir, record_end) VALUES "
      "('rec-1', '2024-01-01T10:00:00Z', 'Design review', '{}', '{}', '2024-01-01T11:00:00Z')",
      (folder / "mixed_audio.wav").string(), folder.string()));
  auto args = upload_args();
  args["filePath"] = (folder / "mixed_audio.wav").string();
  const auto payloads = [&] {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(temporary))
      if (entry.path().filename().string().starts_with("ql-recorder-upload-")) out.push_back(entry.path());
    return out;
  };

  ASSERT_NO_FATAL_FAILURE(start(cloud, true));
  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults", json{{"kind", "stall"}, {"keepBytes", 10000}}.dump()).first,
            200);
  std::jthread hanging = upload_left_waiting(args);
  ASSERT_TRUE(comes_to_hold(cloud, 10000)) << sessions(cloud).dump() << ql::test::printed_output(*program);
  ASSERT_EQ(payloads().size(), 1u) << "the compressed copy being sent";
  program->signal(SIGKILL);
  ASSERT_EQ(program->wait_exit(), 128 + SIGKILL);
  hanging.join();
  // Written a moment before this start, as any file of the killed run.
  std::this_thread::sleep_for(1100ms);

  program.reset();
  ASSERT_NO_FATAL_FAILURE(start(cloud, false));
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  auto row = library_rows("SELECT sync_status, last_error FROM cloud_recording_links");
  while ((!payloads().empty() || row.at(0).is_null("last_error")) && std::chrono::steady_clock::now() < give_up) {
    program->read_for(200ms);
    row = library_rows("SELECT sync_status, last_error FROM cloud_recording_links");
  }
  EXPECT_TRUE(payloads().empty()) << "the killed upload's compressed copy is left in the temporary folder";
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].text("last_error"), db::kUploadInterrupted) << "still reads as an upload in progress";
  auto link = caller.invoke(bridge, "get_cloud_recording_link",
                            {{"localRecordingId", "rec-1"}, {"workspaceId", "analytical-engines"}, {"environment", "local"}});
  EXPECT_EQ(link["value"]["lastError"], db::kUploadInterrupted) << link.dump();

  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults", json{{"kind", "fail"}, {"status", 503}}.dump()).first, 200);
  auto refused = caller.invoke(bridge, "upload_recording", args);
  ASSERT_EQ(refused.value("ok", true), false) << refused.dump();
  link = caller.invoke(bridge, "get_cloud_recording_link",
                       {{"localRecordingId", "rec-1"}, {"workspaceId", "analytical-engines"}, {"environment", "local"}});
  EXPECT_EQ(link["value"]["lastError"], std::string("Chunk 1 upload failed with status 503 Service Unavailable"))
      << link.dump();

  auto resumed = caller.invoke(bridge, "upload_recording", args);
  ASSERT_EQ(resumed.value("ok", false), true) << resumed.dump() << ql::test::printed_output(*program);
  const auto held = sessions(cloud);
  ASSERT_EQ(held.size(), 1u) << held.dump();
  EXPECT_EQ(held[0]["received"], held[0]["declaredSize"]);
  const auto ranges = piece_ranges(cloud);
  ASSERT_GE(ranges.size(), 4u);
  const auto& tail = ranges[ranges.size() - 2];  // the last is the probe before it is called verified
  EXPECT_TRUE(tail.starts_with("bytes 10000-")) << tail << ": not sent from the server's range";
  EXPECT_TRUE(ranges.back().starts_with("bytes */")) << ranges.back();
  row = library_rows("SELECT sync_status, last_error FROM cloud_recording_links");
  EXPECT_EQ(row[0].text("sync_status"), "synced");
  EXPECT_TRUE(row[0].is_null("last_error"));
  EXPECT_TRUE(payloads().empty());
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.wav"));

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
}

}  // namespace
}  // namespace ql::program::test
