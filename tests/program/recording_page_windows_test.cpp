// The recording page's notes, chat, Upload menu and local summary in the
// program's own web view (WebKitGTK), on a private desktop with a window
// manager (openbox), opened with the mouse as a user opens them: "Recent"
// in the sidebar, the recording's row, the Notes tab, the ask bar at the
// bottom of the page, the header's "Upload" button, then the Summary tab's
// "Quick Summary" with a local model installed. Each view is saved as PNG
// at the window's real size for a person to look at.
//
// The local model is a generated one as a user's import leaves it: a GGUF
// file in the models folder, named as the chosen model, with a ChatML chat
// template and a training context shorter than the one the program sizes
// by default. The runner records what it got (QL_TEST_RUNNER_RECORD_DIR),
// so the check reads the prompt and the context the runner itself saw.
//
// The clicks land where the dashboard's layout puts its controls; what the
// notes editor did is checked in the library.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "local_recording.hpp"
#include "page_text.hpp"
#include "support/build_paths.hpp"
#include "windowed_dashboard.hpp"

// A namespace of its own: the unity build puts the windowed tests into one unit.
namespace ql::program::recording_page_test {
namespace {

using namespace std::chrono_literals;

// Where the dashboard draws what a step clicks, in window coordinates.
constexpr int kSidebarTextX = 60;
constexpr int kRecentY = 128;
constexpr int kFirstRecentRowY = 227;
constexpr int kListTitleX = 430;
constexpr int kNotesTabX = 380;
constexpr int kTabsY = 331;
constexpr int kUploadButtonX = 798;
constexpr int kHeaderY = 60;
constexpr int kAskBarY = 745;
constexpr int kAskBarX = 400;
constexpr int kSummaryTabX = 454;
constexpr int kChatCloseX = 889;
constexpr int kChatCloseY = 426;
// The chat's AI model button, at the composer's lower left.
constexpr int kChatModelX = 360;
constexpr int kChatModelY = 742;
// With the page scrolled to its end.
constexpr int kQuickSummaryX = 489;
constexpr int kQuickSummaryY = 624;

// The generated model's training context, and the one the program gives a
// short prompt when the model says nothing of its training.
constexpr int kTrainedContext = 1024;
constexpr int kDefaultContext = 4096;
// The name the user's chosen model has in the models folder: no catalogue
// file, so only the file's own template can say its chat format.
constexpr const char* kModelFile = "imported-chat-model.gguf";

// What one run of the runner recorded for the test.
struct RunnerRecord {
  int context = 0;
  int trained = 0;
  std::string prompt;
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

std::vector<RunnerRecord> runner_records(const std::filesystem::path& dir) {
  std::vector<RunnerRecord> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string text = file_text(entry.path());
    RunnerRecord r;
    const auto body = text.find("\nprompt\n");
    if (std::sscanf(text.c_str(), "context %d\ntrained %d", &r.context, &r.trained) != 2 || body == std::string::npos)
      continue;
    r.prompt = text.substr(body + 8);
    out.push_back(std::move(r));
  }
  return out;
}

// A word the generated model writes (" w12").
bool has_model_words(const std::string& text) { return std::regex_search(text, std::regex(R"(\bw\d+ w\d+ w\d+\b)")); }


// The summary offer's quick options ("Quick Summary" and its neighbours)
// sit under the templates at the page's end: once the templates have come
// (the options' divider is there) and the page has drawn them, the page is
// scrolled to its end, where the options stay put.
test::ScreenImage scrolled_to_the_quick_options(WindowedDashboard& dashboard) {
  EXPECT_TRUE(dashboard.shows({"or quick options"}));
  dashboard.settled();
  dashboard.x.raise(dashboard.w);
  dashboard.x.scroll(dashboard.w.x + kListTitleX, dashboard.w.y + 500, 10);
  return dashboard.settled();
}

struct RecordingPageWindowsTest : ProgramWindowsTest {
  std::filesystem::path model_dir() const { return home.app_data() / "models" / "llm"; }

