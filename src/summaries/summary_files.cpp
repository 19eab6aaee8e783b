/*
 * Turns a summary type into a file name, lists the types a recording folder holds and reads one
 * summary's text. Writing and reading meet in the component: a type such as "Q&A" becomes "Q_A_"
 * plus 12 hex digits, the listing gives back that component and not "Q&A", and the reader takes it
 * as it stands, without converting it again. Nothing is kept between calls; the folder itself is
 * the only state.
 */
#include "summaries/summary_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "cloud/summary_template_cache.hpp"
#include "core/text.hpp"
#include "summaries/text_files.hpp"

namespace ql::summaries {

namespace fs = std::filesystem;

namespace {

// With "_" and 12 hex digits a component reaches at most 109 bytes, which must stay within
// kMaxArtifactType or the reader would refuse it.
constexpr std::size_t kMaxComponentFromType = 96;
constexpr std::size_t kMaxArtifactType = 128;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string summary_type_file_component(std::string_view summary_type) {
  const std::string_view trimmed = text::trim_white_space(summary_type);
  std::string component;
  bool changed = false;
  bool after_separator = false;
  // Byte by byte: every byte of a non-ASCII character is no name character,
  // so a run of them collapses to one "_" exactly as its characters would.
  for (char c : trimmed) {
    if (is_name_char(c)) {
      if (component.size() < kMaxComponentFromType) {
        component += c;
        after_separator = false;
      } else {
        // Dropped characters count as a change, so two long types alike in their first 96 still
        // differ by hash.
        changed = true;
      }
      continue;
    }
    changed = true;
    // Only a substituted "_" sets the flag; one typed by the user does not, so "a_/b" gives
    // "a__b".
    if (!component.empty() && !after_separator) {
      component += '_';
      after_separator = true;
    }
  }
  while (!component.empty() && component.back() == '_') component.pop_back();
  if (component.empty()) {
    component = "summary";
  } else if (!changed && component == trimmed) {
    return component;
  }
  return component + "_" + cloud::sha256_hex(trimmed).substr(0, 12);
}

std::string summary_file_name(std::string_view summary_type) {
  return fmt::format("{}{}{}", kSummaryFilePrefix, summary_type_file_component(summary_type), kSummaryFileSuffix);
}

Result<std::vector<std::string>> list_summary_artifact_types(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
  if (ec) return fail(fmt::format("Failed to list recording summary files: {}", ec.message()));

  struct Entry {
    fs::file_time_type modified;
    std::string type;
  };
  std::vector<Entry> entries;
  // An error while stepping ends the listing with the entries found so far; an error on one entry,
  // kept in entry_ec, skips just that entry.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code entry_ec;
    // Asked before is_directory, which follows links and would judge the target.
    if (entry.is_symlink(entry_ec) || entry_ec) continue;
    if (entry.is_directory(entry_ec) || entry_ec) continue;
    const std::string name = entry.path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    if (!name.starts_with(kSummaryFilePrefix) || !name.ends_with(kSummaryFileSuffix)) continue;
    if (name.size() < kSummaryFilePrefix.size() + kSummaryFileSuffix.size()) continue;
    const std::string_view middle = text::trim_white_space(std::string_view(name).substr(
        kSummaryFilePrefix.size(), name.size() - kSummaryFilePrefix.size() - kSummaryFileSuffix.size()));
    if (middle.empty()) continue;
    const auto modified = entry.last_write_time(entry_ec);
    if (entry_ec) continue;
    entries.push_back({modified, std::string(middle)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.type < b.type;
  });
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.type));
  return out;
}

Result<std::string> read_summary_artifact_file(const fs::path& folder, std::string_view artifact_type) {
  // Neither "/" nor "." passes, so the type cannot name a path outside `folder`.
  if (artifact_type.empty() || artifact_type.size() > kMaxArtifactType ||
      !std::ranges::all_of(artifact_type, is_name_char))
    return fail(kInvalidArtifactType);
  auto text = read_text_file_if_present(
      folder / fmt::format("{}{}{}", kSummaryFilePrefix, artifact_type, kSummaryFileSuffix));
  if (!text) return fail(fmt::format("Failed to read summary file: {}", text.error().message));
  return text->value_or("");
}

}  // namespace ql::summaries
