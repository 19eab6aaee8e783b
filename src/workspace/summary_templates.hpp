#pragma once
// The workspace's summary templates: reading the snapshot (with the offline
// copy as the fallback when the cloud fails for a reason that may pass),
// saving one template and deleting one. The cloud owns the snapshot and its
// revision: each good answer is the whole current snapshot, checked, kept
// as the offline copy and returned; edits carry the revision the front end
// last saw, and a 409 says the templates changed meanwhile (no retry). Only
// reading falls back to the copy. Each call is one task holding no lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/cloud_services.hpp"
#include "cloud/summary_template_cache.hpp"
#include "cloud/summary_template_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::workspace {

// GET "recorder/summary-templates". Signed out: authenticated false, no
// snapshot, nothing sent. A transport failure, a 2xx that does not read as
// a valid snapshot, or 408, 429 and 5xx serve the offline copy with the
// failure as its warning when there is one; otherwise (and for every other
// status) the command fails with that text.
Task<Result<cloud::QuillorySummaryTemplatesResponse>> get_summary_templates(
    const cloud::CloudServices& cloud, cloud::GetQuillorySummaryTemplatesRequest request);

// PUT "recorder/summary-templates/<trimmed id, percent-encoded>" with
// {"template", "revision"} as given. Checked first, before anything else:
// ids and revision not blank, the template's id matching the route's once
// trimmed, and no preset ("Quillory preset templates cannot be edited").
Task<Result<cloud::QuillorySummaryTemplatesResponse>> upsert_summary_template(
    const cloud::CloudServices& cloud, cloud::UpsertQuillorySummaryTemplateRequest request);

// DELETE "recorder/summary-templates/<id>?revision=<revision>".
Task<Result<cloud::QuillorySummaryTemplatesResponse>> delete_summary_template(
    const cloud::CloudServices& cloud, cloud::DeleteQuillorySummaryTemplateRequest request);

// A 2xx body as a checked snapshot: "Quillory returned malformed summary
// templates: <why>" when it does not read (only white space may follow the
// value), else the snapshot check's own text.
Result<cloud::QuillorySummaryTemplateSnapshot> parse_summary_template_response(const Result<std::string>& body);

// The user's text for an unsuccessful template reply: 409 "Summary
// templates changed in Quillory: <detail>" (or "... Refresh and try
// again."), otherwise as every workspace REST failure is described.
std::string summary_template_failure_message(std::uint16_t status, std::string_view body, std::string_view label);

}  // namespace ql::workspace
