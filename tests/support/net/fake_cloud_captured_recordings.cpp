// The meeting a desktop claims to capture becomes a recording of its
// workspace, as the cloud makes the canonical recording when it grants the
// claim: a teammate who is told "someone else records this" can then read
// that recording (its times, its state) by the public id the claim names.

#include <fmt/format.h>

#include "core/text.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_state.hpp"

namespace ql::test {

void FakeCloud::serve_captured_recordings() {
  if (!state_) return;
  captures_->make_canonical_recordings([this](const net::ServerRequest& request) -> std::optional<FakeCanonicalRecording> {
    auto made = state_->add_captured_recording(request, subject_of(request));
    if (!made) return std::nullopt;
    return FakeCanonicalRecording{std::move(made->first), std::move(made->second)};
  });
}

std::optional<std::pair<std::string, std::string>> FakeCloudState::add_captured_recording(
    const net::ServerRequest& request, const std::optional<std::string>& subject) {
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return std::nullopt;
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  const auto member_text = [&](const char* key) {
    const auto it = body.is_object() ? body.find(key) : body.end();
    return it != body.end() && it->is_string() ? std::string(text::trim_white_space(it->get_ref<const std::string&>()))
                                               : std::string();
  };
  const std::string title = member_text("meetingTitle");
  auto& row = add_recording_row_locked(*member, {}, title.empty() ? "Untitled recording" : title, "desktop");
  row["started_at"] = row["display_ts"];
  row["completed_at"] = nullptr;
  if (auto url = member_text("meetingUrl"); !url.empty()) row["meeting_url"] = url;
  row["transcript_status"] = "processing";
  return std::pair{fake_id_text(row["id"]), row["public_id"].get<std::string>()};
}

}  // namespace ql::test
