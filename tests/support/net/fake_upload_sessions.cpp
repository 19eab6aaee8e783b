/*
 * Models upload sessions for a fake service: a locked store that opens, finds, edits and lists
 * them, and functions that turn a session into its JSON replies and back. The writers and readers
 * use the same member names, so a rename has to be made on both sides. Readers check the type of
 * each member they use and report a mismatch as a failed Result.
 */
#include "support/net/fake_upload_sessions.hpp"

#include <fmt/format.h>

namespace ql::test {

namespace {

// reply must already be known to be an object, which both callers check first. An empty string
// passes; a missing member and one of another type give the same error.
Result<std::string> session_text_member(const nlohmann::json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return fail(fmt::format("the reply's \"{}\" is not a string", key));
  return it->get<std::string>();
}

}  // namespace

nlohmann::json upload_session_reply(const FakeUploadSession& s) {
  return {{"recordingId", s.recording_id},
          {"uploadId", s.upload_id},
          {"uploadUrl", s.upload_url},
          {"timeoutSeconds", s.timeout_seconds}};
}

nlohmann::json upload_status_reply(const FakeUploadSession& s) {
  return {{"phase", s.phase},
          {"encodeProgress", s.encode_progress ? nlohmann::json(*s.encode_progress) : nlohmann::json(nullptr)},
          {"recordingId", s.recording_id},
          {"errorCode", s.error_code ? nlohmann::json(*s.error_code) : nlohmann::json(nullptr)}};
}

Result<FakeUploadSession> read_upload_session_reply(const nlohmann::json& reply) {
  if (!reply.is_object()) return fail("the reply is not an object");
  FakeUploadSession s;
  s.recording_id = QL_TRY(session_text_member(reply, "recordingId"));
  s.upload_id = QL_TRY(session_text_member(reply, "uploadId"));
  s.upload_url = QL_TRY(session_text_member(reply, "uploadUrl"));
  auto timeout = reply.find("timeoutSeconds");
  // A number written as 30.0 is a float to the JSON library and is refused; 30 is accepted.
  if (timeout == reply.end() || !timeout->is_number_integer())
    return fail("the reply's \"timeoutSeconds\" is not an integer");
  s.timeout_seconds = timeout->get<std::int64_t>();
  return s;
}

// Updates session in place and leaves members that are not in a status reply, such as upload_url,
// as they were. Fields are stored as they are read, so a bad errorCode fails after phase,
// recording_id and encode_progress have already changed.
Result<void> read_upload_status_reply(const nlohmann::json& reply, FakeUploadSession& session) {
  if (!reply.is_object()) return fail("the reply is not an object");
  session.phase = QL_TRY(session_text_member(reply, "phase"));
  session.recording_id = QL_TRY(session_text_member(reply, "recordingId"));
  // Missing and null are treated alike, and both clear the stored value. A whole number such as 1
  // is accepted and stored as 1.0.
  const auto progress = reply.value("encodeProgress", nlohmann::json());
  if (!progress.is_null() && !progress.is_number()) return fail("the reply's \"encodeProgress\" is not a number");
  session.encode_progress = progress.is_null() ? std::nullopt : std::optional<double>(progress.get<double>());
  const auto code = reply.value("errorCode", nlohmann::json());
  if (!code.is_null() && !code.is_string()) return fail("the reply's \"errorCode\" is not a string");
  session.error_code = code.is_null() ? std::nullopt : std::optional<std::string>(code.get<std::string>());
  return {};
}

FakeUploadSession FakeUploadSessions::open(const std::string& recording_id, const std::string& url_base,
                                           std::uint64_t declared_size) {
  std::lock_guard lock(mutex_);
  FakeUploadSession s;
  s.recording_id = recording_id;
  // Numbered from the count of sessions opened so far, so the first is "upload-1"; the count is
  // read under the same lock as the insert, so two callers cannot get the same id.
  s.upload_id = fmt::format("upload-{}", order_.size() + 1);
  s.upload_url = url_base + "/" + s.upload_id;
  s.declared_size = declared_size;
  order_.push_back(s.upload_id);
  sessions_[s.upload_id] = s;
  // The caller gets a copy: later progress shows only through find() or all(), and changes go in
  // through update().
  return s;
}

std::optional<FakeUploadSession> FakeUploadSessions::find(const std::string& upload_id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(upload_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

bool FakeUploadSessions::update(const std::string& upload_id, const std::function<void(FakeUploadSession&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(upload_id);
  if (it == sessions_.end()) return false;
  // Runs under the lock, so find() and all() see the whole change or none of it. The change should
  // leave upload_id alone, since the map stays keyed by the old value.
  change(it->second);
  return true;
}

std::vector<FakeUploadSession> FakeUploadSessions::all() const {
  std::lock_guard lock(mutex_);
  std::vector<FakeUploadSession> out;
  // Follows order_ to list sessions as they were opened; sorted as strings, "upload-10" would come
  // before "upload-2".
  for (const auto& id : order_) out.push_back(sessions_.at(id));
  return out;
}

}  // namespace ql::test
