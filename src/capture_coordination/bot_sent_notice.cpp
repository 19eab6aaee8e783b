/*
 * Turns a request into a trimmed, checked notice, stores it in the capture state, then announces
 * it by event. Checking comes first, so a refused request changes no state.
 */
#include "capture_coordination/bot_sent_notice.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "core/text.hpp"

namespace ql::capture_coordination {
namespace {

// Changes only the bytes A to Z, whatever the locale; UTF-8 bytes above ASCII pass through.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The domain itself, or a host that ends in "." and the domain (so a longer
// registrable name that merely ends with it does not count).
bool is_domain_or_subdomain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // With "zoom.us" (7 bytes), "us02.zoom.us" has its dot at 12 - 7 - 1 = 4 and passes, while
  // "notzoom.us" has a "t" at 2 and fails. The size test must stay first, or the index could wrap
  // below zero.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool supported_meeting_host(std::string_view host) {
  constexpr std::string_view kWithSubdomains[] = {"zoom.us", "teams.microsoft.com", "webex.com"};
  for (auto domain : kWithSubdomains)
    if (is_domain_or_subdomain(host, domain)) return true;
  return host == "meet.google.com";
}

}  // namespace

Result<NotifyQuilloryBotSentRequest> checked_bot_sent_notice(const NotifyQuilloryBotSentRequest& request) {
  const auto url = text::trim_white_space(request.join_url);
  const auto id = text::trim_white_space(request.local_recording_id);
  if (url.empty() || url.size() > kMaxMeetingUrlBytes) return fail(kMeetingUrlInvalid);
  if (id.empty() || id.size() > kMaxLocalRecordingIdBytes) return fail(kLocalRecordingIdInvalid);
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail(kMeetingUrlInvalid);
  // A standard parser reads the scheme without regard to case.
  if (ascii_lower(parsed->scheme()) != "https") return fail(kMeetingUrlNotHttps);
  if (!parsed->has_authority() || parsed->encoded_host().empty()) return fail(kMeetingUrlInvalid);
  if (!supported_meeting_host(ascii_lower(parsed->encoded_host()))) return fail(kMeetingProviderUnsupported);
  return NotifyQuilloryBotSentRequest{std::string(url), std::string(id)};
}

Result<void> notify_quillory_bot_sent(CaptureState& state, const platform::Shell& shell, EventBus& events,
                                      const NotifyQuilloryBotSentRequest& request) {
  auto notice = QL_TRY(checked_bot_sent_notice(request));
  // Built before the move below, which leaves the notice's strings unusable here.
  const EventBus::Payload payload{{"joinUrl", notice.join_url}, {"localRecordingId", notice.local_recording_id}};
  state.post_bot_sent(std::move(notice));
  if (!shell.has_window("main") && !shell.has_window("dashboard")) return fail(kControllerWindowUnavailable);
  if (auto sent = events.emit("quillory-bot-sent", payload); !sent)
    return fail(fmt::format("Failed to notify the Dozovoza controller: {}", sent.error().message));
  return {};
}

}  // namespace ql::capture_coordination
