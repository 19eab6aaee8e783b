/*
 * Adapts the workspace's upcoming-events query to the calendar interface of the meeting code. A
 * fetch packs its arguments into one cloud request, awaits the rows and moves them into the answer
 * type; the adapter keeps no state between fetches except its shared hold on the cloud services.
 */
#include "program/workspace_calendar.hpp"

#include "workspace/upcoming_events.hpp"

namespace ql::program {
namespace {

class WorkspaceCloudCalendar final : public meeting::CloudCalendar {
 public:
  explicit WorkspaceCloudCalendar(std::shared_ptr<cloud::CloudServices> cloud) : cloud_(std::move(cloud)) {}

  Task<Result<meeting::UpcomingEventsAnswer>> fetch_upcoming_events(cloud::CloudWorkspaceContext context,
                                                                    std::string window_start, std::string window_end,
                                                                    std::uint32_t page,
                                                                    std::uint32_t page_size) override {
    cloud::ListCloudUpcomingEventsRequest request;
    request.context = std::move(context);
    request.start = std::move(window_start);
    request.end = std::move(window_end);
    request.page = page;
    request.page_size = page_size;
    auto rows = co_await workspace::fetch_upcoming_event_rows(*cloud_, std::move(request));
    // A failed query passes its error on unchanged. Not being signed in is no error here: it
    // arrives as an answer with authenticated false.
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    meeting::UpcomingEventsAnswer answer;
    answer.authenticated = rows->authenticated;
    answer.workspace_id = std::move(rows->workspace_id);
    answer.environment = std::move(rows->environment);
    answer.range_start = std::move(rows->range_start);
    answer.range_end = std::move(rows->range_end);
    answer.page = rows->paging.page;
    answer.page_size = rows->paging.page_size;
    // A full page is taken as the sign of more: with page_size 20, 20 rows give true and 19 give
    // false. It must be worked out before the next line moves the rows away.
    answer.has_more = rows->authenticated && rows->rows.size() == rows->paging.page_size;
    answer.events = std::move(rows->rows);
    co_return answer;
  }

 private:
  std::shared_ptr<cloud::CloudServices> cloud_;
};

}  // namespace

std::shared_ptr<meeting::CloudCalendar> workspace_cloud_calendar(std::shared_ptr<cloud::CloudServices> cloud) {
  return std::make_shared<WorkspaceCloudCalendar>(std::move(cloud));
}

}  // namespace ql::program
