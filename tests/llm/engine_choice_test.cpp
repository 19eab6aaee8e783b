// The engine choices as the front end reads and changes them: the setters
// with their persistence and roll-back, the Quillory defaults after
// sign-in, the language-model status and the transcription readiness
// report.

#include <memory>
#include <string>
#include <vector>

#include "cloud/http_clients.hpp"
#include "commands/bodies/transcription_readiness.hpp"
#include "core/event_bus.hpp"
#include "llm/llm_readiness.hpp"
#include "llm/ollama.hpp"
#include "llm/provider_settings.hpp"
#include "llm_fixture.hpp"
#include "models/model_manager.hpp"
#include "platform/app_settings.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_ollama.hpp"
#include "support/signed_in.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::llm {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of `LlmBackendReadiness`. With it a failed comparison shows the three fields as text; an absent
// reason prints as "none".
void PrintTo(const LlmBackendReadiness& r, std::ostream* os) {
  *os << r.backend << " ready=" << r.ready << " reason=" << r.reason.value_or("none");
}
namespace test {
namespace {

using providers::CloudProvider;
using ::ql::test::FakeOllama;
using ::ql::test::FakeReply;

// The fixture stands up a fake cloud, a fake Ollama server and a fake runner, then lets tests
// drive commands by name through `reply()` and look at the outcome in three places: the settings
// store, the recorded events and the log. Members are built in the order they are declared, and
// the constructor body runs once all of them exist, so it may use any of them.
class EngineChoiceTest : public LlmTest {
 protected:
  EngineChoiceTest() {
    cloud.accept_any_token();
    use_runner_folder(runner.dir());
    // The tests depend on the commands working on this same store: what `put()` writes here is
    // what a command reads, and what a command stores is what `seven()` returns.
    settings = *platform::open_app_settings_file(app, "settings.json");
    ::ql::test::use_ollama(llm(), ollama.base_url());
  }

  // Sets only the keys it is given; other keys keep their earlier values. Tests that loop over
  // several stored states therefore remove the provider keys first.
  void put(const Json& values) {
    for (const auto& [key, value] : values.items()) settings->set(key, value);
  }
  // The seven provider keys as the store holds them (absent keys left out).
  Json seven() const {
    // Starts from an object rather than a default `Json`, which would be null. An empty store then
    // compares equal to `Json::object()`.
    Json out = Json::object();
    for (const char* key : kProviderKeys)
      if (auto v = settings->get(key)) out[key] = *v;
    return out;
  }
  // Passing `std::nullopt` gives an account that is signed in but has no workspace, which the
  // commands answer differently from being signed out. The fixture holds on to the returned tokens
  // for the rest of the test.
  void sign_in(std::optional<std::string> workspace = "ws-1") {
    tokens = ::ql::test::sign_in(app, "token-1", std::move(workspace));
  }
  // Sets the body served with status 200 for the credits request. A later call takes over from an
  // earlier one, which the credits test uses to walk through several accounts.
  void credits(const std::string& body) { cloud.on_rest("GET", "recorder/credits", FakeReply::json(200, body)); }
  void ollama_up(std::vector<std::string> models) { ollama.set_models(std::move(models)); }
  // Every save fails with `first` then `second` (none: succeeds); counts saves.
  void failing_saves(std::string first, std::optional<std::string> second) {
    // The writer picks its error by the value of `saves`, so the counter has to be 0 when a test
    // starts a new round. With "E1" and no second error, save 1 fails and save 2, the roll-back,
    // succeeds.
    settings->set_writer_for_testing(
        [this, first, second](const std::filesystem::path&, std::string_view) -> Result<void> {
          ++saves;
          if (saves == 1) return fail(first);
          if (second) return fail(*second);
          return {};
        });
  }
  // Unlike the failing writer this one really writes the file, so the store behaves normally and a
  // test can prove that a call saved nothing by finding `saves` still at 0.
  void counting_saves() {
    settings->set_writer_for_testing([this](const std::filesystem::path& path, std::string_view text) -> Result<void> {
      ++saves;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      return {};
    });
  }
  platform::Reply reply(const std::string& command, Json payload = Json::object()) {
    auto settled = call(command, std::move(payload));
    EXPECT_TRUE(settled) << command;
    return settled.value_or(platform::Reply{false, "\"no reply\""});
  }
  // For the functions that are called directly rather than through a command: blocks on the
  // fixture's runtime until the task has its result.
  template <class T>
  T run(Task<T> task) {
    return runtime->block_on(std::move(task));
  }

