/*
 * Plays the server side of resumable uploads: a client creates a recording, opens an upload
 * session for it, PUTs the bytes in pieces and polls the session until processing ends. The
 * sessions live in cloud_.uploads(), while this class keeps the recordings, the poll counts and
 * one armed fault under mutex_. Tests arm faults through the methods, or through the
 * /__fake/uploads routes, which call the same methods. The next suitable piece then consumes the
 * fault.
 */
#include "support/net/fake_cloud_uploads.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "support/net/fake_cloud.hpp"

namespace ql::test {

namespace {

// Has to remain a single path segment, as the PUT handler takes the second segment as the upload
// id.
constexpr std::string_view kPieceRoute = "/__fake-upload";

// Drops empty parts, so leading, doubled and trailing slashes do not shift the indexes.
// "/v3/rest/recordings/r1/uploads/u1" gives six parts, with "r1" at 3 and "u1" at 5.
std::vector<std::string> path_parts(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    if (slash != 0) out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// The whole text must be digits: "12x", "-1" and an empty text give nothing, and so does a value
// too large for 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "bytes a-b/total" (first and last set) or "bytes */total".
struct ContentRange {
  // After a successful read either both are set or neither is, so callers need to test only first.
  std::optional<std::uint64_t> first, last;
  std::uint64_t total = 0;
};
std::optional<ContentRange> read_content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentRange out;
  auto total = number(value.substr(slash + 1));
  if (!total) return std::nullopt;
  out.total = *total;
  const auto span = value.substr(0, slash);
  if (span == "*") return out;
  const auto dash = span.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  out.first = number(span.substr(0, dash));
  out.last = number(span.substr(dash + 1));
  if (!out.first || !out.last || *out.last < *out.first) return std::nullopt;
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  // Two digits per byte keep leading zeros, so 10 becomes "0a" and the 32-byte digest is 64
  // characters long.
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// Where a session stands for a piece or a probe: 200 once complete,
// otherwise 308 with the bytes held (no Range while none are).
FakeReply position_reply(const FakeUploadSession& session) {
  // A declared size of 0 sets no end to reach, so such a session is answered with 308 however much
  // it holds.
  if (session.declared_size > 0 && session.bytes.size() >= session.declared_size) return FakeReply::json(200, "{}");
  FakeReply reply{.status = 308};
  // The end is inclusive: 100 held bytes are "bytes=0-99". With none held, the subtraction would
  // wrap around to a huge number, hence the check.
  if (!session.bytes.empty()) reply.headers.add("Range", fmt::format("bytes=0-{}", session.bytes.size() - 1));
  return reply;
}

FakeReply not_found() { return FakeReply::json(404, R"({"message":"Not Found"})"); }

}  // namespace

FakeCloudUploads::FakeCloudUploads(FakeCloud& cloud) : cloud_(cloud) {
  cloud_.on_rest("POST", "recordings", [this](const net::ServerRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    // The null default makes a missing externalId fail is_string() like one of the wrong type,
    // instead of throwing.
    if (!body.is_object() || !body.contains("record") || !body["record"].is_object() ||
        !body["record"].value("externalId", nlohmann::json()).is_string())
      return FakeReply::json(400, R"({"message":"record.externalId is required"})");
    const auto external_id = body["record"]["externalId"].get<std::string>();
    std::lock_guard lock(mutex_);
    // The conflict answer names the existing recording, so a client that repeats its creation
    // request learns the id it needs to go on.
    if (auto known = by_external_id_.find(external_id); known != by_external_id_.end()) {
      return FakeReply::json(
          409, nlohmann::json{{"message", "recording-external-id-conflict"}, {"recordingId", known->second}}.dump());
    }
    const auto id = fmt::format("7e3a9c10-0000-4000-8000-{:012}", ++created_);
    by_external_id_[external_id] = id;
    // The hook runs with mutex_ held, so it must not call back into methods here that take the
    // same mutex. The recording is already stored by then.
    if (on_created_) on_created_(request, id);
    return FakeReply::json(200, nlohmann::json{{"id", id}}.dump());
  });

  cloud_.on_rest("*", "recordings/*", [this](const net::ServerRequest& request) {
    // /v3/rest/recordings/<id>/uploads[/<upload id>]
    const auto parts = path_parts(request.path);
    // The route matches any method and anything below a recording, so the shape is checked here.
    // Five parts address the recording's uploads and six a single session.
    if (parts.size() < 5 || parts[4] != "uploads") return not_found();
    const std::string& recording_id = parts[3];
    if (parts.size() == 5 && request.method == "POST") {
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      // Only a non-negative whole number passes: -1, 1.5 and "100" in quotes are refused.
      if (!body.is_object() || !body.value("fileSize", nlohmann::json()).is_number_unsigned())
        return FakeReply::json(400, R"({"message":"fileSize is required"})");
      {
        std::lock_guard lock(mutex_);
        bool known = false;
        // The map is keyed by external id, so the recording's own id has to be searched for among
        // the values. The block ends the lock before the session is opened.
        for (const auto& [external, id] : by_external_id_) known = known || id == recording_id;
        if (!known) return not_found();
      }
      const auto session =
          cloud_.uploads().open(recording_id, cloud_.server().url(kPieceRoute), body["fileSize"].get<std::uint64_t>());
      return FakeReply::json(200, upload_session_reply(session).dump());
    }
    if (parts.size() != 6) return not_found();
    const std::string& upload_id = parts[5];
    auto session = cloud_.uploads().find(upload_id);
    // A session reached through another recording's path is treated as unknown.
    if (!session || session->deleted || session->recording_id != recording_id) return not_found();
    if (request.method == "DELETE") {
      // The session is only marked, so summary() can still report it; the other handlers treat it
      // as gone.
      cloud_.uploads().update(upload_id, [](FakeUploadSession& s) { s.deleted = true; });
      return FakeReply{.status = 204};
    }
    if (request.method != "GET") return not_found();
    // Processing starts only when the bytes are complete, so polls made during the upload are not
    // counted. A lying session counts as complete although its bytes are missing.
    if (session->bytes.size() >= session->declared_size || lying(upload_id)) {
      // Called before the lock below because it takes mutex_ itself. The lock is then needed for
      // reading the final phase and error code inside the update.
      const bool processing = still_processing(upload_id);
      std::lock_guard lock(mutex_);
      cloud_.uploads().update(upload_id, [&](FakeUploadSession& s) {
        s.phase = processing ? "processing" : final_phase_;
        s.error_code = processing ? std::nullopt : final_error_code_;
      });
    }
    // Looked up again so that the answer shows the phase just written.
    return FakeReply::json(200, upload_status_reply(*cloud_.uploads().find(upload_id)).dump());
  });

  cloud_.server().on("PUT", std::string(kPieceRoute) + "/*", [this](const net::ServerRequest& request) {
    const auto parts = path_parts(request.path);
    if (parts.size() != 2) return not_found();
    const std::string& upload_id = parts[1];
    auto session = cloud_.uploads().find(upload_id);
    if (!session || session->deleted) return not_found();
    const auto range = read_content_range(request.headers.get("Content-Range").value_or(""));
    if (!range || (session->declared_size > 0 && range->total != session->declared_size))
      return FakeReply::json(400, R"({"message":"Content-Range does not match the session"})");
    if (!range->first) return position_reply(*session);
    // The piece must start right after the held bytes and be as long as its range says: with 100
    // held, "bytes 100-199/250" needs a body of 199 - 100 + 1 = 100 bytes. A lying session skips
    // the first test, because its held count stands still while the client moves on.
    if ((!lying(upload_id) && *range->first != session->bytes.size()) || *range->last - *range->first + 1 != request.body.size())
      return FakeReply::json(416, R"({"message":"the piece does not continue the held bytes"})");
    if (lying(upload_id)) return FakeReply::json(200, "{}");
    // Taken only after the checks above, so refused pieces do not count towards the fault's
    // after_pieces.
    if (auto fault = take_put_fault()) {
      // Nothing is stored, so the client can send the same piece again from the same offset.
      if (fault->kind == PutFault::Kind::fail) return FakeReply{.status = fault->status};
      if (fault->kind == PutFault::Kind::hold) {
        FakeUploadSession after;
        // The bytes are stored before the delayed reply. A client that stops waiting finds them
        // held when it probes.
        cloud_.uploads().update(upload_id, [&](FakeUploadSession& s) {
          s.bytes += request.body;
          after = s;
        });
        auto reply = position_reply(after);
        reply.delay = fault->hold;
        return reply;
      }
      if (fault->kind == PutFault::Kind::lie) {
        std::lock_guard lock(mutex_);
        // From here on the session answers 200 to valid pieces and drops their bytes, this one
        // included.
        lying_sessions_.insert(upload_id);
        return FakeReply::json(200, "{}");
      }
      // Keeps the front of the piece only: keeping 30 of 100 bytes leaves the next offset 30
      // further on. The minimum covers a keep_bytes larger than the piece.
      const auto kept = request.body.substr(0, std::min<std::size_t>(fault->keep_bytes, request.body.size()));
      cloud_.uploads().update(upload_id, [&](FakeUploadSession& s) { s.bytes += kept; });
      if (fault->kind == PutFault::Kind::stall) return FakeReply{.hang = true};
      return FakeReply{.hang_up = true};
    }
    FakeUploadSession after;
    // Copied inside the update, so the reply describes the session as this piece left it.
    cloud_.uploads().update(upload_id, [&](FakeUploadSession& s) {
      s.bytes += request.body;
      after = s;
    });
    return position_reply(after);
  });

  cloud_.on_rest("PUT", "sharing/resources/recording/*", [this](const net::ServerRequest& request) {
    // /v3/rest/sharing/resources/recording/<id>/public-link
    const auto parts = path_parts(request.path);
    if (parts.size() != 7 || parts[6] != "public-link") return not_found();
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const bool enabled = body.is_object() && body.value("enabled", false);
    nlohmann::json link{{"enabled", enabled}, {"url", nullptr}};
    // The id is not looked up and the setting is not stored; the answer depends on this request
    // alone.
    if (enabled) link["url"] = cloud_.server().url("/share/" + parts[5]);
    return FakeReply::json(200, nlohmann::json{{"publicLink", std::move(link)}}.dump());
  });

  cloud_.server().on("GET", "/__fake/uploads",
                     [this](const net::ServerRequest&) { return FakeReply::json(200, summary().dump()); });
  cloud_.server().on("POST", "/__fake/uploads/drop", [this](const net::ServerRequest&) {
    drop_sessions();
    return FakeReply::json(200, R"({"ok":true})");
  });
  cloud_.server().on("POST", "/__fake/uploads/faults", [this](const net::ServerRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto kind = body.is_object() ? body.value("kind", std::string()) : std::string();
    // Hides the parsing function of the same name within this handler. It tests that a field is
    // present and a non-negative whole number, which makes the unchecked reads below possible.
    const auto number = [&body](const char* key) {
      return body.is_object() && body.value(key, nlohmann::json()).is_number_unsigned();
    };
    const auto refuse = [] {
      return FakeReply::json(
          400,
          R"({"error":"{\"kind\":\"cut\"|\"stall\",\"keepBytes\":n}, {\"kind\":\"fail\",\"status\":n}, {\"kind\":\"hold\",\"delayMs\":n} or {\"kind\":\"lie\"}, each with an optional \"afterPieces\":n"})");
    };
    // A missing afterPieces means 0, but one of the wrong type is refused, not taken as 0.
    if (body.is_object() && body.contains("afterPieces") && !number("afterPieces")) return refuse();
    const std::uint64_t after = number("afterPieces") ? body["afterPieces"].get<std::uint64_t>() : 0;
    // A kind without the number it needs matches no branch and ends in the refusal, so no
    // half-described fault is armed.
    if (kind == "cut" && number("keepBytes")) {
      cut_next_put(body["keepBytes"].get<std::uint64_t>(), after);
    } else if (kind == "stall" && number("keepBytes")) {
      stall_next_put(body["keepBytes"].get<std::uint64_t>(), after);
    } else if (kind == "hold" && number("delayMs")) {
      hold_next_put(std::chrono::milliseconds(body["delayMs"].get<std::uint64_t>()), after);
    } else if (kind == "lie") {
      lie_about_next_session(after);
    } else if (kind == "fail" && number("status")) {
      fail_next_put(body["status"].get<std::uint16_t>(), after);
    } else {
      return refuse();
    }
    return FakeReply::json(200, R"({"ok":true})");
  });
}

// The limit is compared at each poll, so it also applies to sessions already polled: after three
// polls, a limit of 5 gives two more "processing" answers.
void FakeCloudUploads::set_processing_polls(std::size_t polls) {
  std::lock_guard lock(mutex_);
  processing_polls_ = polls;
}

// There is one hook; setting it again replaces the former. Recordings made earlier are not
// reported to it.
void FakeCloudUploads::on_recording_created(std::function<void(const net::ServerRequest&, const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  on_created_ = std::move(hook);
}

// Both values are set under one lock, so a poll cannot pair a new phase with an old error code.
void FakeCloudUploads::set_final_phase(std::string phase, std::optional<std::string> error_code) {
  std::lock_guard lock(mutex_);
  final_phase_ = std::move(phase);
  final_error_code_ = std::move(error_code);
}

// There is a single slot: arming a fault replaces one still waiting, along with its remaining
// count.
void FakeCloudUploads::arm(PutFault fault) {
  std::lock_guard lock(mutex_);
  put_fault_ = fault;
}

void FakeCloudUploads::cut_next_put(std::uint64_t keep_bytes, std::uint64_t after_pieces) {
  arm(PutFault{.kind = PutFault::Kind::cut, .keep_bytes = keep_bytes, .after_pieces = after_pieces});
}

void FakeCloudUploads::stall_next_put(std::uint64_t keep_bytes, std::uint64_t after_pieces) {
  arm(PutFault{.kind = PutFault::Kind::stall, .keep_bytes = keep_bytes, .after_pieces = after_pieces});
}

void FakeCloudUploads::hold_next_put(std::chrono::milliseconds delay, std::uint64_t after_pieces) {
  arm(PutFault{.kind = PutFault::Kind::hold, .hold = delay, .after_pieces = after_pieces});
}

void FakeCloudUploads::lie_about_next_session(std::uint64_t after_pieces) {
  arm(PutFault{.kind = PutFault::Kind::lie, .after_pieces = after_pieces});
}

void FakeCloudUploads::fail_next_put(std::uint16_t status, std::uint64_t after_pieces) {
  arm(PutFault{.kind = PutFault::Kind::fail, .status = status, .after_pieces = after_pieces});
}

// The recordings stay known, so a client can open a new session for the same one and start over.
void FakeCloudUploads::drop_sessions() {
  for (const auto& s : cloud_.uploads().all())
    cloud_.uploads().update(s.upload_id, [](FakeUploadSession& held) { held.deleted = true; });
}

// Takes mutex_ itself, so it must not be called with the lock held.
bool FakeCloudUploads::lying(const std::string& upload_id) const {
  std::lock_guard lock(mutex_);
  return lying_sessions_.contains(upload_id);
}

// With after_pieces 2, the first two pieces lower the count and pass, and the third gets the
// fault. The exchange empties the slot, so a fault strikes once.
std::optional<FakeCloudUploads::PutFault> FakeCloudUploads::take_put_fault() {
  std::lock_guard lock(mutex_);
  if (put_fault_ && put_fault_->after_pieces > 0) {
    --put_fault_->after_pieces;
    return std::nullopt;
  }
  return std::exchange(put_fault_, std::nullopt);
}

bool FakeCloudUploads::still_processing(const std::string& upload_id) {
  std::lock_guard lock(mutex_);
  // Compares first and counts afterwards: with a limit of 2 the counts 0 and 1 still say
  // processing, and the third poll gets the final phase.
  return status_polls_[upload_id]++ < processing_polls_;
}

// Makes a recording known without a creation request, so the hook is not called. Creating one with
// the same external id then answers 409.
void FakeCloudUploads::add_recording(std::string external_id, std::string id) {
  std::lock_guard lock(mutex_);
  by_external_id_[std::move(external_id)] = std::move(id);
}

std::map<std::string, std::string> FakeCloudUploads::recordings_by_external_id() const {
  std::lock_guard lock(mutex_);
  return by_external_id_;
}

// Lists deleted sessions too, with their flag. The digest covers the bytes held so far, so it
// equals the source file's only once the upload is whole.
nlohmann::json FakeCloudUploads::summary() const {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : cloud_.uploads().all()) {
    out.push_back({{"uploadId", s.upload_id},
                   {"recordingId", s.recording_id},
                   {"declaredSize", s.declared_size},
                   {"received", s.bytes.size()},
                   {"sha256", sha256_hex(s.bytes)},
                   {"phase", s.phase},
                   {"deleted", s.deleted}});
  }
  return out;
}

}  // namespace ql::test
