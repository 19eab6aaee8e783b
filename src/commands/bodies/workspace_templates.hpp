#pragma once
// Bodies of the workspace summary-template, Collection integration and
// workflow request commands. Each reads its argument "request", already
// checked by the table, and hands it with the cloud services record to the
// workspace function that does the work.

#include "cloud/summary_template_cache.hpp"
#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_integrations.hpp"

namespace ql::commands::bodies {

Task<Result<cloud::QuillorySummaryTemplatesResponse>> get_quillory_summary_templates(Call& call);
Task<Result<cloud::QuillorySummaryTemplatesResponse>> upsert_quillory_summary_template(Call& call);
Task<Result<cloud::QuillorySummaryTemplatesResponse>> delete_quillory_summary_template(Call& call);

Task<Result<workspace::IntegrationRequestResult>> list_quillory_collection_integrations(Call& call);
Task<Result<workspace::IntegrationRequestResult>> list_quillory_collection_integration_destinations(Call& call);
Task<Result<workspace::IntegrationRequestResult>> create_quillory_collection_integration(Call& call);
Task<Result<workspace::IntegrationRequestResult>> disable_quillory_collection_integration(Call& call);
Task<Result<workspace::IntegrationRequestResult>> execute_quillory_workflow_request(Call& call);

}  // namespace ql::commands::bodies
