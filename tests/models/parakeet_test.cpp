// The Parakeet model family: the catalogue, the completeness rule, the
// commands, and installing by files or by archive from a loopback host.

#include "model_host_fixture.hpp"
#include "models/archive_unpack.hpp"
#include "models/download_registry.hpp"
#include "models/parakeet_manager.hpp"

namespace ql::models::test {
namespace {

// The unified model is installed from one archive; the other two are fetched file by file.
constexpr const char* kUnified = "parakeet-unified-en-0.6b-int8-non-streaming";
constexpr const char* kV2 = "parakeet-tdt-0.6b-v2-int8";
constexpr const char* kV3 = "parakeet-tdt-0.6b-v3-int8";
// Same order as the files of a catalogue entry: the archive test pairs kFiles[i] with files[i],
// and index 1 is the decoder throughout.
const char* const kFiles[] = {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"};

// The threshold is nine tenths of the listed size, rounded down: 93,939 gives 84,545.1 and so
// 84,545. This test uses the default catalogue with its real sizes, not the small ones of the
// fixture.
TEST(ParakeetCatalogue, ThresholdsAndRecordShape) {
  auto catalogue = parakeet_model_catalogue();
  ASSERT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(parakeet_size_threshold(652'000'000), 586'800'000u);
  EXPECT_EQ(parakeet_size_threshold(652'184'281), 586'965'852u);
  EXPECT_EQ(parakeet_size_threshold(93'939), 84'545u);
  EXPECT_EQ(parakeet_size_threshold(501'350'460), 451'215'414u);
  auto text = Json::parse(json::write(catalogue));
  // An entry without an archive leaves the key out of its JSON altogether, instead of writing
  // null.
  EXPECT_TRUE(text[0].contains("archive"));
  EXPECT_FALSE(text[1].contains("archive"));
  EXPECT_FALSE(text[2].contains("archive"));
  EXPECT_EQ(text[0]["files"][0], (Json{{"name", "encoder.int8.onnx"}, {"url", ""}, {"sizeBytes", 624'000'000}}));
  EXPECT_EQ(text[0]["archive"]["url"],
            "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/"
            "sherpa-onnx-nemo-parakeet-unified-en-0.6b-int8-non-streaming.tar.bz2");
  EXPECT_EQ(text[2]["files"][3]["url"],
            "https://huggingface.co/csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8/resolve/main/tokens.txt");
}

// Adds helpers that place a model's files on disk or serve them from the loopback host. They work
// from the fixture's small catalogue, where the four files are 40,000, 20,000, 10,000 and 1,000
// bytes, 71,000 in all.
class ParakeetTest : public ModelHostTest {
 protected:
  // The id must be in the catalogue, as the pointer is dereferenced unchecked. The reference
  // points into the shared catalogue, so a size changed there later shows through it.
  const ParakeetModelInfo& model(std::string_view id) const { return *find_parakeet_model_ref(id); }
  const ParakeetModelInfo* find_parakeet_model_ref(std::string_view id) const {
    for (const auto& m : sources->parakeet)
      if (m.id == id) return &m;
    return nullptr;
  }
  fs::path folder(std::string_view id) const { return parakeet_dir() / std::string(id); }
  // The model's four files in `dir`, each `fraction` of its listed size.
  void place_files(const fs::path& dir, std::string_view id, double fraction = 1.0) {
    for (const auto& f : model(id).files)
      make_file(dir / f.name, static_cast<std::uintmax_t>(static_cast<double>(f.size_bytes) * fraction));
  }
  // Registers a reply for each file at the path its catalogue URL names, so this suits models
  // whose files have their own URLs. The seed grows with each file so that no two share their
  // content. A test that wants one file to misbehave registers its own reply afterwards.
  void serve_files(std::string_view id) {
    unsigned seed = 0;
    for (const auto& f : model(id).files)
      host.on("GET", path_of(f.url), ::ql::test::FakeReply::text(200, pattern_bytes(f.size_bytes, ++seed)));
  }
  // The unified model's four files one folder deep, as its release ships.
  std::string unified_archive(std::vector<TarMember> extra = {}) {
    // The extra members go in last, after the four valid files and a README that the install
    // should leave out. A refused extra is thus met when the model has already been unpacked.
    std::vector<TarMember> members{{TarMember::Kind::folder, "sherpa-model/", ""}};
    unsigned seed = 0;
    for (const auto& f : model(kUnified).files)
      members.push_back({TarMember::Kind::file, "sherpa-model/" + f.name, pattern_bytes(f.size_bytes, ++seed)});
    members.push_back({TarMember::Kind::file, "sherpa-model/README.md", "read me"});
    for (auto& e : extra) members.push_back(std::move(e));
    return make_tar_bz2(members);
  }
  // Sets the listed size to the real length of the archive just built, which varies with
  // compression and with the extra members. It changes the catalogue object the fixture handed to
  // the services, and relies on the unified model being its first entry.
  void serve_archive(const std::string& bytes) {
    auto& entry = sources->parakeet.front();
    entry.archive->size_bytes = bytes.size();
    host.on("GET", path_of(entry.archive->url), ::ql::test::FakeReply::text(200, bytes));
  }
  platform::Reply download(std::string_view id) { return call_json("download_parakeet_model", {{"modelId", id}}); }
};

// For the 40,000-byte encoder the threshold is 36,000 bytes: that size still counts as complete
// and 35,999 does not.
TEST_F(ParakeetTest, CompletenessFollowsTheNinetyPercentThreshold) {
  auto manager = *ParakeetModelManager::create(*models);
  EXPECT_FALSE(manager.parakeet_model_files_complete(kV2));
  place_files(folder(kV2), kV2);
  make_file(folder(kV2) / "decoder.int8.onnx.download", 5);
  fs::create_directories(folder(kV2) / ".extract");
  EXPECT_TRUE(manager.parakeet_model_files_complete(kV2));  // leftovers do not matter
  make_file(folder(kV2) / "encoder.int8.onnx", parakeet_size_threshold(40'000));
  EXPECT_TRUE(manager.parakeet_model_files_complete(kV2));
  make_file(folder(kV2) / "encoder.int8.onnx", parakeet_size_threshold(40'000) - 1);
  EXPECT_FALSE(manager.parakeet_model_files_complete(kV2));
  // The first check, made when the folder did not exist, logs no such line; the one entry comes
  // from the 35,999-byte encoder.
  EXPECT_EQ(count_logged("Parakeet model file encoder.int8.onnx is incomplete"), 1);

  // Not in the catalogue: never complete, whatever its folder holds.
  place_files(folder("parakeet-other"), kV2);
  EXPECT_FALSE(manager.parakeet_model_files_complete("parakeet-other"));
  place_files(folder(kV3), kV3);
  // The v2 encoder is still one byte short and parakeet-other isn't in the catalogue, so v3 is the
  // only model listed.
  EXPECT_EQ(call_json("list_installed_parakeet_models"), ok(Json::array({kV3}).dump()));
  EXPECT_EQ(call_json("is_parakeet_model_installed", {{"modelId", kV3}}), ok("true"));
  EXPECT_EQ(call_json("is_parakeet_model_installed", {{"modelId", kV2}}), ok("false"));
}

// Reading the active model trims it and treats blank text as none, while setting it stores the id
// as given, even with a trailing space or an id the catalogue doesn't know.
TEST_F(ParakeetTest, ActiveModelAndDeletionCommands) {
  EXPECT_EQ(call_json("get_active_parakeet_model"), ok("null"));
  // Clearing a choice that was never made succeeds and creates no file.
  EXPECT_EQ(call_json("set_active_parakeet_model", {{"modelId", nullptr}}), ok("null"));
  EXPECT_FALSE(fs::exists(parakeet_dir() / "active_model.txt"));
  std::ofstream(parakeet_dir() / "active_model.txt") << "  parakeet-tdt-0.6b-v3-int8\n";
  EXPECT_EQ(call_json("get_active_parakeet_model"), ok(R"("parakeet-tdt-0.6b-v3-int8")"));
  std::ofstream(parakeet_dir() / "active_model.txt") << " \n\t";
  EXPECT_EQ(call_json("get_active_parakeet_model"), ok("null"));
  EXPECT_EQ(call_json("set_active_parakeet_model", {{"modelId", "not-in-catalogue "}}), ok("null"));
  EXPECT_EQ(read_text(parakeet_dir() / "active_model.txt"), "not-in-catalogue ");

  make_file(home.app_data() / "models" / "precious.bin", 10);
  // Joined to the parakeet folder, ".." would name the models folder with precious.bin in it, and
  // "." or an empty id the parakeet folder itself. These ids must be refused before anything is
  // deleted.
  for (const std::string bad : {"..", ".", "", "a/b", "a\\b", "c:d"})
    EXPECT_EQ(call_json("delete_parakeet_model", {{"modelId", bad}}), failure("Unknown Parakeet model: " + bad)) << bad;
  EXPECT_TRUE(fs::exists(home.app_data() / "models" / "precious.bin"));
  EXPECT_EQ(call_json("delete_parakeet_model", {{"modelId", kV2}}), ok("null"));  // never downloaded

  // A link inside a model folder goes with the folder; its target stays.
  place_files(folder(kV2), kV2);
  // The link leads to the models folder, which also contains the folder being deleted. Following
  // it would take precious.bin along.
  fs::create_directory_symlink(home.app_data() / "models", folder(kV2) / "outside");
  EXPECT_EQ(call_json("set_active_parakeet_model", {{"modelId", kV2}}), ok("null"));
  EXPECT_EQ(call_json("delete_parakeet_model", {{"modelId", kV2}}), ok("null"));
  EXPECT_FALSE(fs::exists(folder(kV2)));
  EXPECT_TRUE(fs::exists(home.app_data() / "models" / "precious.bin"));
  EXPECT_EQ(call_json("get_active_parakeet_model"), ok(Json(kV2).dump()));  // left naming it
  // An active choice alone doesn't make the family available; no model is installed at this point.
  EXPECT_EQ(call_json("is_parakeet_available"), ok("false"));
  auto listed = call_json("get_available_parakeet_models");
  EXPECT_EQ(Json::parse(listed.body).size(), 3u);
}

// The search starts at the unpack folder itself and goes down through its subfolders, and returns
// the folder where the four files lie together.
TEST_F(ParakeetTest, FindsTheFolderThatHoldsAllFiles) {
  const auto& m = model(kV2);
  const fs::path unpack = home.root() / "unpack";
  place_files(unpack, kV2);
  EXPECT_EQ(*extract_parakeet_archive(unpack, m), unpack);
  fs::remove_all(unpack);
  place_files(unpack / "top" / "inner", kV2);
  fs::create_directories(unpack / "other");
  EXPECT_EQ(*extract_parakeet_archive(unpack, m), unpack / "top" / "inner");
  fs::remove_all(unpack);
  // All four names are present but split between a and b. Files from different folders are not
  // combined, so this fails like a missing file.
  place_files(unpack / "a", kV2);
  fs::remove(unpack / "a" / "tokens.txt");
  make_file(unpack / "b" / "tokens.txt", 10);
  const std::string missing = std::string("Extracted archive did not contain required Parakeet files for ") + kV2;
  EXPECT_EQ(extract_parakeet_archive(unpack, m), fail(missing));
  // A link to a complete folder elsewhere is not followed.
  fs::remove_all(unpack);
  fs::create_directories(unpack);
  place_files(home.root() / "elsewhere", kV2);
  fs::create_directory_symlink(home.root() / "elsewhere", unpack / "link");
  EXPECT_EQ(extract_parakeet_archive(unpack, m), fail(missing));
}

TEST_F(ParakeetTest, PerFileDownloadSkipsCompleteFilesAndCountsThem) {
  serve_files(kV2);
  // The encoder is already complete, so only the decoder, joiner and tokens are requested, which
  // makes three requests.
  make_file(folder(kV2) / "encoder.int8.onnx", 40'000);
  EventRecorder events(this->events);
  EXPECT_EQ(download(kV2), ok(Json(folder(kV2).string()).dump()));
  EXPECT_EQ(host.requests().size(), 3u);
  auto progress = events.payloads_of("parakeet-download-progress");
  ASSERT_FALSE(progress.empty());
  // The index counts from zero over all four files, so the first report is for the decoder.
  // Skipped files still count: the overall figure starts at no less than the encoder's 40,000
  // bytes and ends at 71,000.
  EXPECT_EQ(progress.front()["fileIndex"], 1);
  EXPECT_EQ(progress.front()["totalFiles"], 4);
  EXPECT_GE(progress.front()["overallDownloaded"].get<std::uint64_t>(), 40'000u);
  EXPECT_EQ(progress.back()["overallDownloaded"], 71'000);
  EXPECT_EQ(progress.back()["overallTotal"], 71'000);
  EXPECT_EQ(progress.back()["percent"], 100);
  for (const auto& p : progress) EXPECT_LE(p["percent"].get<int>(), 100);
  // The payload is compared as text. Json keeps its keys sorted, which puts modelDir before
  // modelId.
  const std::vector<std::string> complete{Json{{"modelDir", folder(kV2).string()}, {"modelId", kV2}}.dump()};
  EXPECT_EQ(events.payload_texts_of("parakeet-download-complete"), complete);
  for (const char* name : kFiles) EXPECT_FALSE(fs::exists(folder(kV2) / (std::string(name) + ".download")));

  // All complete: no request, no progress, still announced.
  events.clear();
  EXPECT_TRUE(download(kV2).success);
  EXPECT_EQ(host.requests().size(), 3u);
  EXPECT_EQ(events.count("parakeet-download-progress"), 0u);
  EXPECT_EQ(events.count("parakeet-download-complete"), 1u);
}

TEST_F(ParakeetTest, PerFileFailuresNameTheFile) {
  const auto& m = model(kV3);
  const std::string decoder_url = m.files[1].url;
  ::ql::test::FakeReply lying;
  // 19,000 bytes are above the 18,000-byte threshold, so only the mismatch with the announced
  // 20,000 can make this download fail.
  lying.chunks = {pattern_bytes(19'000)};
  lying.stream_length = 20'000;
  ::ql::test::FakeReply unannounced;
  unannounced.chunks = {pattern_bytes(17'800)};  // 89 %
  ::ql::test::FakeReply huge;
  // Just 1,000 bytes are ever sent; the expected error has to come from the announced length.
  huge.chunks = {pattern_bytes(1'000)};
  huge.stream_length = 10'000'000'000'000;
  struct Case {
    const char* what;
    ::ql::test::FakeReply reply;
    std::string error;
  } cases[] = {
      {"404 page", ::ql::test::FakeReply::text(404, "Not Found"),
       "Failed to download decoder.int8.onnx from " + decoder_url},
      // It matches its announced length, so the threshold rejects it.
      {"200 error page", ::ql::test::FakeReply::text(200, "<html>rate limited</html>"),
       "Downloaded decoder.int8.onnx is incomplete: 25 bytes, expected at least 18000"},
      {"short without a length", unannounced,
       "Downloaded decoder.int8.onnx is incomplete: 17800 bytes, expected at least 18000"},
      // 20,000 bytes listed: a tenth more and 10 MB allowed.
      {"far more announced", huge, "Download too large: 10000000000000 bytes announced, at most 10022000 bytes expected"},
  };
  // The cases share one model folder. The first one fetches the encoder, and later ones find it
  // complete and go straight to the decoder. The decoder's reply is registered after serve_files
  // so that it replaces the good one. Files are fetched in order and the first failure ends the
  // download, so the joiner never appears.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve_files(kV3);
    host.on("GET", path_of(decoder_url), c.reply);
    EXPECT_EQ(download(kV3), failure(c.error));
    EXPECT_TRUE(fs::exists(folder(kV3) / "encoder.int8.onnx"));
    EXPECT_FALSE(fs::exists(folder(kV3) / "decoder.int8.onnx"));
    EXPECT_FALSE(fs::exists(folder(kV3) / "decoder.int8.onnx.download"));
    EXPECT_FALSE(fs::exists(folder(kV3) / "joiner.int8.onnx"));
  }
  // A body cut short of its announced length is a stream error; its
  // partial file goes too.
  host.on("GET", path_of(decoder_url), lying);
  EXPECT_FALSE(download(kV3).success);
  EXPECT_FALSE(fs::exists(folder(kV3) / "decoder.int8.onnx"));
  EXPECT_FALSE(fs::exists(folder(kV3) / "decoder.int8.onnx.download"));

  // An unknown id is refused before a folder is made for it.
  EXPECT_EQ(download("parakeet-nope"), failure("Unknown Parakeet model: parakeet-nope"));
  EXPECT_TRUE(fs::is_directory(parakeet_dir()));
  EXPECT_FALSE(fs::exists(folder("parakeet-nope")));
}

TEST_F(ParakeetTest, CancelDuringTheDecoderKeepsTheEncoder) {
  serve_files(kV3);
  ::ql::test::FakeReply slow;
  // Forty chunks of 500 bytes add up to the decoder's listed 20,000. At 100 ms apart they take
  // about four seconds, which leaves time to cancel in the middle.
  for (int i = 0; i < 40; ++i) slow.chunks.push_back(pattern_bytes(500, i));
  slow.chunk_interval = std::chrono::milliseconds(100);
  host.on("GET", path_of(model(kV3).files[1].url), slow);
  EventRecorder events(this->events);
  // Invoked directly, keeping the receiver, because the reply must stay pending while the test
  // waits for progress and sends the cancel command.
  auto rx = shell.invoke("download_parakeet_model", Json{{"modelId", kV3}}, "main");
  // A latest report with index 1 shows that the encoder is finished and the decoder under way.
  // Cancelling earlier could hit the encoder instead.
  ASSERT_TRUE(pump_until([&] {
    auto p = events.payloads_of("parakeet-download-progress");
    return !p.empty() && p.back()["fileIndex"] == 1;
  }));
  EXPECT_EQ(call_json("cancel_model_download", {{"modelName", kV3}}), ok("null"));
  std::optional<platform::Reply> reply;
  // The reply is stored when it arrives, because the condition is checked repeatedly and a
  // received value is taken out of the channel.
  ASSERT_TRUE(pump_until([&] {
    if (auto r = rx.try_recv()) reply = *r;
    return reply.has_value();
  }));
  EXPECT_EQ(*reply, failure("cancelled"));
  EXPECT_TRUE(fs::exists(folder(kV3) / "encoder.int8.onnx"));
  EXPECT_FALSE(fs::exists(folder(kV3) / "decoder.int8.onnx.download"));
  EXPECT_EQ(host.requests().size(), 2u);  // joiner and tokens never asked for
}

TEST_F(ParakeetTest, ArchiveInstallsFromOneFolderDeep) {
  serve_archive(unified_archive());
  EventRecorder events(this->events);
  EXPECT_EQ(download(kUnified), ok(Json(folder(kUnified).string()).dump()));
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(fs::file_size(folder(kUnified) / kFiles[i]), model(kUnified).files[i].size_bytes);
  // Only the four model files remain: the unpack folder, the downloaded archive and the README are
  // all gone from the model folder.
  EXPECT_FALSE(fs::exists(folder(kUnified) / ".extract"));
  EXPECT_FALSE(fs::exists(folder(kUnified) / (model(kUnified).archive->name + ".download")));
  EXPECT_FALSE(fs::exists(folder(kUnified) / "README.md"));

  auto progress = events.payloads_of("parakeet-download-progress");
  ASSERT_GE(progress.size(), 3u);
  // The last two reports are for extraction and completion, so the loop stops before them. Writing
  // the bound as i + 2 avoids subtracting from an unsigned size. While the archive downloads, it
  // counts as one file and its percentage stops at 95, leaving 98 for extraction and 100 for the
  // end.
  for (std::size_t i = 0; i + 2 < progress.size(); ++i) {
    EXPECT_LE(progress[i]["percent"].get<int>(), 95);
    EXPECT_EQ(progress[i]["fileName"], model(kUnified).archive->name);
    EXPECT_EQ(progress[i]["totalFiles"], 1);
  }
  EXPECT_EQ(progress[progress.size() - 2]["fileName"], "Extracting model");
  EXPECT_EQ(progress[progress.size() - 2]["percent"], 98);
  EXPECT_EQ(progress.back()["fileName"], "Complete");
  EXPECT_EQ(progress.back()["percent"], 100);
  auto names = events.names();
  EXPECT_EQ(names.back(), "parakeet-download-complete");
}

// Each case adds one member that must be refused, either for a path that leaves the unpack folder
// or for being a link. One refused member fails the whole install, even though the four model
// files before it are valid.
TEST_F(ParakeetTest, HostileArchivesWriteNothingOutside) {
  struct Case {
    const char* what;
    TarMember member;
  } cases[] = {
      {"climbs out", {TarMember::Kind::file, "../evil", "pwned"}},
      {"climbs out deeper", {TarMember::Kind::file, "sherpa-model/../../evil", "pwned"}},
      {"absolute path", {TarMember::Kind::file, (home.root() / "evil").string(), "pwned"}},
      {"symbolic link", {TarMember::Kind::symlink, "sherpa-model/link", (home.root()).string()}},
      {"hard link", {TarMember::Kind::hardlink, "sherpa-model/hard", "/etc/passwd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve_archive(unified_archive({c.member}));
    auto reply = download(kUnified);
    EXPECT_FALSE(reply.success);
    EXPECT_NE(reply.body.find("Refusing archive entry"), std::string::npos) << reply.body;
    // Searches the entire temporary home, because the cases aim at different folders; the absolute
    // path also points inside it, so a stray file would be found wherever it landed.
    for (const auto& p : fs::recursive_directory_iterator(home.root()))
      EXPECT_NE(p.path().filename(), "evil") << p.path();
    EXPECT_FALSE(fs::exists(folder(kUnified) / "encoder.int8.onnx"));
    // What was fetched and unpacked before the refusal is not kept.
    EXPECT_FALSE(fs::exists(folder(kUnified) / ".extract"));
    EXPECT_FALSE(fs::exists(folder(kUnified) / (model(kUnified).archive->name + ".download")));
  }
  // A link planted as the ".extract" folder is removed, never written through.
  fs::remove_all(folder(kUnified) / ".extract");
  fs::create_directories(home.root() / "victim");
  // The model folder itself is still there from the refused downloads above, so the link can be
  // created in it.
  fs::create_directory_symlink(home.root() / "victim", folder(kUnified) / ".extract");
  serve_archive(unified_archive());
  EXPECT_TRUE(download(kUnified).success);
  EXPECT_TRUE(fs::is_empty(home.root() / "victim"));
}

TEST_F(ParakeetTest, ArchiveWithoutTheFilesOrUnreadableFails) {
  // The tokens file has its full listed size, so the failure is due to the three files that are
  // absent.
  serve_archive(make_tar_bz2({{TarMember::Kind::file, "only/tokens.txt", pattern_bytes(1'000)}}));
  EXPECT_EQ(download(kUnified),
            failure(std::string("Extracted archive did not contain required Parakeet files for ") + kUnified));
  EXPECT_FALSE(fs::exists(folder(kUnified) / ".extract"));
  // These bytes are not a bzip2 archive, but the listed size matches them. The model folder stays
  // after the failure and must be empty.
  serve_archive(pattern_bytes(5'000));
  EXPECT_FALSE(download(kUnified).success);
  EXPECT_FALSE(fs::exists(folder(kUnified) / "encoder.int8.onnx"));
  EXPECT_TRUE(fs::is_empty(folder(kUnified)));
}

TEST(ArchiveUnpack, CapsTheUnpackedBytes) {
  ::ql::test::TempDir dir;
  // A million zero bytes compress to a tiny archive, so a limit on the archive's own size would
  // not catch it; the cap has to count bytes as they are unpacked.
  const std::string bytes = make_tar_bz2({{TarMember::Kind::file, "zeros", std::string(1'000'000, '\0')}});
  std::ofstream(dir.path() / "a.tar.bz2", std::ios::binary) << bytes;
  fs::create_directories(dir.path() / "out");
  EXPECT_EQ(unpack_tar_bz2(dir.path() / "a.tar.bz2", dir.path() / "out", 100'000),
            fail("The archive unpacks to more than 100000 bytes"));
  // A cap equal to the unpacked size is accepted, so the limit is inclusive. The same output
  // folder is used again after the refused attempt.
  EXPECT_TRUE(unpack_tar_bz2(dir.path() / "a.tar.bz2", dir.path() / "out", 1'000'000));
}

}  // namespace
}  // namespace ql::models::test
