// Turns a finished recording's transcript into a summary file and tells listeners how it went. A
// requested type picks a prompt style and size limits; the transcript then goes to the model in
// one prompt or section by section, and the answers pass through a checking wrapper before they
// are used. The result travels as one title, type and text record from generation to the file
// writer and the events. Events go out only after the file is written, and the entry point that
// loads the transcript itself adds the started and failed events around that work.
#define QL_LOG_TARGET "quillory_recorder_lib::summaries::llm"
#include "summaries/auto_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "llm/llm_readiness.hpp"
#include "llm/prompt_tokens.hpp"
#include "llm/prompts.hpp"
#include "llm/router_legs.hpp"
#include "summaries/on_demand.hpp"
#include "llm/text_shaping.hpp"
#include "recordings/path_safety.hpp"
#include "summaries/checked_summary_model.hpp"
#include "summaries/recording_folder.hpp"
#include "summaries/summary_files.hpp"
#include "summaries/summary_sections.hpp"
#include "summaries/summary_templates.hpp"
#include "summaries/text_files.hpp"
#include "summaries/transcript_input.hpp"

namespace ql::summaries {

namespace fs = std::filesystem;

namespace {

// The section cap of the detailed type, in bytes of transcript. It is a third of the cap the other
// types pass, so a detailed summary is planned with smaller sections.
constexpr std::size_t kDetailedChunkBytes = 10000;
// What one prompt carries of a transcript on a backend that reads far more
// than a local model's context.
constexpr std::size_t kWholePromptBytes = 30000;
// The answer limit for quick summaries and action items; detailed and template summaries ask for
// twice as much.
constexpr std::uint32_t kShortSummaryTokens = 512;
constexpr std::uint32_t kLongSummaryTokens = 1024;
// Longer than one byte in UTF-8, so code that skips it must use its size rather than 1.
constexpr std::string_view kBullet = "\u2022";

// What one generation yields. The title heads the file, while stored_type names the file and goes
// into the events. stored_type can differ from the type asked for: a template that is not found is
// stored as "quick".
struct Generated {
  std::string title;
  std::string stored_type;
  std::string text;
};

// The trained context of the local model the summaries run on, when they
// run on the local runner and the model says it: its prompts hold far less
// than a cloud model's, so long transcripts go through in sections sized
// for it.
std::optional<std::uint32_t> local_context(const SummariesServices& services) {
  // A backend that cannot be read counts as not local: the result is empty, and the planning then
  // runs without a context size or a meter.
  const auto backend = llm::read_summarization_backend(services.settings);
  if (!backend || backend->kind != llm::LlmBackendKind::LlamaRun) return std::nullopt;
  return llm::local_model_trained_context(services.llm);
}

// The local model's prompts counted by its own tokenizer, on the blocking
// pool (the count is the runner's).
class LocalPromptMeter final : public PromptMeter {
 public:
  LocalPromptMeter(const SummariesServices& services, fs::path model) : services_(services), model_(std::move(model)) {}
  Task<std::optional<std::size_t>> tokens(std::string prompt) override {
    // The lambda owns copies of the runner services and the model path and takes over the prompt,
    // so the work on the pool does not lean on this object's members or on the coroutine's
    // parameter.
    co_return co_await run_blocking(services_.runtime, [llm = services_.llm, model = model_, prompt = std::move(prompt)] {
      return llm::local_prompt_tokens(llm, model, prompt);
    });
  }

