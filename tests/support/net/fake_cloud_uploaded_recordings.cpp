// Recordings made by the upload server join the state's rows, so that the
// GraphQL queries list them and a Collection can take them, as the cloud
// lists an uploaded recording once it has made it.

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_state.hpp"
#include "support/net/fake_cloud_uploads.hpp"

namespace ql::test {

void FakeCloud::serve_uploaded_recordings() {
  if (!state_) return;
  serve_uploads().on_recording_created([this](const net::ServerRequest& request, const std::string& public_id) {
    state_->add_uploaded_recording(request, subject_of(request), public_id);
  });
}

void FakeCloudState::add_uploaded_recording(const net::ServerRequest& request,
                                            const std::optional<std::string>& subject, const std::string& public_id) {
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return;
  auto& rows = seed_["recordings"];
  if (!rows.is_array()) rows = nlohmann::json::array();
  std::int64_t next = 1;
  for (const auto& row : rows)
    if (auto id = row.find("id"); id != row.end() && id->is_number_integer())
      next = std::max(next, id->get<std::int64_t>() + 1);
  const auto now = std::chrono::system_clock::now();
  const auto stamp = fmt::format("{:%Y-%m-%dT%H:%M:%S}+00:00", std::chrono::floor<std::chrono::seconds>(now));
  rows.push_back({{"id", next},
                  {"public_id", public_id},
                  {"organization_id", member->at("organization_id")},
                  {"name", "Uploaded recording"},
                  {"display_ts", stamp},
                  {"created_at", stamp},
                  {"source", "upload"},
                  {"attendees", nlohmann::json::array()}});
}

}  // namespace ql::test
