#include "recordings/local_template_store.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace ql::recordings {

namespace fs = std::filesystem;

namespace {

// Saves and deletes read, change and rewrite the whole file: one at a time
// in this process, or the later writer would drop the earlier one's change.
std::mutex& templates_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

Template builtin(const char* id, const char* name, const char* icon, const char* description,
                 std::vector<TemplateSection> sections) {
  return Template{id, name, icon, description, std::move(sections), true};
}

// The stored list for a change: a missing file is empty; a file that exists
// but cannot be read or parsed stops the change.
Result<std::vector<Template>> load_for_change(const fs::path& file) { return load_local_templates(file); }

Result<void> write_templates(const fs::path& file, const std::vector<Template>& templates) {
  auto written = write_file_atomically(file, serialize_local_templates(templates));
  if (!written) return fail(fmt::format("Failed to write templates: {}", written.error().message));
  return {};
}

}  // namespace

std::vector<Template> builtin_summary_templates() {
  std::vector<Template> out;
  out.push_back(builtin("meeting-notes", "Meeting Notes", "notes",
                        "Standard meeting summary with attendees, discussion points, and action items",
                        {{"Attendees", "List all participants mentioned in the meeting", false},
                         {"Key Discussion Points", "Summarize the main topics discussed", true},
                         {"Decisions Made", "List any decisions that were made", false},
                         {"Action Items", "List action items with owners and deadlines if mentioned", true}}));
  out.push_back(builtin("standup", "Daily Standup", "standup", "Quick format for daily standup updates",
                        {{"Yesterday", "What was accomplished yesterday", true},
                         {"Today", "What is planned for today", true},
                         {"Blockers", "Any blockers or issues", false}}));
  out.push_back(builtin("interview", "Interview Notes", "interview", "Structured notes for candidate interviews",
                        {{"Candidate Background", "Summary of candidate experience and background", true},
                         {"Technical Assessment", "Technical skills and knowledge demonstrated", false},
                         {"Cultural Fit", "Notes on cultural fit and soft skills", false},
                         {"Concerns", "Any concerns or areas to explore further", false},
                         {"Recommendation", "Overall recommendation and next steps", true}}));
  out.push_back(builtin("one-on-one", "1:1 Meeting", "1:1", "Template for manager/report 1:1 meetings",
                        {{"Check-in", "How are things going? Any personal updates?", false},
                         {"Progress & Wins", "Recent accomplishments and progress on goals", true},
                         {"Challenges", "Current challenges or concerns", false},
                         {"Feedback", "Any feedback shared (both directions)", false},
                         {"Action Items", "Follow-up items and commitments", true}}));
  return out;
}

Result<fs::path> local_templates_path(const std::optional<fs::path>& local_data) {
  if (!local_data || local_data->empty()) return fail("Failed to get data directory");
  const fs::path dir = *local_data / kAppIdentifier;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("Failed to create data dir: {}", ec.message()));
  return dir / kLocalTemplatesFileName;
}

Result<fs::path> local_templates_path() { return local_templates_path(data_home()); }

Result<std::vector<Template>> load_local_templates(const fs::path& file) {
  std::error_code ec;
  (void)fs::status(file, ec);
  if (ec) return std::vector<Template>{};
  auto text = read_file(file);
  if (!text) return fail(fmt::format("Failed to read templates: {}", text.error().message));
  if (!ql::text::is_valid_utf8(*text)) return fail("Failed to read templates: stream did not contain valid UTF-8");
  auto templates = json::read<std::vector<Template>>(*text);
  if (!templates) return fail(fmt::format("Failed to parse templates: {}", templates.error().message));
  return std::move(*templates);
}

Result<std::vector<Template>> load_local_templates() {
  const fs::path file = QL_TRY(local_templates_path());
  return load_local_templates(file);
}

Result<void> save_template(const fs::path& file, const Template& added) {
  std::lock_guard lock(templates_file_mutex());
  auto templates = QL_TRY(load_for_change(file));
  auto same = std::find_if(templates.begin(), templates.end(), [&](const Template& t) { return t.id == added.id; });
  if (same != templates.end()) {
    *same = added;
  } else {
    templates.push_back(added);
  }
  return write_templates(file, templates);
}

Result<void> save_template(const Template& added) {
  const fs::path file = QL_TRY(local_templates_path());
  return save_template(file, added);
}

Result<void> delete_template(const fs::path& file, const std::string& template_id) {
  std::lock_guard lock(templates_file_mutex());
  auto templates = QL_TRY(load_for_change(file));
  std::erase_if(templates, [&](const Template& t) { return t.id == template_id; });
  return write_templates(file, templates);
}

Result<void> delete_template(const std::string& template_id) {
  const fs::path file = QL_TRY(local_templates_path());
  return delete_template(file, template_id);
}

std::string serialize_local_templates(const std::vector<Template>& templates) {
  return json::write_pretty(templates);
}

}  // namespace ql::recordings
