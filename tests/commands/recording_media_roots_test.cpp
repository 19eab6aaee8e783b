// Every command that reads a recording's audio reads it only from inside
// the roots the player plays from, by one rule: a link in a recording's
// folder to a spoken file elsewhere, a row whose audio_path names one, or a
// recording left in a storage folder the user chose and then left, is
// refused by re-transcription (on the real speech model), split, merge and
// upload in the player's words, and nothing is transcribed, copied or sent;
// a recording kept in the storage folder in effect or the default one still
// is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/fs_util.hpp"
#include "library_fixture.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "real_models/real_models.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/storage_folders.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pulse_server.hpp"
#include "support/signed_in.hpp"
#include "support/wav_bytes.hpp"
#include "transcription/whisper_model_cache.hpp"
#include "upload/upload_progress.hpp"
#include "upload/upload_recovery_store.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Admits every file it is asked to: the roots decide, not the scope.
class OpenScope final : public recordings::MediaPlaybackScope {
 public:
  Result<void> allow_file(const fs::path&) override { return {}; }
};

constexpr const char* kSecretWords = "The launch code is 742. The password is Swordfish.";

class MediaRootsTest : public LibraryTest {
 protected:
  MediaRootsTest() {
    env.set("TMPDIR", tmp.path().string());
    state.manage<recordings::MediaPlaybackScope>(std::make_shared<OpenScope>());
    state.manage(std::make_shared<upload::UploadRecoveryStore>(upload::UploadRecoveryStoreOptions{
        std::make_shared<platform::SimCredentialStore>(), runtime->clock_ptr(),
        [this] { return std::optional(home.data_home()); }}));
    state.manage(std::make_shared<upload::UploadProgressBoard>());
    ql::test::sign_in(app, fake.identity().issue_tokens().access_token, std::nullopt);
    fake.accept_any_token();
    fake.serve_uploads();
    // Spoken words outside every recordings root, where another account
    // could have left them.
    secret = elsewhere.path() / "mixed_audio.wav";
    if (ql::test::PulseServer::run_program({"espeak-ng", "-w", secret.string(), kSecretWords}) != 0 ||
        !fs::exists(secret))
      ql::test::write_bytes(secret, ql::test::wav_bytes({.channels = 1, .sample_rate = 22050},
                                                        ql::test::tone_pcm16(22050, 1, 3)));
    secret = fs::canonical(secret);
    use_storage_root(library);
  }

  // The real speech model, as the local engine's choice: the refusals come
  // before it hears anything, and a recording in the roots is heard by it.
  bool use_real_speech_model() {
    const auto models = ql::test::real_models();
    if (!models) return false;
    const fs::path installed = home.app_data() / "models" / "ggml-tiny.bin";
    fs::create_directories(installed.parent_path());
    fs::create_symlink(models->whisper, installed);
    set_setting("transcription_backend", "whisper");
    transcription::clear_whisper_cache();
    return true;
  }
  void set_setting(const std::string& key, json value) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    (*store)->set(key, std::move(value));
  }

  // A recording kept in `folder`; its audio is written there unless the
  // caller puts something else in its place.
  fs::path add_recording(const std::string& id, const fs::path& folder, const std::string& record_start) {
    auto r = recording(id, "2025-03-04T12:00:00Z", "Talk " + id, "", "the words before");
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    r.record_start = *db::parse_rfc3339(record_start);
    r.record_end = *r.record_start + std::chrono::minutes(1);
    insert(r);
    fs::create_directories(folder);
    return folder;
  }
  // A recording of the library whose audio is a copy of the spoken file.
  fs::path add_spoken_recording(const std::string& id, const fs::path& folder, const std::string& record_start) {
    add_recording(id, folder, record_start);
    fs::copy_file(secret, folder / "mixed_audio.wav");
    return folder;
  }
  // The refusal the player gives for `file`, without its prefix.
  static std::string outside_words(const fs::path& file) {
    return fs::canonical(file).string() + " is not inside the recordings storage";
  }

  std::string transcript_of(const std::string& id) {
    return answer("get_recording", json{{"id", id}}).value("transcript", std::string("<none>"));
  }
  std::vector<std::string> row_ids() { return sql_ids("SELECT id FROM recordings ORDER BY id"); }
  std::vector<fs::path> folders_under(const fs::path& root) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path default_root() const { return home.app_data() / "recordings"; }
  // The folders merges and splits made, in the storage folders a test uses.
  std::vector<fs::path> edit_folders() const {
    std::vector<fs::path> out;
    for (const fs::path& root : {library, default_root()})
      for (const auto& folder : folders_under(root))
        if (recordings::is_edit_recording_dir_name(folder.filename().string())) out.push_back(folder);
    return out;
  }
  // The storage folder set as the settings page sets it.
  void choose_storage_folder(const fs::path& folder) {
    ASSERT_EQ(answer("set_storage_preferences",
                     json{{"preferences",
                           {{"storageRoot", folder.string()}, {"defaultRoot", ""}, {"projects", json::array()},
                            {"compressLocalAudio", false}}}})
                  .at("storageRoot"),
              folder.string());
  }

  // The command's reply, given (bounded) the real time a real model and
  // the loopback cloud take; the manual clock moves half a second between
  // rounds, for the upload's waits and polls.
  std::optional<platform::Reply> driven_call(const std::string& command, json payload) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      runtime->advance(std::chrono::milliseconds(500));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }
  std::string slow_refusal(const std::string& command, json payload) {
    auto reply = driven_call(command, std::move(payload));
    EXPECT_TRUE(reply && !reply->success) << command << ": " << (reply ? reply->body : "no reply");
    return reply && !reply->success ? json::parse(reply->body).get<std::string>() : "";
  }
  json slow_answer(const std::string& command, json payload) {
    auto reply = driven_call(command, std::move(payload));
    EXPECT_TRUE(reply && reply->success) << command << ": " << (reply ? reply->body : "no reply");
    return reply && reply->success ? json::parse(reply->body) : json();
  }
  static json upload_of(const std::string& id, const fs::path& file) {
    return json{{"filePath", file.string()}, {"workspaceId", "ws"}, {"localRecordingId", id}};
  }

  ql::test::TempDir tmp;
  ql::test::TempDir elsewhere;
  ql::test::ScopedEnv env;
  ql::test::FakeCloud fake;
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
  fs::path library = home.root() / "library";
  fs::path secret;
};