  // The generated model as the chosen local model, and the settings that
  // make it the summaries' backend.
  void install_local_model() {
    std::filesystem::create_directories(model_dir());
    test::ProgramProcess gen(test::ProgramProcess::Other{test::beside_test_program(QL_LLM_MODEL_GEN_PATH)},
                             {(model_dir() / kModelFile).string(), "--size", "test", "--chat-template", "chatml",
                              "--context-length", std::to_string(kTrainedContext)});
    ASSERT_EQ(gen.wait_exit(60s), 0);
    std::ofstream(model_dir() / "active_llm.txt") << kModelFile;
  }

  // Replaces the model by its first half, as a download cut short leaves
  // it; gives back the whole file's bytes.
  std::string cut_the_model_short() {
    const std::string bytes = file_text(model_dir() / kModelFile);
    write_model_bytes(bytes.substr(0, bytes.size() / 2));
    return bytes;
  }
  void write_model_bytes(const std::string& bytes) {
    const auto path = model_dir() / kModelFile;
    const auto staged = model_dir() / "staged.part";
    std::ofstream(staged, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::rename(staged, path);
  }

  void make_recording() {
    auto r = test::recording_made("page-1", "harbour budget review", std::chrono::hours(1));
    r.duration = 1865;
    r.transcript = "[mic] The budget is final at four hundred thousand.\n[Speaker 3] Then we sign on Friday.";
    test::seed_local_recording(home.app_data(), r);
  }
};

TEST_F(RecordingPageWindowsTest, NotesChatUploadAndALocalSummaryFromTheRecordingPageInTheProgramsWebView) {
  ASSERT_NO_FATAL_FAILURE(make_recording());
  ASSERT_NO_FATAL_FAILURE(install_local_model());
  const auto texts = record_page_texts();
  const auto records = home.root() / "runner-records";
  std::filesystem::create_directories(records);
  env.set("QL_TEST_RUNNER_RECORD_DIR", records.string());
  ASSERT_TRUE(start_desktop(/*tray=*/false, /*window_manager=*/true));
  const auto log_file = finish_onboarding_keeping_the_log({{"summarization_backend", "llama_run"}, {"llm_enabled", true}});
  WindowedDashboard dashboard(desktop);
  ASSERT_TRUE(dashboard.started());
  // By its width: the window manager may shorten it to fit the screen
  // under its title bar.
  auto found = dashboard.x.wait_for_window(
      [](const test::ScreenWindow& w) {
        return w.width == static_cast<unsigned>(kDashboardWidth) && w.height >= static_cast<unsigned>(kDashboardHeight) - 60;
      },
      120s);
  ASSERT_TRUE(found) << "no dashboard window was mapped";
  dashboard.w = *found;
  ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
  test::ScreenImage shot = dashboard.settled();

  dashboard.click(kSidebarTextX, kRecentY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-recent.png")));

  // The recording's row opens its page.
  dashboard.click(kListTitleX, kFirstRecentRowY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-detail.png")));

  // The Notes tab (a recording opens on it: the click keeps it).
  dashboard.click(kNotesTabX, kTabsY);
  shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-notes.png")));

  // The ask bar at the bottom opens the chat.
  dashboard.click(kAskBarX, kAskBarY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-chat.png")));
  // Its model button lists what can answer, the imported model first.
  dashboard.click(kChatModelX, kChatModelY);
  ASSERT_TRUE(dashboard.shows({"Change AI model in Settings", "imported-chat-model"}));
  shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-chat-models.png")));
  dashboard.key("Escape");
  shot = dashboard.settled();
  dashboard.key("Escape");
  shot = dashboard.settled();

  // The header's "Upload" menu, then its Notion entry.
  dashboard.click(kUploadButtonX, kHeaderY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-upload-menu.png")));
  dashboard.key("Escape");
  shot = dashboard.settled();

  // The chat closed, the Summary tab offers the summaries.
  dashboard.click(kChatCloseX, kChatCloseY);
  ASSERT_TRUE(dashboard.shows({}, {"Ask a question about this recording"}));
  dashboard.click(kSummaryTabX, kTabsY);
  ASSERT_TRUE(dashboard.shows({"Generate a Summary"}));
  shot = scrolled_to_the_quick_options(dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-summary-offer.png")));

  // A model file the runner cannot load: the page says why, in words the
  // user can act on, and offers the summary again.
  const std::string whole_model = cut_the_model_short();
  dashboard.click(kQuickSummaryX, kQuickSummaryY);
  std::string said;
  EXPECT_TRUE(poll_until(120s, [&] {
    said = page_text_of(texts, "dashboard");
    return said.find("Failed to generate summary") != std::string::npos;
  })) << "the page said nothing of the failed summary:\n" << said << "\nthe program's log:\n" << file_text(log_file);
  EXPECT_NE(said.find("could not load the model file; download it again or choose another model"), std::string::npos) << said;
  EXPECT_NE(said.find("Generate a Summary"), std::string::npos) << said;
  EXPECT_TRUE(save_png(dashboard.grab(), screenshot_path("recording-page-webkit-summary-unloadable-model.png")));
  // The failed runner loaded nothing, so it recorded nothing.
  EXPECT_TRUE(runner_records(records).empty());

  // The whole model back: the summary comes, however long the runner takes
  // (within what a user would wait), and stays on the page.
  write_model_bytes(whole_model);
  // Until the failure's notice has gone, so the next one is not taken for it.
  (void)dashboard.shows({}, {"Failed to generate summary"});
  scrolled_to_the_quick_options(dashboard);
  dashboard.click(kQuickSummaryX, kQuickSummaryY);
  EXPECT_TRUE(poll_until(300s, [&] {
    said = page_text_of(texts, "dashboard");
    return said.find("Failed to generate summary") != std::string::npos ||
           (said.find("Regenerate") != std::string::npos && has_model_words(said));
  })) << "no summary on the page:\n" << said << "\nthe program's log:\n" << file_text(log_file);
  EXPECT_EQ(said.find("Failed to generate summary"), std::string::npos) << said;
  EXPECT_TRUE(has_model_words(said)) << said;
  // The quick summary's own heading, where the offer was.
  EXPECT_NE(said.find("Quick Summary"), std::string::npos) << said;
  EXPECT_EQ(said.find("Generate a Summary"), std::string::npos) << said;
  shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-local-summary.png")));

  // What the runner got: the recording's transcript in the model's own
  // ChatML turns, none of the Llama 3 markers, and a context within the
  // model's training, below what the program gives a model that says
  // nothing of it.
  const auto runs = runner_records(records);
  ASSERT_FALSE(runs.empty()) << "the runner recorded no run";
  bool summarised = false;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.prompt);
    EXPECT_TRUE(run.prompt.starts_with("<|im_start|>"));
    EXPECT_TRUE(run.prompt.ends_with("<|im_end|>\n<|im_start|>assistant\n"));
    EXPECT_EQ(run.prompt.find("<|begin_of_text|>"), std::string::npos);
    EXPECT_EQ(run.prompt.find("<|start_header_id|>"), std::string::npos);
    EXPECT_EQ(run.trained, kTrainedContext);
    EXPECT_LE(run.context, run.trained);
    EXPECT_LT(run.context, kDefaultContext);
    summarised = summarised || run.prompt.find("The budget is final at four hundred thousand.") != std::string::npos;
  }
  EXPECT_TRUE(summarised) << "no run read the recording's transcript";

  expect_clean_exit(dashboard.program);
}

}  // namespace
}  // namespace ql::program::recording_page_test