 private:
  // Held by reference: the services must outlive the meter. The meters here are locals of
  // coroutines that are given the same services.
  const SummariesServices& services_;
  fs::path model_;
};

// The meter of the local model the summary runs on; none for another
// backend or without a model.
std::unique_ptr<PromptMeter> local_meter(const SummariesServices& services,
                                         const std::optional<std::uint32_t>& context) {
  // Without a known context there is no limit to count against, so no meter is made even when a
  // token counter exists. Callers pass the null on to the planning.
  if (!context || !services.llm.prompt_tokens) return nullptr;
  auto model = llm::local_runner_model(services.llm);
  if (!model) return nullptr;
  return std::make_unique<LocalPromptMeter>(services, std::move(*model));
}

// `model` with its answers checked against the instructions of `prompts`
// and against the transcript.
CheckedSummaryModel checked_model(const SummariesServices& services, SummaryModel& model,
                                  const SectionPrompts& prompts, std::string_view transcript, Copies copies) {
  // All three prompts the road may send, each over empty text, so that only instructions are
  // compared. A prompt sent but left out here would have its instructions go unnoticed when an
  // answer repeats them.
  const std::string frames[] = {prompts.whole(""), prompts.section(""), prompts.last_frame};
  return CheckedSummaryModel(model, summary_check(services, frames, transcript, copies));
}

// The transcript summarised with `style` in one prompt when it fits one,
// else in sections whose summaries the synthesis prompt combines. A single
// section needs no synthesis: its one prompt is the summary.
Task<Result<std::string>> summary_of(const SummariesServices& services, SummaryModel& model,
                                     const std::string& transcript, const std::optional<std::string>& style,
                                     std::size_t section_cap, std::uint32_t tokens) {
  const auto context = local_context(services);
  const auto meter = local_meter(services, context);
  // The style shapes only the single whole prompt; the section prompts and the synthesis carry
  // none. The first lambda holds `style` by reference, so the prompts must not outlive this call.
  const SectionPrompts prompts{[&style](std::string_view text) { return llm::summary_prompt(text, style); },
                               [](std::string_view text) { return llm::summary_prompt(text, std::nullopt); },
                               synthesis_prompt({})};
  auto checked = checked_model(services, model, prompts, transcript, Copies::Refused);
  const auto plan = co_await plan_sections(meter.get(), context, section_cap, tokens, prompts, transcript);
  if (plan.whole) co_return co_await checked.complete(llm::summary_prompt(transcript, style), tokens);
  co_return co_await summarize_in_sections(checked, plan.chunks, plan.budget, synthesis_prompt, tokens,
                                           meter.get());
}

Task<Result<Generated>> quick_summary(const SummariesServices& services, SummaryModel& model,
                                      const std::string& transcript) {
  // The style is a temporary that summary_of takes by reference. It lives until the awaited
  // expression ends, so the task has to be awaited right here and not kept for later.
  auto text = QL_CO_TRY(
      co_await summary_of(services, model, transcript, std::string("bullets"), kWholePromptBytes, kShortSummaryTokens));
  co_return Generated{"Quick Summary", "quick", std::move(text)};
}

Task<Result<Generated>> detailed_summary(const SummariesServices& services, SummaryModel& model,
                                         const std::string& transcript) {
  auto text =
      QL_CO_TRY(co_await summary_of(services, model, transcript, std::nullopt, kDetailedChunkBytes, kLongSummaryTokens));
  co_return Generated{"Detailed Summary", "detailed", std::move(text)};
}

// Action items of every section, one list after another: a list needs no
// synthesis, and each section's items stay. An item is often a sentence
// of the meeting: copying is no fault here.
Task<Result<std::string>> action_items(const SummariesServices& services, SummaryModel& unchecked,
                                       const std::string& transcript) {
  const auto context = local_context(services);
  const auto meter = local_meter(services, context);
  const auto items_prompt = [](std::string_view text) { return llm::action_items_prompt(text); };
  // Whole text, section and last frame share one prompt, because no later prompt combines the
  // lists.
  const SectionPrompts prompts{items_prompt, items_prompt, llm::action_items_prompt("")};
  auto model = checked_model(services, unchecked, prompts, transcript, Copies::Allowed);
  const auto plan =
      co_await plan_sections(meter.get(), context, kWholePromptBytes, kShortSummaryTokens, prompts, transcript);
  if (plan.whole)
    co_return normalize_action_items(
        QL_CO_TRY(co_await model.complete(llm::action_items_prompt(transcript), kShortSummaryTokens)));
  std::string items;
  for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
    QL_INFO("", "Auto-summarize: Processing chunk {}/{}", i + 1, plan.chunks.size());
    // Each list is normalized before it is joined, so a heading the model repeats for every
    // section does not land in the middle of the result. A section that fails ends the whole task,
    // and the items gathered so far are not returned.
    const auto list = normalize_action_items(
        QL_CO_TRY(co_await model.complete(llm::action_items_prompt(plan.chunks[i]), plan.budget.section_tokens)));
    // Sections without items add no empty line: "- a", "" and "- b" join as "- a", a line break
    // and "- b". If every section is blank the result is empty, which
    // auto_summarize_recording_after_stop turns into an error.
    if (text::is_blank(list)) continue;
    if (!items.empty()) items += '\n';
    items += list;
  }
  co_return items;
}

// A template over a long transcript: the template shapes the last prompt,
// made of the sections' summaries. A template may ask for the meeting's own
// words: copying is no fault here.
Task<Result<std::string>> template_summary(const SummariesServices& services, SummaryModel& unchecked,
                                           const std::string& transcript, const std::string& style) {
  const auto context = local_context(services);
  const auto meter = local_meter(services, context);
  const auto in_style = [&style](std::string_view text) { return llm::summary_prompt(text, style); };
  // Sections are summarised plainly; the template's style is applied once, in the last prompt.
  const SectionPrompts prompts{in_style, [](std::string_view text) { return llm::summary_prompt(text, std::nullopt); },
                               llm::summary_prompt("", style)};
  auto model = checked_model(services, unchecked, prompts, transcript, Copies::Allowed);
  const auto plan =
      co_await plan_sections(meter.get(), context, kWholePromptBytes, kLongSummaryTokens, prompts, transcript);
  if (plan.whole) co_return co_await model.complete(llm::summary_prompt(transcript, style), kLongSummaryTokens);
  // Runs after the sections are summarised, with their texts in order, a blank line between them.
  // It borrows `style`, which stays valid because summarize_in_sections is awaited before this
  // coroutine returns.
  const FinalPrompt in_template = [&style](const std::vector<std::string>& sections) {
    std::string joined;
    for (const auto& section : sections) joined += (joined.empty() ? "" : "\n\n") + section;
    return llm::summary_prompt(joined, style);
  };
  co_return co_await summarize_in_sections(model, plan.chunks, plan.budget, in_template, kLongSummaryTokens,
                                           meter.get());
}

// The fixed types match exactly and are tried before the template prefix. Any other type fails
// before a model is asked.
Task<Result<Generated>> generate(const SummariesServices& services, SummaryModel& model, const std::string& summary_type,
                                 const std::string& transcript) {
  if (summary_type == "quick") co_return co_await quick_summary(services, model, transcript);
  if (summary_type == "detailed") co_return co_await detailed_summary(services, model, transcript);
  if (summary_type == "action_items") {
    auto text = QL_CO_TRY(co_await action_items(services, model, transcript));
    co_return Generated{"Action Items", "action_items", std::move(text)};
  }
  if (summary_type.starts_with(kTemplateTypePrefix)) {
    const std::string id = summary_type.substr(kTemplateTypePrefix.size());
    const auto found = co_await load_active_summary_template(services, id);
    if (!found) {
      QL_WARN("", "Template {} not found for auto-summary. Falling back to quick summary.", id);
      co_return co_await quick_summary(services, model, transcript);
    }
    auto text = QL_CO_TRY(co_await template_summary(services, model, transcript, template_summary_prompt(*found)));
    // The full type, prefix included, is stored, so the file name and events tell one template
    // from another.
    co_return Generated{template_name(*found), summary_type, std::move(text)};
  }
  co_return fail(fmt::format("Invalid summary type: {}", summary_type));
}

// Blocking file work, meant for the blocking pool. A folder that already exists is no error.
Result<fs::path> write_summary_file(const fs::path& folder, const Generated& summary) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create recording directory: {}", ec.message()));
  const fs::path file = folder / summary_file_name(summary.stored_type);
  auto written = replace_text_file(file, fmt::format("# {}\n\n{}", summary.title, summary.text));
  if (!written) return fail(fmt::format("Failed to write summary file: {}", written.error().message));
  return file;
}

}  // namespace