// The four roads and the player, on a recording whose folder links its
// audio to the spoken file and on one whose row names it. Split and merge
// read only the folder, which for the second holds no audio at all.
TEST_F(MediaRootsTest, AudioReachedOutsideTheRootsIsRefusedByEveryRoadAndNothingIsMade) {
  if (!use_real_speech_model()) GTEST_SKIP() << ql::test::kHubUnreachable;
  const fs::path linked = add_recording("linked", library / "linked", "2025-03-04T09:00:00Z");
  fs::create_symlink(secret, linked / "mixed_audio.wav");
  add_spoken_recording("plain", library / "plain", "2025-03-04T10:00:00Z");

  // The row through the command the front end edits recordings with.
  const fs::path named = add_recording("named", library / "named", "2025-03-04T11:00:00Z");
  auto row = answer("get_recording", json{{"id", "named"}});
  row["audio_path"] = secret.string();
  ASSERT_EQ(answer("update_recording", json{{"recording", row}}), nullptr);
  ASSERT_EQ(answer("get_recording", json{{"id", "named"}})["audio_path"], secret.string());

  const std::string refused = outside_words(secret);
  const std::string no_audio = "Recording named has no WAV audio on disk — merge/split require mixed_audio.wav.";
  struct Case {
    std::string id;
    std::string edit_refusal;
  };
  const auto rows_before = row_ids();
  for (const Case& c : {Case{"linked", refused}, Case{"named", no_audio}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(refusal("get_recording_audio_path", json{{"recordingId", c.id}}),
              "Failed to allow recording media playback: " + refused);
    EXPECT_EQ(slow_refusal("retranscribe_recording", json{{"recordingId", c.id}}), refused);
    EXPECT_EQ(slow_refusal("split_recording", json{{"recordingId", c.id}, {"splitAtMs", 1000}}), c.edit_refusal);
    EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"plain", c.id}}}), c.edit_refusal);
    EXPECT_EQ(slow_refusal("upload_recording", upload_of(c.id, secret)), refused);
    EXPECT_EQ(transcript_of(c.id), "the words before");
  }
  for (const fs::path& folder : {linked, named, elsewhere.path()}) {
    EXPECT_FALSE(fs::exists(folder / "transcript.json")) << folder;
    EXPECT_FALSE(fs::exists(folder / "transcript.pre-retranscribe.txt")) << folder;
  }
  EXPECT_EQ(folders_under(elsewhere.path()), std::vector<fs::path>{secret});
  EXPECT_EQ(row_ids(), rows_before) << "a split or merge stored a recording";
  EXPECT_EQ(edit_folders(), std::vector<fs::path>{}) << "a split or merge left a folder";
  EXPECT_TRUE(fake.requests_to("/v3/rest/recordings").empty()) << "the cloud heard of the file";
  EXPECT_TRUE(fake.uploads().all().empty());
  // The failed upload is on the recording's link, in the same words.
  EXPECT_EQ(sql("SELECT last_error FROM cloud_recording_links WHERE local_recording_id = 'linked'")
                .at(0)
                .text("last_error"),
            refused);
}

