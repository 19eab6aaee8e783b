/*
 * Serves the template and integration commands with one three-step coroutine: fetch the cloud
 * services, read the typed request, await the workspace function. The summary-template commands
 * read through the generic JSON codec, while the integration and workflow commands use reader
 * functions of their own, whose check counterparts stand in the command table. A reader and its
 * check must change together, since the bodies count on the table having accepted the value. The
 * services handle is a local of each coroutine and so lasts until the awaited work is done.
 */
#include "commands/bodies/workspace_templates.hpp"

#include "cloud/cloud_services.hpp"
#include "cloud/collection_integration_requests.hpp"
#include "cloud/summary_template_requests.hpp"
#include "commands/services.hpp"
#include "json/codec.hpp"
#include "workspace/summary_templates.hpp"

namespace ql::commands::bodies {
namespace {

// The table has read the argument whole; reading it again cannot fail.
template <class R>
Result<R> template_request(const Call& call) {
  // The table line must keep "request" required and check it as the same R, because the pointer is
  // dereferenced untested. For example, the get command's line checks
  // GetQuillorySummaryTemplatesRequest, and its body asks for that type here.
  return json::from_value<R>(*call.json("request"));
}

}  // namespace

Task<Result<cloud::QuillorySummaryTemplatesResponse>> get_quillory_summary_templates(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(template_request<cloud::GetQuillorySummaryTemplatesRequest>(call));
  co_return co_await workspace::get_summary_templates(*cloud, std::move(request));
}

// Replies with the same response type as the get and delete commands, so a caller can handle the
// result of a change as it handles a fetch.
Task<Result<cloud::QuillorySummaryTemplatesResponse>> upsert_quillory_summary_template(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(template_request<cloud::UpsertQuillorySummaryTemplateRequest>(call));
  co_return co_await workspace::upsert_summary_template(*cloud, std::move(request));
}

Task<Result<cloud::QuillorySummaryTemplatesResponse>> delete_quillory_summary_template(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(template_request<cloud::DeleteQuillorySummaryTemplateRequest>(call));
  co_return co_await workspace::delete_summary_template(*cloud, std::move(request));
}

Task<Result<workspace::IntegrationRequestResult>> list_quillory_collection_integrations(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  // Read by a dedicated function rather than template_request, to match
  // check_collection_integrations_request in the table line.
  auto request = QL_CO_TRY(cloud::read_collection_integrations_request(*call.json("request")));
  co_return co_await workspace::list_collection_integrations(*cloud, std::move(request));
}

Task<Result<workspace::IntegrationRequestResult>> list_quillory_collection_integration_destinations(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(cloud::read_collection_integration_destinations_request(*call.json("request")));
  co_return co_await workspace::list_collection_integration_destinations(*cloud, std::move(request));
}

Task<Result<workspace::IntegrationRequestResult>> create_quillory_collection_integration(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  // The request is moved into the operation on the next line, so nothing may use it after that
  // call.
  auto request = QL_CO_TRY(cloud::read_create_collection_integration_request(*call.json("request")));
  co_return co_await workspace::create_collection_integration(*cloud, std::move(request));
}

Task<Result<workspace::IntegrationRequestResult>> disable_quillory_collection_integration(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(cloud::read_disable_collection_integration_request(*call.json("request")));
  co_return co_await workspace::disable_collection_integration(*cloud, std::move(request));
}

// Shares IntegrationRequestResult with the integration commands, though its table line checks a
// WorkflowRequest.
Task<Result<workspace::IntegrationRequestResult>> execute_quillory_workflow_request(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(cloud::read_workflow_request(*call.json("request")));
  co_return co_await workspace::execute_workflow_request(*cloud, std::move(request));
}

}  // namespace ql::commands::bodies