void emit_summary_event(EventBus& events, std::string_view event, std::string_view recording_id,
                        std::string_view summary_type, const std::optional<std::string>& error) {
  EventBus::Payload payload = EventBus::Payload::object();
  payload["recording_id"] = std::string(recording_id);
  payload["summary_type"] = std::string(summary_type);
  // The error key is present in each of these events, null when nothing failed, so listeners need
  // not test for it.
  payload["error"] = error ? EventBus::Payload(*error) : EventBus::Payload(nullptr);
  (void)events.emit(event, payload);
}

// Runs on a transcript the caller already has. It sends the events of success only; on failure it
// returns the error, and telling listeners is left to the caller.
Task<Result<void>> auto_summarize_recording_after_stop(const SummariesServices& services, SummaryModel& model,
                                                       std::string summary_type, std::string transcript,
                                                       std::string recording_id) {
  const auto summary = QL_CO_TRY(co_await generate(services, model, summary_type, transcript));
  // Checked before the folder is looked up, so a blank answer leaves no file and sends no finished
  // event.
  if (text::trim_white_space(summary.text).empty()) co_return fail("No summary output was generated");

  // The row's folder, else the data folder's; an id that could climb out
  // of the recordings folder is refused rather than written anywhere.
  const auto folder = QL_CO_TRY(co_await recording_dir_or_fallback(services, recording_id));
  const auto file = QL_CO_TRY(
      co_await run_blocking(services.runtime, [folder, summary] { return write_summary_file(folder, summary); }));
  QL_INFO("", "Auto-summary saved for recording {}: {}", recording_id, recordings::path_text(file));

  // Sent after the write has succeeded, so a listener that reacts by reading the file finds it
  // there.
  emit_summary_event(services.events, kSummaryFinishedEvent, recording_id, summary.stored_type, std::nullopt);
  EventBus::Payload generated = EventBus::Payload::object();
  generated["recording_id"] = recording_id;
  generated["summary_type"] = summary.stored_type;
  (void)services.events.emit(kSummaryAutoGeneratedEvent, generated);
  co_return Result<void>{};
}