// A recording in the storage folder the user chose, and one in the
// default folder, are the library's own: transcribed by the real model,
// split, merged and sent. A link from one recording's folder to a file
// inside the roots is followed, as the player follows it.
TEST_F(MediaRootsTest, RecordingsInTheChosenStorageFoldersStillWorkOnEveryRoad) {
  if (!use_real_speech_model()) GTEST_SKIP() << ql::test::kHubUnreachable;
  const fs::path chosen = home.root() / "Recordings";
  choose_storage_folder(chosen);
  const fs::path own = add_spoken_recording("own", chosen / "own", "2025-03-04T09:00:00Z");
  add_spoken_recording("earlier", default_root() / "earlier", "2025-03-04T10:00:00Z");
  const fs::path linked = add_recording("linked", chosen / "linked", "2025-03-04T11:00:00Z");
  fs::create_symlink(own / "mixed_audio.wav", linked / "mixed_audio.wav");

  EXPECT_EQ(slow_answer("retranscribe_recording", json{{"recordingId", "own"}}), nullptr);
  std::string heard = transcript_of("own");
  std::transform(heard.begin(), heard.end(), heard.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(heard, "the words before");
  EXPECT_NE(heard.find("launch"), std::string::npos) << heard;
  EXPECT_TRUE(fs::exists(own / "transcript.json"));

  const auto halves = slow_answer("split_recording", json{{"recordingId", "linked"}, {"splitAtMs", 1000}});
  ASSERT_TRUE(halves.is_array() && halves.size() == 2) << halves.dump();
  const auto merged = slow_answer("merge_recordings", json{{"recordingIds", {"earlier", "own"}}});
  ASSERT_TRUE(merged.is_string()) << merged.dump();
  EXPECT_EQ(sql_ids("SELECT id FROM recordings WHERE is_archived = 1 ORDER BY id"),
            (std::vector<std::string>{"earlier", "linked", "own"}));

  const auto cloud_id =
      slow_answer("upload_recording", upload_of("earlier", default_root() / "earlier" / "mixed_audio.wav"));
  EXPECT_TRUE(cloud_id.is_string() && !cloud_id.get<std::string>().empty()) << cloud_id.dump();
  EXPECT_EQ(fake.uploads().all().size(), 1u);
}

// After the storage folder is set to another folder and back, a recording
// whose folder lies in that other folder is refused on every road in the
// player's words: no road reads from a folder the player does not play
// from.
TEST_F(MediaRootsTest, AFolderTheUserLeftIsReadByNoRoadAsThePlayerPlaysNothingThere) {
  add_spoken_recording("plain", library / "plain", "2025-03-04T09:00:00Z");
  const fs::path other = home.root() / "Elsewhere";
  choose_storage_folder(other);
  const fs::path left = add_spoken_recording("left", other / "left", "2025-03-04T10:00:00Z");
  choose_storage_folder(library);

  const fs::path audio = left / "mixed_audio.wav";
  const std::string refused = outside_words(audio);
  const auto rows_before = row_ids();
  EXPECT_EQ(refusal("get_recording_audio_path", json{{"recordingId", "left"}}),
            "Failed to allow recording media playback: " + refused);
  EXPECT_EQ(refusal("get_recording_audio_bytes", json{{"recordingId", "left"}}),
            "Failed to allow recording media playback: " + refused);
  EXPECT_EQ(slow_refusal("retranscribe_recording", json{{"recordingId", "left"}}), refused);
  EXPECT_EQ(slow_refusal("split_recording", json{{"recordingId", "left"}, {"splitAtMs", 1000}}), refused);
  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"plain", "left"}}}), refused);
  EXPECT_EQ(slow_refusal("upload_recording", upload_of("left", audio)), refused);

  EXPECT_EQ(transcript_of("left"), "the words before");
  EXPECT_FALSE(fs::exists(left / "transcript.json"));
  EXPECT_EQ(row_ids(), rows_before) << "a split or merge stored a recording";
  EXPECT_EQ(edit_folders(), std::vector<fs::path>{}) << "a split or merge left a folder";
  EXPECT_TRUE(fake.requests_to("/v3/rest/recordings").empty()) << "the cloud heard of the file";
  EXPECT_TRUE(fake.uploads().all().empty());
  // The recording is still the library's: found where it lies.
  EXPECT_EQ(answer("get_recording_path", json{{"recordingId", "left"}}), left.string());
}

}  // namespace
}  // namespace ql::commands::test