  FakeRunner runner;
  ::ql::test::FakeCloud cloud;
  // Built from the trust data of `cloud`, so it must stay declared after it. Being destroyed in
  // reverse order, the clients also go before the fake server does.
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(cloud.trust())};
  ::ql::test::SimApiKeys keys{state, runtime->clock_ptr()};
  FakeOllama ollama;
  // Records the events in the order they are emitted; tests compare that order, and clear the
  // recorder between table rows.
  EventRecorder seen{events};
  ::ql::test::LogCapture logs;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<::ql::test::FixedAccessTokens> tokens;
  // Counts calls of the writer installed by `failing_saves()` or `counting_saves()`. It is also
  // the state by which the failing writer chooses its error.
  int saves = 0;
};

// Shared by the setters and by the sign-in defaults, which refuse a signed-out user with the same
// words.
const std::string kLoginRequired = "Quillory login required. Login in Settings \u2192 Account.";

// ---- the setters and getters ----

TEST_F(EngineChoiceTest, SettersCheckTheNameAndItsRequirementBeforeStoring) {
  // Only the OpenAI key exists, so the `openai` rows get past the key check while Anthropic, Groq
  // and Deepgram stop at it.
  keys.set(CloudProvider::OpenAi, "sk-open");
  // The rows run in order on one store, so the last accepted row of each setter decides the final
  // state. An unknown name is refused as invalid, while a known name whose requirement is missing
  // gets that requirement's message: `groq:llama` fails for its key, not its name. Names are
  // trimmed first, which is why three spaces are reported as an empty name. A model suffix that
  // one setter accepts can be invalid for another, as `openai:gpt-5` is for summaries.
  const struct {
    std::string command, backend;
    platform::Reply reply;
  } cases[] = {
      {"set_llm_backend", "  ollama:llama3.2 ", ok("null")},
      {"set_llm_backend", "ollama:", ok("null")},
      {"set_llm_backend", "Ollama", failure("Invalid LLM backend: Ollama")},
      {"set_llm_backend", "   ", failure("Invalid LLM backend: ")},
      {"set_llm_backend", "apple_foundation",
       failure("Apple Foundation Models not available: Apple Intelligence requires macOS")},
      {"set_llm_backend", "anthropic",
       failure("Anthropic API key not configured. Add your key in Settings \u2192 AI & Models.")},
      {"set_llm_backend", "groq:llama",
       failure("Groq API key not configured. Add your key in Settings \u2192 AI & Models.")},
      {"set_llm_backend", "ql_agent", failure(kLoginRequired)},
      {"set_summarization_backend", "openai:gpt-5", failure("Invalid summarization backend: openai:gpt-5")},
      {"set_summarization_backend", "openai", ok("null")},
      {"set_transcription_backend", "openai:gpt-4o-transcribe", ok("null")},
      {"set_transcription_backend", "ql_transcription:gpt-4o-transcribe",
       failure("Invalid transcription backend: ql_transcription:gpt-4o-transcribe")},
      {"set_transcription_backend", "apple_speech",
       failure("Apple SpeechAnalyzer not available: Apple Intelligence requires macOS")},
      {"set_transcription_backend", "groq",
       failure("Groq API key not configured. Add your key in Settings \u2192 Cloud API Keys.")},
      {"set_transcription_backend", "deepgram",
       failure("Deepgram API key not configured. Add your key in Settings \u2192 Cloud API Keys.")},
      {"set_transcription_backend", "ql_transcription", failure(kLoginRequired)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.backend);
    // Taken anew for each row, because accepted rows before it have already changed the store.
    const Json before = seven();
    EXPECT_EQ(reply(c.command, {{"backend", c.backend}}), c.reply);
    // A refusal must leave the choices, their flags and the backup exactly as they were, not
    // merely the key it was asked to change.
    if (!c.reply.success) EXPECT_EQ(seven(), before);
  }
  // Each accepted choice is stored together with its `_explicit` flag set to true. `llm_backend`
  // is `ollama:` because that row came after `ollama:llama3.2` and replaced it.
  EXPECT_EQ(seven(), (Json{{"llm_backend", "ollama:"},
                           {"llm_backend_explicit", true},
                           {"summarization_backend", "openai"},
                           {"summarization_backend_explicit", true},
                           {"transcription_backend", "openai:gpt-4o-transcribe"},
                           {"transcription_backend_explicit", true}}));
  // The row passed this name with spaces around it; the log shows it trimmed.
  EXPECT_EQ(count_logged("LLM backend set to: ollama:llama3.2"), 1);
  EXPECT_EQ(count_logged("Transcription backend set to: openai:gpt-4o-transcribe"), 1);
  // A missing backend is the command layer's refusal.
  EXPECT_FALSE(reply("set_llm_backend").success);
}

// Follows one choice from default to set to cleared, then checks how the explicit answer is worked
// out from states written straight into the store.
TEST_F(EngineChoiceTest, TranscriptionChoiceIsExplicitUntilCleared) {
  // Without this key the setter below would refuse `deepgram`.
  keys.set(CloudProvider::Deepgram, "dg-key");
  EXPECT_EQ(reply("get_transcription_backend"), ok(R"("whisper")"));
  EXPECT_EQ(reply("is_transcription_backend_explicit"), ok("false"));
  EXPECT_EQ(reply("set_transcription_backend", {{"backend", "deepgram"}}), ok("null"));
  EXPECT_EQ(reply("get_transcription_backend"), ok(R"("deepgram")"));
  EXPECT_EQ(reply("is_transcription_backend_explicit"), ok("true"));
  EXPECT_EQ(reply("clear_transcription_backend"), ok("null"));
  // Clearing removes both the choice and its flag instead of storing the default. The `whisper`
  // reply that follows is therefore the getter's fallback and not a stored value.
  EXPECT_EQ(seven(), Json::object());
  EXPECT_EQ(reply("get_transcription_backend"), ok(R"("whisper")"));
  EXPECT_EQ(reply("is_transcription_backend_explicit"), ok("false"));
  EXPECT_EQ(count_logged("Transcription backend choice cleared (reverted to default)"), 1);

  // With no flag stored, the value decides: `deepgram` counts as the user's choice, while
  // `whisper`, even with spaces around it, and `ql_transcription` do not. A boolean flag overrides
  // that, so `whisper` with true is explicit. A flag with no value beside it and set to false is
  // not.
  const struct {
    Json stored;
    bool is_explicit;
  } inferred[] = {
      {{{"transcription_backend", "deepgram"}}, true},
      {{{"transcription_backend", " whisper "}}, false},
      {{{"transcription_backend", "ql_transcription"}}, false},
      {{{"transcription_backend", "whisper"}, {"transcription_backend_explicit", true}}, true},
      {{{"transcription_backend_explicit", false}}, false},
      {{{"transcription_backend", "deepgram"}, {"transcription_backend_explicit", "yes"}}, true},
  };
  for (const auto& c : inferred) {
    SCOPED_TRACE(c.stored.dump());
    // The fifth row stores only the flag. Without this removal it would inherit `whisper` from the
    // fourth and no longer test a missing backend.
    settings->remove("transcription_backend");
    settings->remove("transcription_backend_explicit");
    put(c.stored);
    EXPECT_EQ(reply("is_transcription_backend_explicit"), ok(c.is_explicit ? "true" : "false"));
  }
}

TEST_F(EngineChoiceTest, GettersReplyTheStoredTextOrThePlatformDefault) {
  EXPECT_EQ(reply("get_llm_backend"), ok(R"("llama_run")"));
  EXPECT_EQ(reply("get_summarization_backend"), ok(R"("llama_run")"));
  // Three odd values, three outcomes: the number is not text, so the platform default is returned,
  // while " whisper" and the empty string come back unchanged. The getters neither trim nor
  // validate, unlike the setters.
  put({{"llm_backend", 42}, {"summarization_backend", " whisper"}, {"transcription_backend", ""}});
  EXPECT_EQ(reply("get_llm_backend"), ok(R"("llama_run")"));
  EXPECT_EQ(reply("get_summarization_backend"), ok(R"(" whisper")"));
  EXPECT_EQ(reply("get_transcription_backend"), ok(R"("")"));
}

TEST_F(EngineChoiceTest, AnExplicitChoiceRewritesItsEntryOfTheBackup) {
  keys.set(CloudProvider::Anthropic, "sk-ant");
  // The seeded backup has only the language-model entry, so the rewrite below also shows how the
  // entries it lacks are written out.
  put({{"quillory_provider_defaults_backup", {{"llm_backend", "openai"}, {"llm_backend_explicit", true}}}});
  // The `ql_agent` choice further down needs a signed-in user with a workspace.
  sign_in();
  EXPECT_EQ(reply("set_llm_backend", {{"backend", "anthropic"}}), ok("null"));
  // Compared as text to pin the written form: the chosen entry becomes `anthropic` with its flag
  // true, the two missing backends appear as null, and their missing flags are left out. A later
  // restore will then bring back `anthropic` and not the older `openai`.
  EXPECT_EQ(
      settings->get("quillory_provider_defaults_backup")->dump(),
      R"({"llm_backend":"anthropic","llm_backend_explicit":true,"summarization_backend":null,"transcription_backend":null})");
  const Json backup = *settings->get("quillory_provider_defaults_backup");
  // Choosing Quillory's own backend changes the stored choice but leaves the backup as it was, so
  // the last choice of another backend is still there to go back to.
  EXPECT_EQ(reply("set_llm_backend", {{"backend", "ql_agent"}}), ok("null"));
  EXPECT_EQ(settings->get("quillory_provider_defaults_backup"), backup);
  EXPECT_EQ(settings->get("llm_backend"), Json("ql_agent"));

  // A backup that does not read stops every other choice, not the maker's.
  put({{"quillory_provider_defaults_backup", "junk"}});
  const Json before = seven();
  // The refusal carries the reader's error about the record, and the store must be untouched: the
  // backup is read before anything is changed for good.
  const auto refused = refusal("set_llm_backend", {{"backend", "anthropic"}});
  EXPECT_NE(refused.find("struct ProviderBackendBackup"), std::string::npos) << refused;
  EXPECT_EQ(seven(), before);
  // Clearing the transcription choice also goes through the backup, so it is stopped by the
  // unreadable one too.
  EXPECT_FALSE(reply("clear_transcription_backend").success);
  // This choice does not touch the backup, so it succeeds and leaves the unreadable text in place.
  EXPECT_EQ(reply("set_summarization_backend", {{"backend", "ql_agent"}}), ok("null"));
  EXPECT_EQ(settings->get("quillory_provider_defaults_backup"), Json("junk"));
}

TEST_F(EngineChoiceTest, AFailedSaveRollsTheStoreBackToTheSnapshot) {
  keys.set(CloudProvider::Anthropic, "sk-ant");
  // The backup is seeded as well because this setter rewrites it. The roll-back has to undo that
  // change along with the choice itself.
  put({{"llm_backend", "llama_run"}, {"quillory_provider_defaults_backup", {{"llm_backend", "openai"}}}});
  const Json before = seven();
  // The first save fails and the second one, which writes the rolled-back state, succeeds.
  failing_saves("E1", std::nullopt);
  EXPECT_EQ(reply("set_llm_backend", {{"backend", "anthropic"}}),
            failure("Failed to persist Quillory provider settings: E1"));
  // One save for the new choice and one for the roll-back. A count of 1 would mean the old state
  // was put back in memory only.
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(seven(), before);
  // The success line may be logged only after the save has succeeded.
  EXPECT_TRUE(logs.lines_with("LLM backend set to: anthropic").empty());

  // The writer compares the counter with 1, so without this reset the next save would be number 3
  // and fail with "E2" straight away.
  saves = 0;
  failing_saves("E1", "E2");
  EXPECT_EQ(reply("set_llm_backend", {{"backend", "anthropic"}}),
            failure("Failed to persist Quillory provider settings: E1; failed to persist the rollback: E2"));
  // Even when the roll-back cannot be written, the values in memory are the old ones again; the
  // reply reports both errors.
  EXPECT_EQ(seven(), before);
}

TEST_F(EngineChoiceTest, RestorePutsTheBackupBackExceptTheUsersOwnLaterChoice) {
  // Each choice takes a different path. Transcription holds Quillory's backend and its backup is
  // null, so the key goes away. The language model holds the user's explicit `anthropic`, which
  // wins over the backed-up `openai`. Summaries hold `ql_agent` and return to `groq`, although
  // their flag is true: the flag protects another provider's backend, not Quillory's.
  put({{"quillory_provider_defaults_backup",
        {{"transcription_backend", nullptr},
         {"llm_backend", "openai"},
         {"summarization_backend", "groq"},
         {"llm_backend_explicit", true}}},
       {"transcription_backend", "ql_transcription"},
       {"llm_backend", "anthropic"},
       {"llm_backend_explicit", true},
       {"summarization_backend", "ql_agent"},
       {"summarization_backend_explicit", true}});
  // True means a backup was found and applied. It is used up in doing so, as the comparison below
  // shows: the backup key is gone, and so is the summary flag, for which the backup had no value.
  EXPECT_EQ(save_provider_settings_with_rollback(*settings), Result<bool>(true));
  EXPECT_EQ(seven(),
            (Json{{"llm_backend", "anthropic"}, {"llm_backend_explicit", true}, {"summarization_backend", "groq"}}));

  counting_saves();
  // With no backup left there is nothing to restore: the call returns false and must not write the
  // file, hence the count of 0.
  EXPECT_EQ(save_provider_settings_with_rollback(*settings), Result<bool>(false));
  EXPECT_EQ(saves, 0);
  // An array of the six values reads as the record.
  for (const char* key : kProviderKeys) settings->remove(key);
  // Values are taken by position: the first is the transcription backend and the fourth its flag.
  // The two nulls restore nothing, and the positions missing at the end read as absent.
  put({{"quillory_provider_defaults_backup", {"whisper", nullptr, nullptr, false}}});
  EXPECT_EQ(save_provider_settings_with_rollback(*settings), Result<bool>(true));
  EXPECT_EQ(seven(), (Json{{"transcription_backend", "whisper"}, {"transcription_backend_explicit", false}}));
  // Neither of these is a readable backup: null is not a record, and a flag has to be a boolean,
  // so the text "true" is refused rather than converted.
  EXPECT_FALSE(read_provider_backend_backup(Json(nullptr)));
  EXPECT_FALSE(read_provider_backend_backup(Json{{"llm_backend_explicit", "true"}}));
}

// ---- the Quillory defaults after sign-in ----

TEST_F(EngineChoiceTest, SignInSwitchesOnlyTheChoicesTheUserDidNotMake) {
  // The checks come in order: login first, then workspace. Each has its own message, and neither
  // gets as far as changing a choice.
  EXPECT_EQ(reply("apply_authenticated_provider_defaults"), failure(kLoginRequired));
  sign_in(std::nullopt);
  EXPECT_EQ(refusal("apply_authenticated_provider_defaults"),
            "Quillory workspace required. Select a workspace in Settings \u2192 Account. (API error: No workspace "
            "selected. Select a workspace in Settings > Account.)");
  // Storing the workspace is enough to pass the second check; no new sign-in is needed. The three
  // choices then differ: transcription is explicit, the language model has a value without a flag,
  // and summaries have nothing stored.
  put({{"selected_workspace", "ws-1"},
       {"transcription_backend", "deepgram"},
       {"transcription_backend_explicit", true},
       {"llm_backend", "llama_run"},
       {"quillory_provider_defaults_backup", "kept as it is"}});
  // True means at least one choice was switched. `llama_run` without a flag and the absent summary
  // backend both become `ql_agent`; the explicit `deepgram` stays.
  EXPECT_EQ(reply("apply_authenticated_provider_defaults"), ok("true"));
  // One event for each choice that changed, none for transcription.
  EXPECT_EQ(seen.names(), (std::vector<std::string>{"assistant-backend-changed", "summarization-backend-changed"}));
  EXPECT_EQ(seen.payload_texts_of("assistant-backend-changed"),
            (std::vector<std::string>{R"({"backend":"ql_agent"})"}));
  // The switched choices get no `_explicit` flag, since the user did not make them. The backup
  // text is not readable as a record, yet it neither stops the switch nor gets replaced.
  EXPECT_EQ(seven(), (Json{{"quillory_provider_defaults_backup", "kept as it is"},
                           {"transcription_backend", "deepgram"},
                           {"transcription_backend_explicit", true},
                           {"llm_backend", "ql_agent"},
                           {"summarization_backend", "ql_agent"}}));
  EXPECT_EQ(
      count_logged(
          "Applied authenticated Quillory provider defaults (transcription=false, assistant=true, summarization=true)"),
      1);
  // Applying the defaults again finds them in place, so it replies false and the event count stays
  // at 2.
  EXPECT_EQ(reply("apply_authenticated_provider_defaults"), ok("false"));
  EXPECT_EQ(seen.names().size(), 2u);
}

TEST_F(EngineChoiceTest, SignInDecidesEachChoiceByItsFlagOrItsValue) {
  sign_in();
  // A row lists what is stored and the events expected from it. `openai` without a flag is kept,
  // as is `llama_run` with the flag true. " ql_agent " with spaces is not taken as already set and
  // is written again, with an event. In the last row `whisper` gives way because its flag is
  // false, `groq` stays, and the number 7 is replaced like a missing value.
  const struct {
    Json stored;
    std::vector<std::string> events;
  } cases[] = {
      {{{"transcription_backend", "ql_transcription"},
        {"llm_backend", "ql_agent"},
        {"summarization_backend", "ql_agent"}},
       {}},
      {{{"transcription_backend", "ql_transcription"},
        {"llm_backend", "openai"},
        {"summarization_backend", "ql_agent"}},
       {}},
      {{{"transcription_backend", "ql_transcription"},
        {"llm_backend", "llama_run"},
        {"llm_backend_explicit", true},
        {"summarization_backend", " ql_agent "}},
       {"summarization-backend-changed"}},
      {{{"transcription_backend", "whisper"},
        {"transcription_backend_explicit", false},
        {"llm_backend", "groq"},
        {"llm_backend_explicit", "true"},
        {"summarization_backend", 7}},
       {"transcription-backend-changed", "summarization-backend-changed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    // The command writes into these keys, so without the removal a row would start from the result
    // of the one before it.
    for (const char* key : kProviderKeys) settings->remove(key);
    put(c.stored);
    // Drops the events of earlier rows, because the full list is compared below.
    seen.clear();
    EXPECT_EQ(reply("apply_authenticated_provider_defaults"), ok(c.events.empty() ? "false" : "true"));
    EXPECT_EQ(seen.names(), c.events);
  }
}

TEST_F(EngineChoiceTest, PersistedDefaultsWriteNothingWithoutTheWriteFlag) {
  put({{"llm_backend", "llama_run"}, {"llm_backend_explicit", false}, {"summarization_backend", "openai"}});
  // The snapshot is read once and passed to both calls. That is sound here because the first call
  // changes nothing.
  const auto snapshot = read_provider_backend_snapshot(*settings);
  counting_saves();
  // All three switches are on, but the last argument is false, so the call reports no change and
  // does not save.
  EXPECT_EQ(persist_quillory_provider_defaults(snapshot, *settings, true, true, true, false), Result<bool>(false));
  EXPECT_EQ(saves, 0);
  // Only the middle switch is on, and only the language model moves to `ql_agent`. Its stored flag
  // stays false and `openai` remains for summaries.
  EXPECT_EQ(persist_quillory_provider_defaults(snapshot, *settings, false, true, false, true), Result<bool>(true));
  EXPECT_EQ(seven(),
            (Json{{"llm_backend", "ql_agent"}, {"llm_backend_explicit", false}, {"summarization_backend", "openai"}}));
}

// ---- the language-model status ----

TEST_F(EngineChoiceTest, FreshStatusSaysLocalAiIsOff) {
  // The whole object is compared, so an added or missing field fails as well. Assistant and
  // summaries give the same reason because both fall back to `llama_run`.
  EXPECT_EQ(
      answer("get_llm_status"),
      Json::parse(
          R"({"enabled":false,"model_loaded":false,"model_name":null,"ram_usage_mb":null,"assistant_ready":false,)"
          R"("assistant_backend":"llama_run","assistant_reason":"Local AI is turned off in Settings \u2192 AI & Models.",)"
          R"("summarization_ready":false,"summarization_backend":"llama_run",)"
          R"("summarization_reason":"Local AI is turned off in Settings \u2192 AI & Models."})"));
  // Only a boolean turns local AI on; the text "true" still reads as off.
  put({{"llm_enabled", "true"}});
  EXPECT_EQ(reply("is_llm_enabled"), ok("false"));
}

TEST_F(EngineChoiceTest, LocalAiSwitchAndModelDecideTheLocalBackend) {
  // Switching on is just the first of two conditions: the reason moves from "turned off" to
  // "download a model", and only a loaded model makes the backend ready.
  EXPECT_EQ(reply("set_llm_enabled", {{"enabled", true}}), ok("null"));
  EXPECT_EQ(reply("is_llm_enabled"), ok("true"));
  Json status = answer("get_llm_status");
  EXPECT_EQ(status["assistant_reason"], "Download a local model in Settings \u2192 AI & Models.");
  const auto model = load_fake_model();
  status = answer("get_llm_status");
  EXPECT_EQ(status["assistant_ready"], true);
  EXPECT_EQ(status["assistant_reason"], nullptr);
  EXPECT_EQ(status["model_name"], model.string());
  EXPECT_EQ(status["ram_usage_mb"], 1500);

  // Off: not ready while the path stays set, until the switch clears it.
  put({{"llm_enabled", false}});
  status = answer("get_llm_status");
  EXPECT_EQ(status["assistant_reason"], std::string(kLocalAiOff));
  EXPECT_EQ(status["model_loaded"], true);
  // The command does more than store the flag: it also lets go of the model, which the next status
  // shows.
  EXPECT_EQ(reply("set_llm_enabled", {{"enabled", false}}), ok("null"));
  EXPECT_EQ(answer("get_llm_status")["model_loaded"], false);
  EXPECT_EQ(count_logged("LLM feature disabled"), 1);
}

TEST_F(EngineChoiceTest, EachBackendHasItsOwnReason) {
  keys.set(CloudProvider::Groq, "gsk");
  // Goes from name to result the way a stored choice does: the text is parsed first and the parsed
  // backend is then checked against its requirements.
  const auto check = [&](std::string_view backend) {
    return run(validate_llm_selection(llm(), parse_llm_backend(backend)));
  };
  const auto not_ready = [](std::string name, std::string reason) {
    return LlmBackendReadiness{std::move(name), false, std::move(reason)};
  };
  const auto ready = [](std::string name) { return LlmBackendReadiness{std::move(name), true, std::nullopt}; };

  // A name without a tag matches the installed `:latest` one, so `llama3` is found as
  // `llama3:latest`. With only `llama2` installed, the same choice is reported as not available.
  ollama_up({FakeOllama::model("llama3:latest")});
  EXPECT_EQ(check("ollama:llama3"), ready("ollama:llama3"));
  ollama_up({FakeOllama::model("llama2")});
  EXPECT_EQ(check("ollama:llama3"), not_ready("ollama:llama3", "The selected Ollama model is not available."));
  // With nothing installed, plain `ollama` asks for a model to be installed. That is kept apart
  // from the next case, where the server answers 200 but a model name is a number and the list
  // cannot be read.
  ollama_up({});
  EXPECT_EQ(check("ollama"), not_ready("ollama", "Install an Ollama model before selecting Ollama."));
  ollama.set_tags_reply(FakeReply::json(200, R"({"models":[{"name":5}]})"));
  EXPECT_EQ(check("ollama"), not_ready("ollama", "Dozovoza could not read the models installed in Ollama."));
  ollama.set_tags_reply(FakeReply::json(500, "{}"));
  // A server that answers is running, whatever its answer.
  EXPECT_EQ(check("ollama:llama3"),
            not_ready("ollama:llama3", "Ollama is running but answered 500 Internal Server Error when asked for its "
                                       "models. Restart Ollama and try again."));
  // For a cloud provider the stored key is enough: this test sets up no model list for Groq, and
  // the model part is returned as given.
  EXPECT_EQ(check("groq:llama-3.3"), ready("groq:llama-3.3"));
  EXPECT_EQ(check("openai"),
            not_ready("openai", "OpenAI API key not configured. Add your key in Settings \u2192 AI & Models."));
  EXPECT_EQ(check("apple_foundation"), not_ready("apple_foundation", "Apple Intelligence requires macOS"));
  // An unknown name does not fail; it parses to `llama_run` and is reported under that name with
  // the local backend's own reason.
  EXPECT_EQ(check("something else"), not_ready("llama_run", std::string(kLocalAiOff)));
  // Signed in without a workspace is still not ready; storing `selected_workspace` is all it takes
  // to change that.
  sign_in(std::nullopt);
  EXPECT_EQ(check("ql_agent"), not_ready("ql_agent", "Quillory login and workspace selection are required."));
  put({{"selected_workspace", "ws-1"}});
  EXPECT_EQ(check("ql_agent"), ready("ql_agent"));

  // The set-up checks: nothing when ready, else exactly the reason.
  put({{"summarization_backend", "ql_agent"}, {"llm_backend", "openai"}});
  EXPECT_EQ(run(summary_llm_context(llm())), std::nullopt);
  EXPECT_EQ(run(chat_llm_context(llm())),
            std::optional<std::string>("OpenAI API key not configured. Add your key in Settings \u2192 AI & Models."));
}

// ---- the transcription readiness ----

const Json kWhisperMissing{{"available", true},
                           {"ready", false},
                           {"status", "No models downloaded"},
                           {"reason", "no_models"},
                           {"requirements", {"Download a Whisper model (Settings \u2192 AI & Models)"}},
                           {"details", nullptr}};

// Pins the complete report for a new user. The top-level fields repeat the selected entry:
// `whisper` is the default, so its reason and its first requirement become `selectedReason` and
// `actionNeeded`.
TEST_F(EngineChoiceTest, AFreshInstallNeedsAWhisperModel) {
  // The entries for the three key-based services share this shape and differ only in the
  // requirement text and, for OpenAI, the details.
  const auto key_needed = [](std::string requirement, Json details = nullptr) {
    return Json{{"available", true},
                {"ready", false},
                {"status", "API key needed"},
                {"reason", "api_key_missing"},
                {"requirements", {requirement}},
                {"details", details}};
  };
  EXPECT_EQ(answer("get_transcription_readiness"),
            (Json{
                {"selectedBackend", "whisper"},
                {"isReady", false},
                {"statusMessage", "Whisper needs a model download"},
                {"actionNeeded", "Download a Whisper model (Settings \u2192 AI & Models)"},
                {"selectedReason", "no_models"},
                {"macosSpeech",
                 {{"available", false},
                  {"ready", false},
                  {"status", "Not available"},
                  {"reason", "unsupported"},
                  {"requirements", {"macOS 10.15+ required (Apple Intelligence requires macOS)"}},
                  {"details", "Permission: NotAvailable"}}},
                {"whisper", kWhisperMissing},
                {"parakeet",
                 {{"available", false},
                  {"ready", false},
                  {"status", "Not available in this build"},
                  {"reason", "unsupported"},
                  {"requirements", {"Use a build compiled with Parakeet support"}},
                  {"details", nullptr}}},
                {"deepgram", key_needed("Add Deepgram API key (Settings \u2192 Cloud API Keys)")},
                {"openai", key_needed("Add OpenAI API key (Settings \u2192 Cloud API Keys)",
                                      "Uses gpt-4o-transcribe or gpt-4o-mini-transcribe")},
                {"groq", key_needed("Add Groq API key (Settings \u2192 Cloud API Keys)")},
                {"diRirireduzorev",
                 {{"available", true},
                  {"ready", false},
                  {"status", "Login required"},
                  {"reason", "login_required"},
                  {"requirements", {"Login to Quillory account (Settings \u2192 Account)"}},
                  {"details", nullptr}}},
            }));
  // The log line gives the readiness of each backend, not just the selected one, and has to agree
  // with the report above.
  EXPECT_TRUE(
      logs.contains("[TranscriptionReadiness] Backend: whisper, Ready: false, Reason: Some(NoModels), macOS "
                    "Speech: false, Whisper: false, Parakeet: false, Deepgram: false, OpenAI: false, Groq: "
                    "false, Quillory: false"));
}

// A model the user imported, in use, is as ready as a downloaded one; its
// file gone, the card asks for a model again.
TEST_F(EngineChoiceTest, AnImportedModelInUseMakesWhisperReady) {
  // The file lies outside the `models` folder, so it can be found only through the path in the
  // manifest written next.
  const fs::path own = home.app_data() / "elsewhere" / "my-whisper.bin";
  write_bytes(own, "x");
  write_bytes(home.app_data() / "models" / models::kImportedManifestFile,
              Json{{"models",
                    {{{"id", "mine"},
                      {"name", "My Whisper"},
                      {"fileName", "my-whisper.bin"},
                      {"path", own.string()},
                      {"isCopy", false},
                      {"sizeMb", 1},
                      {"importedAt", "2026-01-01T00:00:00Z"}}}}}
                  .dump());
  // An imported model is selected by the prefix `imported:` and the manifest's `id`, not by its
  // file name.
  put({{"active_whisper_model", "imported:mine"}});
  const Json ready = answer("get_transcription_readiness");
  EXPECT_EQ(ready["isReady"], true) << ready.dump();
  EXPECT_EQ(ready["whisper"]["status"], "Ready - 1 model (using imported:mine)") << ready.dump();
  // The manifest entry and the selection both remain. The report must look at the file itself, and
  // without it falls back to the same entry as a fresh install.
  fs::remove(own);
  EXPECT_EQ(answer("get_transcription_readiness")["whisper"], kWhisperMissing);
}

TEST_F(EngineChoiceTest, TheCloudEntryFollowsTheCredits) {
  sign_in();
  put({{"transcription_backend", "ql_transcription"}});
  // The first account has an active plan but 0 credits. The second has no active plan, which takes
  // precedence over the missing credits as the reason, though both requirements are listed. It
  // also sends no `creditsRemaining`, so its details stop after the workspace. The third is
  // allowed and ready. Credits are shown with one decimal: 12 becomes "12.0".
  const struct {
    std::string credits;
    Json entry;
    std::string message;
  } cases[] = {
      {R"({"transcription":{"isAllowed":false,"creditsRemaining":0,"isUnlimited":false},)"
       R"("chat":{"isAllowed":true,"isUnlimited":true},"subscription":{"isActive":true,"plan":"pro"}})",
       {{"available", true},
        {"ready", false},
        {"status", "Out of credits"},
        {"reason", "credits_exhausted"},
        {"requirements", {"Quillory transcription credits are required"}},
        {"details", "Workspace: ws-1 \u00b7 Credits remaining: 0.0"}},
       "This workspace is out of transcription credits"},
      {R"({"transcription":{"isAllowed":false,"isUnlimited":false},"chat":{"isAllowed":false,"isUnlimited":false},)"
       R"("subscription":{"isActive":false,"plan":"free"}})",
       {{"available", true},
        {"ready", false},
        {"status", "No active plan"},
        {"reason", "subscription_inactive"},
        {"requirements",
         {"Activate a Quillory subscription for cloud transcription", "Quillory transcription credits are required"}},
        {"details", "Workspace: ws-1"}},
       "This workspace doesn't have an active plan"},
      {R"({"transcription":{"isAllowed":true,"creditsRemaining":12,"isUnlimited":false},)"
       R"("chat":{"isAllowed":true,"isUnlimited":true},"subscription":{"isActive":true,"plan":"pro"}})",
       {{"available", true},
        {"ready", true},
        {"status", "Ready"},
        {"reason", nullptr},
        {"requirements", Json::array()},
        {"details", "Workspace: ws-1 \u00b7 Credits remaining: 12.0"}},
       "Quillory transcription is ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credits);
    credits(c.credits);
    const Json report = answer("get_transcription_readiness");
    EXPECT_EQ(report["diRirireduzorev"], c.entry);
    EXPECT_EQ(report["statusMessage"], c.message);
    EXPECT_EQ(report["isReady"], c.entry["ready"]);
    // Where several requirements are listed, only the first is shown as the action; a ready
    // backend has none and gives null.
    EXPECT_EQ(report["actionNeeded"], c.entry["ready"] == true ? Json(nullptr) : c.entry["requirements"][0]);
  }
  // An assertion and not an expectation, because `back()` on an empty list in the next statement
  // would be undefined behaviour.
  ASSERT_FALSE(cloud.requests_to("/v3/rest/recorder/credits").empty());
  // The selected workspace travels in this header, so the credits asked for are those of `ws-1`.
  EXPECT_EQ(cloud.requests_to("/v3/rest/recorder/credits").back().headers.get("x-quillory-organization-key"),
            std::optional<std::string_view>("ws-1"));

  // A 402 answer is read as being out of credits and not as a failed check.
  cloud.on_rest("GET", "recorder/credits", FakeReply::json(402, R"({"message":"no credits"})"));
  EXPECT_EQ(answer("get_transcription_readiness")["diRirireduzorev"]["status"], "Out of credits");
  // With the connection dropped the report is still returned, with the problem noted in the cloud
  // entry. The details hold error text that may vary, so only their type is checked.
  cloud.fault("GET", "/v3/rest/recorder/credits", ::ql::test::FakeFault::drop(), std::nullopt);
  const Json failed = answer("get_transcription_readiness");
  EXPECT_EQ(failed["diRirireduzorev"]["reason"], "config_error");
  EXPECT_TRUE(failed["diRirireduzorev"]["details"].is_string());
  EXPECT_EQ(failed["statusMessage"], "Couldn't verify your Quillory workspace");
}

TEST_F(EngineChoiceTest, TheSelectedNameChoosesTheEntry) {
  // One model file in the folder is enough for Whisper to be ready; no active model has been
  // chosen yet.
  write_bytes(home.app_data() / "models" / "ggml-base.bin", "x");
  keys.set(CloudProvider::OpenAi, "sk-open");
  // The selected name decides which entry fills the top-level fields. `openai:gpt-4o-transcribe`
  // leads to the OpenAI entry despite its model suffix, but the same suffix on `ql_transcription`
  // makes an unknown backend: it belongs to no entry, so the reason is null and the action asks
  // for a valid choice.
  const struct {
    Json stored;
    bool ready;
    std::string message;
    Json action, reason;
  } cases[] = {
      {"whisper", true, "Whisper transcription is ready", nullptr, nullptr},
      {"openai:gpt-4o-transcribe", true, "OpenAI transcription is ready", nullptr, nullptr},
      {"groq", false, "Groq needs API key", "Add Groq API key (Settings \u2192 Cloud API Keys)", "api_key_missing"},
      {"apple_speech", false, "macOS Speech Recognition needs setup",
       "macOS 10.15+ required (Apple Intelligence requires macOS)", "unsupported"},
      {"parakeet", false, "Parakeet needs setup", "Use a build compiled with Parakeet support", "unsupported"},
      {"ql_transcription", false, "Sign in to Quillory to use cloud transcription",
       "Login to Quillory account (Settings \u2192 Account)", "login_required"},
      {"ql_transcription:gpt-4o-transcribe", false, "Unknown backend: ql_transcription:gpt-4o-transcribe",
       "Select a valid transcription backend", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    put({{"transcription_backend", c.stored}});
    const Json report = answer("get_transcription_readiness");
    EXPECT_EQ(report["isReady"], c.ready);
    EXPECT_EQ(report["statusMessage"], c.message);
    EXPECT_EQ(report["actionNeeded"], c.action);
    EXPECT_EQ(report["selectedReason"], c.reason);
  }
  // The active model is not the installed one. Whisper still counts as ready on the strength of
  // the one file present: the status names the selection and the details name what is installed.
  put({{"active_whisper_model", "ggml-large.bin"}});
  const Json whisper = answer("get_transcription_readiness")["whisper"];
  EXPECT_EQ(whisper["status"], "Ready - 1 model (using ggml-large.bin)");
  EXPECT_EQ(whisper["details"], "Installed: ggml-base.bin");
}

TEST_F(EngineChoiceTest, AStoreThatCannotBeOpenedFailsTheReport) {
  ::ql::test::TestHome elsewhere;
  // A directory in the place of the settings file makes opening it fail.
  std::filesystem::create_directories(elsewhere.app_data() / "settings.json");
  // The fixture's constructor has already opened the settings through its own stores. A new set
  // makes the other handle open the file itself.
  SettingsStores fresh;
  platform::AppHandle other{*runtime, shell, state, events, fresh};
  auto report = run(commands::compute_transcription_readiness(other));
  // Must stop the test here, since `error()` below may only be read from a failed result.
  ASSERT_FALSE(report);
  // The report passes the opening error on unchanged, so it is compared with the error from
  // opening the same file directly.
  EXPECT_EQ(report.error().message, platform::open_app_settings_file(other, "settings.json").error().message);
}

}  // namespace
}  // namespace test
}  // namespace ql::llm