Task<Result<void>> auto_summarize_recording_after_stop(const SummariesServices& services, std::string summary_type,
                                                       std::string transcript, std::string recording_id) {
  // The model is kept in this coroutine's frame, and the inner task only refers to it. Awaiting
  // here, instead of returning that task, keeps the model alive until the work is done.
  auto model = router_summary_model(services.llm);
  co_return co_await auto_summarize_recording_after_stop(services, *model, std::move(summary_type),
                                                         std::move(transcript), std::move(recording_id));
}

// Brings a model's list to one form: line feeds only, no leading "Action Items" heading, and "- "
// for each bullet sign. For example, "## Action Items", a line break and "• Call• Send" become "-
// Call" and "- Send" on two lines.
std::string normalize_action_items(std::string_view answer) {
  std::string text;
  text.reserve(answer.size());
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] == '\r') {
      text += '\n';
      // A CR and LF pair counts as one line end, a lone CR as another: "a\r\nb\rc" gives three
      // lines, not four.
      if (i + 1 < answer.size() && answer[i + 1] == '\n') ++i;
    } else {
      text += answer[i];
    }
  }
  text = std::string(text::trim_white_space(text));

  const auto lf = text.find('\n');
  // Without a line feed `lf` is npos, and the whole text is taken as the first line.
  std::string_view first = text::trim_white_space(std::string_view(text).substr(0, lf));
  while (!first.empty() && first.front() == '#') first.remove_prefix(1);
  first = text::trim_white_space(first);
  // A lower-case copy for the comparison; the text itself keeps its letters.
  std::string heading(first);
  for (char& c : heading)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Only the exact words match, after any "#" signs and outer white space are gone. An answer that
  // is nothing but the heading becomes empty.
  if (heading == "action items")
    text = lf == std::string::npos ? std::string() : std::string(text::trim_white_space_start(text.substr(lf + 1)));

  const auto first_bullet = text.find(kBullet);
  // A list already written with hyphens, or plain prose, has no bullet sign and is returned as it
  // stands.
  if (first_bullet == std::string::npos) return text;
  std::string out;
  // Whatever stands before the first bullet, such as an introductory sentence, is left out.
  std::string_view rest = std::string_view(text).substr(first_bullet);
  while (!rest.empty()) {
    if (rest.starts_with(kBullet)) {
      // Bullets run together on one line are each given their own, while a bullet already at a
      // line start gets no second line break.
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += "- ";
      rest.remove_prefix(kBullet.size());
      rest = text::trim_white_space_start(rest);
      continue;
    }
    // Copying byte by byte does not break other UTF-8 characters, since the bullet's first byte
    // cannot occur inside one.
    out += rest.front();
    rest.remove_prefix(1);
  }
  return std::string(text::trim_white_space(out));
}

Task<Result<void>> auto_summarize_recording(const SummariesServices& services, std::string recording_id,
                                            std::string summary_type) {
  // This check, the loading and the length check all come before the started event, so a failure
  // in them reaches the caller alone and listeners see no event.
  if (auto reason = co_await llm::summary_llm_context(services.llm)) co_return fail(std::move(*reason));
  auto transcript = QL_CO_TRY(co_await load_transcript_for_llm(services, recording_id));
  // The length is in bytes, white space included: 49 bytes are refused, 50 that are not all blank
  // go on.
  if (text::trim_white_space(transcript).empty() || transcript.size() < 50)
    co_return fail("Transcript is too short for summarization");
  QL_INFO("", "Auto-summarizing recording {} with type {}", recording_id, summary_type);
  emit_summary_event(services.events, kSummaryStartedEvent, recording_id, summary_type, std::nullopt);
  auto model = router_summary_model(services.llm);
  // Type and id are passed as copies because the failed event below still needs them; the
  // transcript is not used again and is moved.
  auto done = co_await auto_summarize_recording_after_stop(services, *model, summary_type, std::move(transcript),
                                                           recording_id);
  // From the started event on, a returned error also sends a failed event, so a listener that
  // shows progress can end it. The success events have already gone out inside the call.
  if (!done)
    emit_summary_event(services.events, kSummaryFailedEvent, recording_id, summary_type, done.error().message);
  co_return done;
}

}  // namespace ql::summaries
