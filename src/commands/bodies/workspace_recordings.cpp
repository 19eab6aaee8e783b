#include "commands/bodies/workspace_recordings.hpp"

#include <type_traits>

#include "cloud/cloud_services.hpp"
#include "cloud/participant_assignment.hpp"
#include "cloud/recording_filter.hpp"
#include "cloud/recording_requests.hpp"
#include "commands/services.hpp"
#include "json/codec.hpp"
#include "workspace/folder_recordings.hpp"
#include "workspace/participant_assignment.hpp"
#include "workspace/people_counts.hpp"
#include "workspace/people_picker.hpp"
#include "workspace/recording_detail.hpp"
#include "workspace/recording_search.hpp"
#include "workspace/recording_transcript.hpp"
#include "workspace/series_listing.hpp"

namespace ql::commands::bodies {
namespace workspace_recordings_bodies {

// The table has read the request whole; reading it again cannot fail.
template <class R>
Result<R> read_request(const Call& call) {
  return json::from_value<R>(*call.json("request"));
}

// Reads R, then awaits `run(cloud record, request)`.
template <class R, class F>
std::invoke_result_t<F, cloud::CloudServices, R> run_with_request(Call& call, F run) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = read_request<R>(call);
  if (!request) co_return std::unexpected(std::move(request.error()));
  co_return co_await run(*cloud, std::move(*request));
}

}  // namespace workspace_recordings_bodies

using workspace_recordings_bodies::run_with_request;

Task<Result<workspace::RecordingDetailReply>> get_quillory_recording_detail(Call& call) {
  return run_with_request<cloud::GetCloudRecordingRequest>(call, &workspace::get_recording_detail);
}

Task<Result<workspace::CloudTranscriptReply>> get_quillory_recording_transcript(Call& call) {
  return run_with_request<cloud::GetCloudRecordingTranscriptRequest>(call, &workspace::get_recording_transcript);
}

Task<Result<workspace::ListCloudRecordingsResponse>> list_quillory_recordings(Call& call) {
  return run_with_request<cloud::ListCloudRecordingsRequest>(call, &workspace::search_recordings);
}

Task<Result<workspace::FolderRecordingsReply>> list_quillory_folder_recordings(Call& call) {
  return run_with_request<cloud::ListCloudFolderRecordingsRequest>(call, &workspace::list_folder_recordings);
}

Task<Result<workspace::SeriesDirectoryReply>> list_quillory_series(Call& call) {
  return run_with_request<cloud::ListCloudSeriesRequest>(
      call, [](cloud::CloudServices cloud, cloud::ListCloudSeriesRequest request) {
        return workspace::list_series(std::move(cloud), std::move(request));
      });
}

Task<Result<workspace::ListCloudPeopleResponse>> list_quillory_people(Call& call) {
  return run_with_request<cloud::ListCloudPeopleRequest>(call, &workspace::list_people);
}

Task<Result<workspace::GetCloudPeopleRecordingCountsResponse>> get_quillory_people_recording_counts(Call& call) {
  return run_with_request<cloud::GetCloudPeopleRecordingCountsRequest>(call, &workspace::get_people_recording_counts);
}

Task<Result<workspace::ParticipantAssignmentResult>> assign_quillory_participant(Call& call) {
  return run_with_request<cloud::AssignCloudParticipantRequest>(call, &workspace::assign_participant);
}

}  // namespace ql::commands::bodies
