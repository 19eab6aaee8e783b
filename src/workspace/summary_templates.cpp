/*
 * Reads, saves and deletes the workspace's summary templates over REST and keeps the last good
 * snapshot in a cache. Each call resolves the workspace, derives the cache scope from it and sends
 * its request; a successful reply then goes through keep_snapshot, which parses and validates
 * before it writes. The calls part on failure: reading may answer from the cached copy, while
 * saving and deleting share edit_answer and report the error. The cache is the only state that one
 * call leaves for the next.
 */
#include "workspace/summary_templates.hpp"

#include <optional>
#include <variant>

#include <fmt/format.h>

#include "auth/summary_template_scope.hpp"
#include "auth/workspace_context.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "net/form_query.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {
namespace {

using cloud::QuillorySummaryTemplatesResponse;
using Scope = std::optional<cloud::SummaryTemplateCacheScope>;

constexpr std::string_view kTemplatesPath = "recorder/summary-templates";
constexpr std::string_view kLoadingLabel = "Loading Quillory summary templates";
constexpr std::string_view kSavingLabel = "Saving Quillory summary template";
constexpr std::string_view kDeletingLabel = "Deleting Quillory summary template";

// The id is trimmed before it is encoded, so " t1 " and "t1" both give
// recorder/summary-templates/t1. Saving compares ids trimmed in the same way.
std::string template_path(std::string_view template_id) {
  return fmt::format("{}/{}", kTemplatesPath, net::percent_encode_segment(text::trim_white_space(template_id)));
}

// Failures worth riding out on the offline copy: the cloud may answer
// again soon. A refusal (401, 403, 404, 409, ...) is an answer.
bool may_pass(std::uint16_t status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

// A null signed_in means signed out, and the scope is then asked for without an access token. The
// result may be empty, so it has to be tested before it is dereferenced.
Scope cache_scope(const cloud::CloudWorkspaceContext& context, const std::optional<std::string>& user_id,
                  const cloud::WorkspaceRequestContext* signed_in) {
  return auth::summary_template_cache_scope(
      context, user_id, signed_in ? std::optional<std::string>(signed_in->access_token) : std::nullopt);
}

// The good answer of any of the three requests, kept and answered.
Result<QuillorySummaryTemplatesResponse> keep_snapshot(const cloud::CloudServices& cloud,
                                                        const cloud::WorkspaceRequestContext& context,
                                                        const Scope& scope, const WorkspaceRestReply& reply) {
  // A malformed or invalid body returns from here, before the write, and leaves the stored copy as
  // it was.
  auto snapshot = QL_TRY(parse_summary_template_response(reply.body));
  return auth::write_summary_template_cache(context, scope, std::move(snapshot), cloud.clock().system_now());
}

// The answer of an edit (PUT or DELETE) once it was sent.
Result<QuillorySummaryTemplatesResponse> edit_answer(const cloud::CloudServices& cloud,
                                                      const cloud::WorkspaceRequestContext& context,
                                                      const Scope& scope, Result<WorkspaceRestReply> sent,
                                                      std::string_view transport_text, std::string_view label) {
  // transport_text opens the message when no reply came, as in "Could not save Quillory summary
  // template: <why>". label is used only for a reply with an unsuccessful status. The cached copy
  // is not offered here, because it would make an unconfirmed edit look like an answer.
  if (!sent) return fail(fmt::format("{}: {}", transport_text, sent.error().message));
  if (!is_success_status(sent->status))
    return fail(summary_template_failure_message(sent->status, body_or_empty(*sent), label));
  return keep_snapshot(cloud, context, scope, *sent);
}

// Checks shared by saving and deleting, before anything else.
Result<void> check_route(std::string_view template_id, std::string_view revision) {
  // Blankness is all that is tested. The revision is not trimmed, because the cloud is to get back
  // the text it gave out.
  if (text::is_blank(template_id)) return fail("Template ID cannot be empty");
  if (text::is_blank(revision)) return fail("Summary-template revision cannot be empty");
  return {};
}

}  // namespace

Result<cloud::QuillorySummaryTemplateSnapshot> parse_summary_template_response(const Result<std::string>& body) {
  // The body is a Result of its own, since a status can arrive with a body that could not be read.
  // That case gets the same opening words as JSON that does not fit.
  if (!body) return fail(fmt::format("Quillory returned malformed summary templates: {}", body.error().message));
  auto snapshot = json::read<cloud::QuillorySummaryTemplateSnapshot>(*body);
  if (!snapshot) return fail(fmt::format("Quillory returned malformed summary templates: {}", snapshot.error().message));
  // Reading proves only the shape. The contents are checked here, and a failure passes on the
  // validator's text without the "malformed" opening.
  QL_TRY(cloud::validate_summary_template_snapshot(*snapshot));
  return std::move(*snapshot);
}

std::string summary_template_failure_message(std::uint16_t status, std::string_view body, std::string_view label) {
  if (status != 409) return auth::describe_rest_failure(status, body, label);
  // For a 409 the label is not used: a detail of "X" gives "Summary templates changed in Quillory:
  // X", and without a detail the fixed advice below is returned.
  if (auto detail = auth::rest_failure_detail(body)) return "Summary templates changed in Quillory: " + *detail;
  return "Summary templates changed in Quillory. Refresh and try again.";
}

Task<Result<QuillorySummaryTemplatesResponse>> get_summary_templates(const cloud::CloudServices& cloud,
                                                                     cloud::GetQuillorySummaryTemplatesRequest request) {
  // This refers into the coroutine's own copy of the request, so it stays valid across the awaits.
  const auto& context = request.context;
  auto outcome = co_await auth::resolve_workspace_context(cloud, context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  // The pointer refers into outcome, which must stay unmoved until the last use of signed_in. Null
  // means signed out, as the failed case has already left.
  const auto* signed_in = std::get_if<cloud::WorkspaceRequestContext>(&outcome);
  // The scope is worked out before the signed-in test because the signed-out reply carries its
  // cache scope too.
  const Scope scope = cache_scope(context, request.user_id, signed_in);
  if (!signed_in) {
    QuillorySummaryTemplatesResponse reply;
    reply.workspaceId = std::string(text::trim_white_space(context.workspace_id));
    reply.environment = std::string(cloud::workspace_environment(context));
    if (scope) reply.cacheScope = scope->cache_scope;
    co_return reply;
  }
  // The offline copy in place of the cloud's answer, or `failure` itself.
  const auto fall_back = [&](std::string warning,
                             std::string failure) -> Result<QuillorySummaryTemplatesResponse> {
    // There may be no scope, or no copy under it; either way the caller gets the failure as an
    // error. A copy that is found takes the warning with it, so the reader can tell it from a
    // fresh answer.
    if (scope)
      if (auto copy = auth::read_summary_template_cache(context, *scope, true, std::move(warning))) return *copy;
    return fail(std::move(failure));
  };

  auto sent = co_await get_workspace_rest(cloud, *signed_in, std::string(kTemplatesPath), {});
  // The two texts differ on purpose: "Could not refresh" accompanies a copy that is shown, and
  // "Could not load" stands alone when there is none.
  if (!sent)
    co_return fall_back(fmt::format("Could not refresh Quillory templates: {}", sent.error().message),
                        fmt::format("Could not load Quillory summary templates: {}", sent.error().message));
  if (is_success_status(sent->status)) {
    auto kept = keep_snapshot(cloud, *signed_in, scope, *sent);
    if (kept) co_return kept;
    // A success status does not settle the matter. If keep_snapshot fails, its text serves as the
    // warning beside a copy or as the error without one.
    co_return fall_back(kept.error().message, kept.error().message);
  }
  auto message = summary_template_failure_message(sent->status, body_or_empty(*sent), kLoadingLabel);
  // A 503 may be answered from the copy, with this message as the warning. A 403 goes on to the
  // failure below, so old templates do not hide a refusal.
  if (may_pass(sent->status)) co_return fall_back(message, message);
  co_return fail(std::move(message));
}

Task<Result<QuillorySummaryTemplatesResponse>> upsert_summary_template(
    const cloud::CloudServices& cloud, cloud::UpsertQuillorySummaryTemplateRequest request) {
  // The checks down to the preset test need no network, so a bad request gets the same text
  // whether or not the user is signed in.
  QL_CO_TRY(check_route(request.template_id, request.revision));
  const auto own_id = text::trim_white_space(request.summary_template.id);
  if (own_id.empty()) co_return fail("Template ID cannot be empty");
  // Both sides are trimmed, so a route id of "t1 " matches a template id of "t1". The path then
  // uses the trimmed route id, while the template is written with its id as given.
  if (own_id != text::trim_white_space(request.template_id)) co_return fail("Template ID must match the template route ID");
  if (request.summary_template.is_preset) co_return fail("Quillory preset templates cannot be edited");

  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  const auto* signed_in = std::get_if<cloud::WorkspaceRequestContext>(&outcome);
  if (!signed_in) co_return fail("Sign in to Quillory to save workspace templates");
  const Scope scope = cache_scope(request.context, request.user_id, signed_in);

  // The body is assembled as text around the written template. dump turns the revision into a
  // quoted, escaped JSON string, so revision r7 makes the body end in "revision":"r7"}.
  net::HttpRequest put;
  put.method = "PUT";
  put.url = cloud::workspace_rest_url(*signed_in, template_path(request.template_id));
  put.headers.add("Content-Type", "application/json");
  // The template in its own key order, and the revision unchanged.
  put.body = fmt::format(R"({{"template":{},"revision":{}}})", json::write(request.summary_template),
                         nlohmann::json(request.revision).dump());
  auto sent = co_await send_workspace_rest(cloud, *signed_in, std::move(put));
  co_return edit_answer(cloud, *signed_in, scope, std::move(sent), "Could not save Quillory summary template",
                        kSavingLabel);
}

Task<Result<QuillorySummaryTemplatesResponse>> delete_summary_template(
    const cloud::CloudServices& cloud, cloud::DeleteQuillorySummaryTemplateRequest request) {
  QL_CO_TRY(check_route(request.template_id, request.revision));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  const auto* signed_in = std::get_if<cloud::WorkspaceRequestContext>(&outcome);
  if (!signed_in) co_return fail("Sign in to Quillory to delete workspace templates");
  const Scope scope = cache_scope(request.context, request.user_id, signed_in);

  net::HttpRequest del;
  del.method = "DELETE";
  // The revision travels in the query, as this request has no body. The id in the path is trimmed,
  // but the revision is sent as given.
  del.url = net::with_form_query(cloud::workspace_rest_url(*signed_in, template_path(request.template_id)),
                                 {{"revision", request.revision}});
  auto sent = co_await send_workspace_rest(cloud, *signed_in, std::move(del));
  // The reply is read just like a save's, so it must carry the whole snapshot: a success status
  // with an empty body fails as malformed.
  co_return edit_answer(cloud, *signed_in, scope, std::move(sent), "Could not delete Quillory summary template",
                        kDeletingLabel);
}

}  // namespace ql::workspace
