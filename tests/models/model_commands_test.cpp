// The model commands as the front end calls them: through the simulated
// shell and the command table.

#include <sys/stat.h>

#include <fstream>

#include "commands/surface_fixture.hpp"
#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "models/model_manager.hpp"
#include "models_fixture.hpp"
#include "platform/sim/sim_desktop_services.hpp"

namespace ql::models::test {
namespace {

using nlohmann::json;

class ModelCommandsTest : public commands::test::SurfaceTest {
 protected:
  fs::path models_dir() const { return home.app_data() / "models"; }
  // Returns the reply with its body as JSON text. A command that settles nothing becomes a failed
  // reply, so the caller's comparison fails as well and there is no empty optional to read.
  platform::Reply call_json(const std::string& command, json payload = json::object()) {
    auto reply = call(command, std::move(payload));
    EXPECT_TRUE(reply) << command << " settled no reply";
    return reply.value_or(platform::Reply{false, "\"no reply\""});
  }
};

TEST_F(ModelCommandsTest, InstalledActiveAndResolvedModels) {
  // With no models folder filled yet, the list is empty and the active model is null; neither is
  // an error.
  EXPECT_EQ(call_json("list_installed_models"), ok("[]"));
  EXPECT_EQ(call_json("get_active_whisper_model"), ok("null"));
  // Only names that end in exactly ".bin" are listed. The upper-case extension and the unfinished
  // download are left out, but the folder x.bin is listed, because the kind of entry is not looked
  // at.
  make_file(models_dir() / "notes.txt");
  fs::create_directories(models_dir() / "x.bin");
  make_file(models_dir() / "model.BIN");
  make_file(models_dir() / "ggml-tiny.bin.download");
  EXPECT_EQ(call_json("list_installed_models"), ok(R"(["x.bin"])"));

  // Null is accepted even though no model is active.
  EXPECT_EQ(call_json("set_active_whisper_model", {{"fileName", nullptr}}), ok("null"));
  EXPECT_EQ(call_json("set_active_whisper_model", {{"fileName", "ggml-base.bin"}}),
            failure("Model ggml-base.bin not found"));
  // A name that climbs out of the models folder gets the same answer as a missing model, so the
  // reply does not tell whether the target exists.
  EXPECT_EQ(call_json("set_active_whisper_model", {{"fileName", "../../../settings.json"}}),
            failure("Model ../../../settings.json not found"));
  // The same name was refused above; only the presence of the file has changed.
  make_file(models_dir() / "ggml-base.bin");
  EXPECT_EQ(call_json("set_active_whisper_model", {{"fileName", "ggml-base.bin"}}), ok("null"));
  EXPECT_EQ(call_json("get_active_whisper_model"), ok(R"("ggml-base.bin")"));
  EXPECT_EQ(call_json("resolve_whisper_model_path", {{"identifier", "ggml-base.bin"}}),
            ok(json((models_dir() / "ggml-base.bin").string()).dump()));
  // An unknown import resolves to null rather than to a failure.
  EXPECT_EQ(call_json("resolve_whisper_model_path", {{"identifier", "imported:nobody"}}), ok("null"));
  // True for the folder too, in line with the list above.
  EXPECT_EQ(call_json("check_model_installed", {{"modelName", "x.bin"}}), ok("true"));
  EXPECT_EQ(call_json("check_model_installed", {{"modelName", "ggml-small.bin"}}), ok("false"));

  auto dir = call_json("get_models_directory");
  // The reply ends in a slash, which models_dir() itself does not have.
  EXPECT_EQ(dir, ok(json(models_dir().string() + "/").dump()));
}

TEST_F(ModelCommandsTest, DeletingModelsStaysInsideTheFolder) {
  make_file(models_dir() / "ggml-base.bin");
  make_file(models_dir() / "ggml-small.bin");
  make_file(home.root() / "precious.bin");
  ASSERT_EQ(call_json("set_active_whisper_model", {{"fileName", "ggml-base.bin"}}), ok("null"));
  // Parent folder, relative climb, backslash, absolute path, empty name and a plain missing model:
  // all are refused with one message that repeats the name as it was given.
  for (const std::string& name : std::vector<std::string>{"..", "../../../precious.bin", "a\\b.bin",
                                                          (home.root() / "precious.bin").string(), "", "ggml-medium.bin"})
    EXPECT_EQ(call_json("delete_whisper_model", {{"fileName", name}}), failure("Model " + name + " not found")) << name;
  EXPECT_TRUE(fs::exists(home.root() / "precious.bin"));

  // Deleting a model that is not active leaves the active one alone; deleting the active one also
  // clears the choice.
  EXPECT_EQ(call_json("delete_whisper_model", {{"fileName", "ggml-small.bin"}}), ok("null"));
  EXPECT_EQ(call_json("get_active_whisper_model"), ok(R"("ggml-base.bin")"));
  EXPECT_EQ(call_json("delete_whisper_model", {{"fileName", "ggml-base.bin"}}), ok("null"));
  EXPECT_EQ(call_json("get_active_whisper_model"), ok("null"));
  EXPECT_FALSE(fs::exists(models_dir() / "ggml-base.bin"));

  // A folder passes for a model by its name, so it gets past the "not found" check, and the
  // deletion then fails with the system's own message.
  fs::create_directories(models_dir() / "folder.bin");
  EXPECT_EQ(call_json("delete_whisper_model", {{"fileName", "folder.bin"}}), failure("Is a directory"));
  // Of these, only a.bin may go. An unfinished download and the copies under "custom" survive a
  // deletion of all models.
  make_file(models_dir() / "a.bin");
  make_file(models_dir() / "b.bin.download");
  make_file(models_dir() / "custom" / "12345678_c.bin");
  // Written straight to the file, since it names an import that does not exist. The bulk deletion
  // must clear the choice even when it points at an import and not at a file in the folder.
  std::ofstream(models_dir() / kActiveModelFile) << "imported:x";
  EXPECT_EQ(call_json("delete_all_whisper_models"), ok("null"));
  EXPECT_FALSE(fs::exists(models_dir() / "a.bin"));
  EXPECT_TRUE(fs::exists(models_dir() / "b.bin.download"));
  EXPECT_TRUE(fs::exists(models_dir() / "custom" / "12345678_c.bin"));
  EXPECT_FALSE(fs::exists(models_dir() / kActiveModelFile));
  EXPECT_TRUE(fs::is_directory(models_dir() / "folder.bin"));  // a folder is never removed
  // With this gone, no ".bin" entry is left directly in the folder, only the download and
  // "custom".
  fs::remove(models_dir() / "folder.bin");
  EXPECT_EQ(call_json("delete_all_whisper_models"), ok("null"));  // an empty folder is fine
}

TEST_F(ModelCommandsTest, ImportListAndDeleteThroughTheCommands) {
  // One byte below the smallest accepted size.
  make_file(home.root() / "small.bin", 999'999);
  EXPECT_EQ(call_json("import_whisper_model", {{"sourcePath", (home.root() / "small.bin").string()}, {"copy", true}}),
            failure("File is too small to be a valid Whisper model"));
  make_file(home.root() / "ggml-tiny.en.bin", 1'000'000);
  // A null customName means the name comes from the file: "ggml-tiny.en.bin" loses "ggml-" and
  // ".bin" and becomes "tiny.en", with its inner dot kept.
  auto reply = call_json("import_whisper_model", {{"sourcePath", (home.root() / "ggml-tiny.en.bin").string()},
                                                  {"copy", true}, {"customName", nullptr}});
  ASSERT_TRUE(reply.success) << reply.body;
  auto model = json::parse(reply.body);
  EXPECT_EQ(model["name"], "tiny.en");
  EXPECT_EQ(model["sizeMb"], 1);
  EXPECT_EQ(model["isCopy"], true);
  // Checked on the raw text because nlohmann::json sorts an object's keys when parsing, which
  // would hide the order in which the fields were written.
  EXPECT_TRUE(reply.body.starts_with(R"({"id":")"));
  const std::string id = model["id"].get<std::string>();
  EXPECT_TRUE(fs::exists(models_dir() / "custom" / (id.substr(0, 8) + "_ggml-tiny.en.bin")));
  auto listed = json::parse(call_json("list_imported_whisper_models").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["exists"], true);
  // The import is made active first, so that deleting it has to clear the active model as well.
  EXPECT_EQ(call_json("set_active_whisper_model", {{"fileName", "imported:" + id}}), ok("null"));
  EXPECT_EQ(call_json("delete_imported_whisper_model", {{"id", id}}), ok("null"));
  EXPECT_EQ(call_json("get_active_whisper_model"), ok("null"));
  EXPECT_EQ(call_json("list_imported_whisper_models"), ok("[]"));
  // A second deletion of the same id is an error, not a silent success.
  EXPECT_EQ(call_json("delete_imported_whisper_model", {{"id", id}}), failure("Imported model not found: " + id));
}

// The copy is the user's alone from the moment it is written, whatever its
// source's mode and the process's mask: the pass that tightens the
// program's files runs only at the next start.
TEST_F(ModelCommandsTest, AnImportedCopyIsPrivateAsSoonAsItIsWritten) {
  // A machine's usual mask, put back however the case ends.
  struct UsualMask {
    // umask returns the mask it replaces, and the destructor puts that back even when an ASSERT
    // leaves the test early. The mask belongs to the whole process. Under 022 a file created with
    // 0666 would end up as 0644, readable by others, so the 0600 below has to be asked for
    // explicitly.
    mode_t before = ::umask(022);
    ~UsualMask() { ::umask(before); }
  } usual;
  // The trace shows the mode in decimal: 0644 appears as 420.
  for (const mode_t mode : {mode_t{0644}, mode_t{0666}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    const fs::path source = home.root() / "downloads" / "ggml-small.bin";
    make_file(source, 1'000'000);
    // Opening for both reading and writing does not truncate, so the size stays at a million
    // bytes. The mode is written into the first bytes, which gives each round its own content.
    std::fstream(source, std::ios::in | std::ios::out | std::ios::binary) << "lmgg" << mode;
    // chmod sets the mode exactly, whereas the mode of a newly created file is cut down by the
    // mask.
    ASSERT_EQ(::chmod(source.c_str(), mode), 0);
    auto reply = call_json("import_whisper_model", {{"sourcePath", source.string()}, {"copy", true}});
    ASSERT_TRUE(reply.success) << reply.body;
    const auto id = json::parse(reply.body)["id"].get<std::string>();
    const fs::path copy = models_dir() / "custom" / (id.substr(0, 8) + "_ggml-small.bin");
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(copy.c_str(), &file), 0);
    ASSERT_EQ(::stat(copy.parent_path().c_str(), &folder), 0);
    // 07777 keeps the permission bits along with setuid, setgid and sticky, and drops the file
    // type that st_mode also holds.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_size, 1'000'000);
    EXPECT_EQ(read_file(copy), read_file(source));
    // Reuses the struct that held the copy's details, now for the source.
    EXPECT_EQ(::stat(source.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, mode) << "the source is left as it was";
  }
}

TEST_F(ModelCommandsTest, TheCatalogueAndThePicker) {
  auto catalogue = json::parse(call_json("get_available_models").body);
  ASSERT_EQ(catalogue.size(), 7u);
  // The catalogue's keys are in snake case, unlike the "sizeMb" and "isCopy" of an import reply.
  // The fixed index also pins the order of the list.
  EXPECT_EQ(catalogue[4]["file_name"], "ggml-base.bin");
  EXPECT_EQ(catalogue[4]["size_mb"], 148);
  // Without the desktop's file chooser the path is typed instead.
  EXPECT_EQ(call_json("pick_whisper_model_file"),
            failure("There is no file chooser here. Enter the model file's full path instead."));
  EXPECT_EQ(call_json("is_ct2_model_installed", {{"modelId", "a/b"}}), ok("false"));
}

// The chooser offers Whisper's ".bin" files; the reply is the chosen file,
// null when the user cancelled, and the chooser's own failure otherwise.
TEST_F(ModelCommandsTest, TheModelFileComesFromTheDesktopsFileChooser) {
  auto dialogs = std::make_shared<platform::SimDialogs>();
  // The test keeps its own pointer to the service it registers, so it can script answers between
  // calls.
  ASSERT_TRUE(state.manage<platform::Dialogs>(dialogs));
  // One scripted answer serves one call. The second call below finds none left and is answered as
  // if the user had cancelled.
  dialogs->script(std::vector<fs::path>{"/models/ggml-base.bin"});
  EXPECT_EQ(call_json("pick_whisper_model_file"), ok(R"("/models/ggml-base.bin")"));
  EXPECT_EQ(call_json("pick_whisper_model_file"), ok("null"));
  dialogs->script(Error("the chooser could not open"));
  EXPECT_EQ(call_json("pick_whisper_model_file"), failure("the chooser could not open"));
  // All three calls reached the chooser, including the cancelled and the failed one.
  EXPECT_EQ(dialogs->asked(), (std::vector<std::string>{"files: Import Whisper model", "files: Import Whisper model",
                                                        "files: Import Whisper model"}));
}

TEST_F(ModelCommandsTest, DiarizationAnswersAsABuildWithoutIt) {
  const auto settings = settings_file_path();
  ASSERT_TRUE(settings);
  fs::create_directories(settings->parent_path());
  // The spacing is deliberate data: the file is later compared as text, so even a rewrite with
  // equal values in another layout would be noticed.
  const std::string before = "{\n  \"diarization_enabled\": false,\n  \"other\": [1, 2]\n}";
  std::ofstream(*settings) << before;
  EXPECT_EQ(call_json("set_diarization_enabled", {{"enabled", true}}), failure("Diarization feature not enabled"));
  // False is already the stored value, and setting it is refused all the same.
  EXPECT_EQ(call_json("set_diarization_enabled", {{"enabled", false}}), failure("Diarization feature not enabled"));
  EXPECT_EQ(read_text(*settings), before);
  EXPECT_EQ(call_json("get_diarization_enabled"), ok("false"));
  EXPECT_EQ(call_json("is_diarization_available"), ok("false"));
  // Queries answer with false or an empty list, while commands that would change something fail.
  EXPECT_EQ(call_json("get_available_diarization_models"), ok("[]"));
  EXPECT_EQ(call_json("list_installed_diarization_models"), ok("[]"));
  EXPECT_EQ(call_json("is_diarization_model_installed", {{"modelId", ""}}), ok("false"));
  EXPECT_EQ(call_json("download_diarization_model", {{"modelId", "pyannote"}}),
            failure("Diarization feature not enabled. This build was made without the diarization build option."));
  EXPECT_EQ(call_json("delete_diarization_model", {{"modelId", ""}}), failure("Diarization feature not enabled"));
  EXPECT_EQ(read_text(*settings), before);
  // The refused download must not leave a folder behind either.
  EXPECT_FALSE(fs::exists(models_dir() / "diarization"));
}

}  // namespace
}  // namespace ql::models::test
