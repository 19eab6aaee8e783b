// Recordings made by the upload server join the state's rows, so that the
// GraphQL queries list them and a Collection can take them, as the cloud
// lists an uploaded recording once it has made it.

#include <fmt/format.h>

#include <chrono>

#include "json/time.hpp"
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

nlohmann::json& FakeCloudState::add_recording_row_locked(const nlohmann::json& member, std::string public_id,
                                                         std::string name, std::string source) {
  auto& rows = seed_["recordings"];
  if (!rows.is_array()) rows = nlohmann::json::array();
  std::int64_t next = 1;
  for (const auto& row : rows)
    if (auto id = row.find("id"); id != row.end() && id->is_number_integer())
      next = std::max(next, id->get<std::int64_t>() + 1);
  const auto now = std::chrono::system_clock::now();
  const auto stamp = ql::json::format_rfc3339(now, ql::json::Fraction::none, ql::json::UtcOffset::plus_zero);
  if (public_id.empty()) public_id = fmt::format("6f1d2c3b-7a8e-4c5d-9e0f-{:012}", next);
  rows.push_back({{"id", next},
                  {"public_id", std::move(public_id)},
                  {"organization_id", member.at("organization_id")},
                  {"name", std::move(name)},
                  {"display_ts", stamp},
                  {"created_at", stamp},
                  {"source", std::move(source)},
                  {"attendees", nlohmann::json::array()}});
  return rows.back();
}

void FakeCloudState::add_uploaded_recording(const net::ServerRequest& request,
                                            const std::optional<std::string>& subject, const std::string& public_id) {
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return;
  // Named as the program named it on creation, as the cloud keeps it; the
  // cloud's own fallback when it sent none.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  std::string name = "Uploaded recording";
  if (body.is_object() && body.contains("name") && body["name"].is_string() &&
      body["name"].get<std::string>().find_first_not_of(" \t\n") != std::string::npos)
    name = body["name"].get<std::string>();
  add_recording_row_locked(*member, public_id, std::move(name), "upload");
}

}  // namespace ql::test
