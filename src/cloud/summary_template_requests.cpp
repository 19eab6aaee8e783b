/*
 * Instantiates the JSON code of the template records and requests, and checks a snapshot in one
 * pass that ends at the first failure. The offline cache runs this check before looking up a
 * template. A snapshot with no templates passes if its revision is not blank.
 */
#include "cloud/summary_template_requests.hpp"

#include <set>

#include <fmt/format.h>

#include "core/text.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySummaryTemplateSection);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySummaryTemplate);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySummaryTemplateSnapshot);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::GetQuillorySummaryTemplatesRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::UpsertQuillorySummaryTemplateRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::DeleteQuillorySummaryTemplateRequest);

namespace ql::cloud {

Result<void> validate_summary_template_snapshot(const QuillorySummaryTemplateSnapshot& snapshot) {
  if (text::is_blank(snapshot.revision)) return fail("Summary-template revision cannot be empty");
  std::set<std::string, std::less<>> seen;
  for (const auto& t : snapshot.templates) {
    // Trimming first makes "a" and " a " duplicates; the error shows the id as stored.
    const auto id = text::trim_white_space(t.id);
    if (id.empty()) return fail("Template ID cannot be empty");
    if (!seen.emplace(id).second) return fail(fmt::format("Duplicate summary-template ID {}", t.id));
  }
  return {};
}

}  // namespace ql::cloud
