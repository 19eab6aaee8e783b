// Turns the arguments of a call into work on the summaries services and on the text files of a
// recording's folder. The commands that generate text on demand take the shared services, build a
// model for this one call and await the matching function in the summaries namespace. Notes and
// summary files go through save_document and load_document, which first resolve the recording's
// folder and then do the file work on the blocking pool. The chat and default-type commands hand
// the services on without a model. No state is kept here between calls.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::llm"
#include "commands/bodies/summaries.hpp"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "commands/bodies/model_work_services.hpp"
#include "commands/bodies/recording_folder_work.hpp"
#include "commands/services.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "summaries/auto_summary.hpp"
#include "summaries/on_demand.hpp"
#include "summaries/summary_files.hpp"
#include "summaries/summary_templates.hpp"
#include "summaries/text_files.hpp"
#include "summaries/transcript_input.hpp"

namespace ql::commands::bodies {

namespace fs = std::filesystem;

namespace {

// The result is shared ownership, and the callers hold it until their await has finished, so the
// references they pass on stay valid while the coroutine is suspended.
std::shared_ptr<summaries::SummariesServices> summaries_of(Call& call) { return model_work_summaries(call); }

// Builds a new model for one call over the llm services of the given record. An absent "requestId"
// is passed on as an empty optional, not as an error.
std::unique_ptr<summaries::SummaryModel> model_for(Call& call, const summaries::SummariesServices& summaries) {
  return summaries::router_summary_model(summaries.llm, call.get_optional<std::string>("requestId"));
}

// Writes one document of the recording folder, creating the folder.
Task<Result<fs::path>> save_document(Call& call, std::string file_name, std::string_view write_error) {
  // The folder is resolved before any file work is queued, so a failure here ends the command with
  // nothing created or written.
  const auto folder = QL_CO_TRY(co_await recording_folder_of_call(call));
  // The lambda owns copies of all it needs: the folder, the file name, the content and the error
  // text, which is turned from a view into a string. It therefore reads nothing from the call
  // while it runs on the pool.
  co_return co_await file_work_on_blocking_pool(
      call,
      [folder, file_name = std::move(file_name), write_error = std::string(write_error),
       content = call.get<std::string>("content")]() -> Result<fs::path> {
        // With an error code passed in, create_directories reports a failure through it instead of
        // throwing. A folder that already exists is no error.
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail(fmt::format("Failed to create recording directory: {}", ec.message()));
        const fs::path file = folder / file_name;
        auto written = summaries::replace_text_file(file, content);
        // The caller's text comes first and the cause second, as in "Failed to write notes file:
        // <cause>", so the user can tell which document failed.
        if (!written) return fail(fmt::format("{}: {}", write_error, written.error().message));
        return file;
      });
}

// Reads one document: "" when it is missing; the folder is not created.
Task<Result<std::string>> load_document(Call& call, std::string file_name, std::string_view read_error) {
  // Unlike save_document, this path only reads, so loading from a recording without a folder
  // leaves the disk unchanged.
  const auto folder = QL_CO_TRY(co_await recording_folder_of_call(call));
  co_return co_await file_work_on_blocking_pool(
      call, [file = folder / file_name, read_error = std::string(read_error)]() -> Result<std::string> {
        auto text = summaries::read_text_file_if_present(file);
        if (!text) return fail(fmt::format("{}: {}", read_error, text.error().message));
        // A missing file and an empty file both give "", so the caller can't tell them apart. Only
        // a real read error fails the command.
        return text->value_or("");
      });
}

}  // namespace

// No model is built here, so "requestId" is not read for this command. The recording and the
// summary type are all it passes on besides the services.
Task<Result<void>> auto_summarize_recording(Call& call) {
  auto record = summaries_of(call);
  co_return co_await summaries::auto_summarize_recording(*record, call.get<std::string>("recordingId"),
                                                         call.get<std::string>("summaryType"));
}

// "style" is optional and reaches the summary function as an empty optional when absent, which
// leaves the choice of a default to that function. Both locals must outlive the await, as they are
// passed by reference.
Task<Result<std::string>> summarize_transcript(Call& call) {
  auto record = summaries_of(call);
  auto model = model_for(call, *record);
  co_return co_await summaries::summarize_transcript(*record, *model, call.get<std::string>("recordingId"),
                                                     call.get_optional<std::string>("style"));
}

Task<Result<std::string>> progressive_summarize(Call& call) {
  auto record = summaries_of(call);
  auto model = model_for(call, *record);
  co_return co_await summaries::progressive_summarize(*record, *model, call.get<std::string>("recordingId"));
}

Task<Result<std::string>> generate_recording_title(Call& call) {
  auto record = summaries_of(call);
  auto model = model_for(call, *record);
  co_return co_await summaries::generate_recording_title(*record, *model, call.get<std::string>("recordingId"));
}

// The notes come from the call, not from the saved notes file, so text that is not yet saved can
// be enhanced. The result carries only success or failure.
Task<Result<void>> enhance_notes(Call& call) {
  auto record = summaries_of(call);
  auto model = model_for(call, *record);
  co_return co_await summaries::enhance_notes(*record, *model, call.get<std::string>("recordingId"),
                                              call.get<std::string>("notes"));
}

Task<Result<std::string>> extract_action_items(Call& call) {
  auto record = summaries_of(call);
  auto model = model_for(call, *record);
  co_return co_await summaries::extract_action_items(*record, *model, call.get<std::string>("recordingId"));
}

Task<Result<std::string>> get_default_summary_type(Call& call) {
  // The temporary pointer lives until the end of the full expression, which includes the await, so
  // no named local is needed to keep the services alive.
  co_return co_await summaries::read_default_summary_type(*summaries_of(call));
}

Task<Result<void>> set_default_summary_type(Call& call) {
  co_return co_await summaries::set_default_summary_type(*summaries_of(call), call.get<std::string>("summaryType"));
}

Task<Result<void>> save_recording_notes_file(Call& call) {
  // The returned path is used only for the log line. On failure the command returns before it, so
  // "Saved" is logged only after a completed write.
  const auto file = QL_CO_TRY(co_await save_document(call, summaries::kNotesFile, "Failed to write notes file"));
  QL_INFO("", "Saved notes file for recording {}: {}", call.get<std::string>("recordingId"),
          recordings::path_text(file));
  co_return Result<void>{};
}

Task<Result<std::string>> load_recording_notes_file(Call& call) {
  co_return co_await load_document(call, summaries::kNotesFile, "Failed to read notes file");
}

Task<Result<void>> save_recording_enhanced_notes_file(Call& call) {
  const auto file =
      QL_CO_TRY(co_await save_document(call, summaries::kEnhancedNotesFile, "Failed to write enhanced notes file"));
  QL_INFO("", "Saved enhanced notes file for recording {}: {}", call.get<std::string>("recordingId"),
          recordings::path_text(file));
  co_return Result<void>{};
}

Task<Result<std::string>> load_recording_enhanced_notes_file(Call& call) {
  co_return co_await load_document(call, summaries::kEnhancedNotesFile, "Failed to read enhanced notes file");
}

Task<Result<void>> save_recording_summary_file(Call& call) {
  // Read once up front because the type both chooses the file name and appears in the log line.
  const auto summary_type = call.get<std::string>("summaryType");
  const auto file = QL_CO_TRY(
      co_await save_document(call, summaries::summary_file_name(summary_type), "Failed to write summary file"));
  QL_INFO("", "Saved {} summary for recording {}: {}", summary_type, call.get<std::string>("recordingId"),
          recordings::path_text(file));
  co_return Result<void>{};
}

Task<Result<std::string>> load_recording_summary_file(Call& call) {
  // The file name comes from the same summary_file_name mapping as in the save command, so a
  // summary saved under a type is found again under that type.
  co_return co_await load_document(call, summaries::summary_file_name(call.get<std::string>("summaryType")),
                                   "Failed to read summary file");
}

Task<Result<std::vector<std::string>>> list_recording_summary_artifact_types(Call& call) {
  const auto folder = QL_CO_TRY(co_await recording_folder_of_call(call));
  co_return co_await file_work_on_blocking_pool(call,
                                                [folder] { return summaries::list_summary_artifact_types(folder); });
}

// This bypasses load_document: the artifact type is handed to read_summary_artifact_file, which
// picks the file itself, and its result is returned with no prefix added to an error.
Task<Result<std::string>> load_recording_summary_artifact_file(Call& call) {
  const auto folder = QL_CO_TRY(co_await recording_folder_of_call(call));
  co_return co_await file_work_on_blocking_pool(call, [folder, type = call.get<std::string>("artifactType")] {
    return summaries::read_summary_artifact_file(folder, type);
  });
}

Task<Result<summaries::ChatHistory>> load_chat_history(Call& call) {
  co_return co_await summaries::load_chat_history_file(*summaries_of(call), call.get<std::string>("recordingId"));
}

Task<Result<void>> save_chat_history(Call& call) {
  // ChatHistory is parsed from an object, while the call carries the bare message list. An
  // argument [a, b] is therefore wrapped as {"messages": [a, b]} first.
  nlohmann::json wrapped = nlohmann::json::object();
  wrapped["messages"] = *call.json("messages");
  // Messages that do not fit the ChatHistory type fail here, before the save starts, so the stored
  // history is not touched by them.
  auto history = QL_CO_TRY(json::from_value<summaries::ChatHistory>(wrapped));
  co_return co_await summaries::save_chat_history_file(*summaries_of(call), call.get<std::string>("recordingId"),
                                                       std::move(history));
}

// Takes the role and content of a single message, so the caller need not send the whole history as
// save_chat_history requires.
Task<Result<void>> append_chat_message(Call& call) {
  co_return co_await summaries::append_chat_message(*summaries_of(call), call.get<std::string>("recordingId"),
                                                    call.get<std::string>("role"), call.get<std::string>("content"));
}

}  // namespace ql::commands::bodies
