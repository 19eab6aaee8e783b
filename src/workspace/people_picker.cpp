/*
 * Lists one page of workspace people. list_people settles the paging before anything else, so that
 * every reply carries it, then resolves the context, sends one query for the rows and the total,
 * and converts each row with raw_picker_person_to_person. The same computed paging feeds the query
 * variables, the reply and the hasMore test, which keeps the three in step.
 */
#include "workspace/people_picker.hpp"

#include <algorithm>
#include <variant>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/graphql.hpp"
#include "cloud/participant.hpp"
#include "core/text.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/recording_search.hpp"

namespace ql::workspace {
namespace people_picker_detail {

// The same $where goes to the rows and to the aggregate, while limit and offset apply only to the
// rows, so the count is that of all matches. Giving the two different filters would make hasMore
// wrong.
constexpr std::string_view kPeoplePickerQuery = R"(
  query QuilloryRecorder_PeoplePicker($where: person_bool_exp!, $limit: Int!, $offset: Int!) {
    person(
      where: $where
      order_by: [{ first_name: asc }, { last_name: asc }]
      limit: $limit
      offset: $offset
    ) {
      id
      first_name
      last_name
      email
      avatar_url
      company_id
      created_at
      company { id name photo_url domain }
      user { id }
      persona { id name icon }
      interaction_id
    }
    person_aggregate(where: $where) {
      aggregate { count }
    }
  }
)";

// A missing or blank part is skipped together with its separator: " Ann " with a blank last name
// gives "Ann", not "Ann ". The e-mail is looked at only when both names come out empty.
std::string display_name(const cloud::RawPickerPerson& row) {
  std::string name;
  for (const auto& part : {row.first_name, row.last_name}) {
    if (!part) continue;
    const auto trimmed = text::trim_white_space(*part);
    if (trimmed.empty()) continue;
    if (!name.empty()) name += ' ';
    name += trimmed;
  }
  if (!name.empty()) return name;
  if (row.email) {
    const auto email = text::trim_white_space(*row.email);
    if (!email.empty()) return std::string(email);
  }
  return "Unnamed Person";
}

// The text of an id that may be absent or null; none when it is, or when
// its text is empty.
std::optional<std::string> present_id_text(const std::optional<nlohmann::json>& id) {
  // An absent member and a JSON null are separate states of this optional, and both mean there is
  // no id.
  if (!id || id->is_null()) return std::nullopt;
  auto text = cloud::cloud_id_text(*id);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace people_picker_detail

PeoplePaging people_paging(const cloud::ListCloudPeopleRequest& request) {
  PeoplePaging paging;
  // The clamp turns a limit of 0 into 1 and 500 into 100. Its lower bound also keeps the division
  // below from ever dividing by zero.
  paging.page_size = std::clamp<std::uint32_t>(request.limit.value_or(request.page_size.value_or(50)), 1, 100);
  // The product is formed in 64 bits, so a large page number reaches the cap instead of wrapping
  // round to a small offset. Pages count from 1, and page 0 is treated as page 1; page 3 at size
  // 50 gives offset 100.
  std::uint64_t offset = 0;
  if (request.offset) offset = *request.offset;
  else if (request.page) offset = std::uint64_t{*request.page == 0 ? 0 : *request.page - 1} * paging.page_size;
  paging.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, kMaxGraphQlOffset));
  // The page is worked out again from the final offset, so it can differ from the one requested:
  // offset 120 at size 50 reports page 3, as does offset 100.
  paging.page = paging.offset / paging.page_size + 1;
  return paging;
}

// Order matters, because the row is emptied as it is converted. The display name and all the ids
// are read first; the company, persona and text fields are moved out after that.
CloudPickerPerson raw_picker_person_to_person(cloud::RawPickerPerson row) {
  using namespace people_picker_detail;
  CloudPickerPerson person;
  person.id = cloud::cloud_id_text(row.id);
  person.name = display_name(row);
  person.companyId = present_id_text(row.company_id);
  // The row's own company_id wins; the id of the joined company is used only when that one is
  // absent, null or empty.
  if (!person.companyId && row.company) person.companyId = cloud::cloud_id_text(row.company->id);
  if (row.user) person.userId = cloud::cloud_id_text(row.user->id);
  person.interactionId = present_id_text(row.interaction_id);
  if (row.company) person.company = cloud::raw_company_to_company(std::move(*row.company));
  if (row.persona)
    person.persona = CloudPickerPersona{cloud::cloud_id_text(row.persona->id), std::move(row.persona->name),
                                        std::move(row.persona->icon)};
  person.firstName = std::move(row.first_name);
  person.lastName = std::move(row.last_name);
  person.email = std::move(row.email);
  person.avatarUrl = std::move(row.avatar_url);
  person.createdAt = std::move(row.created_at);
  return person;
}

Task<Result<ListCloudPeopleResponse>> list_people(cloud::CloudServices cloud, cloud::ListCloudPeopleRequest request) {
  const auto paging = people_paging(request);
  ListCloudPeopleResponse reply;
  reply.page = paging.page;
  reply.pageSize = paging.page_size;
  reply.limit = paging.page_size;
  reply.offset = paging.offset;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  // The signed-out reply already holds the paging set above, and its people list is left
  // untouched.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  cloud::GraphQlOperation operation{std::string(people_picker_detail::kPeoplePickerQuery),
                                    "QuilloryRecorder_PeoplePicker",
                                    nlohmann::json{{"where", build_people_filter(request.search)},
                                                   {"limit", paging.page_size},
                                                   {"offset", paging.offset}}};
  auto data =
      co_await cloud.graphql.request<cloud::PeoplePickerGraphQlResponse>(std::move(operation), credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // A null aggregate counts as 0, which also makes hasMore false even if rows came back.
  reply.totalCount = data->person_aggregate.aggregate ? data->person_aggregate.aggregate->count : 0;
  // The sum is widened to 64 bits so that it cannot wrap. At offset 100 and size 50, a total of
  // 150 means no further page and 151 means one more.
  reply.hasMore = std::uint64_t{paging.offset} + paging.page_size < reply.totalCount;
  reply.people.reserve(data->person.size());
  for (auto& row : data->person) reply.people.push_back(raw_picker_person_to_person(std::move(row)));
  co_return reply;
}

}  // namespace ql::workspace
