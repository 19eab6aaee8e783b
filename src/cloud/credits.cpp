#define QL_LOG_TARGET "quillory_recorder_lib::cloud::quillory"
#include "cloud/credits.hpp"

#include <charconv>

#include "cloud/cloud_services.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::cloud {

CreditScope credit_scope_of(const CloudAuthContext& context) {
  return CreditScope{context.workspace_id, std::string(environment_name(context.environment))};
}

std::string_view preflight_name(CloudTranscriptionPreflight preflight) {
  switch (preflight) {
    case CloudTranscriptionPreflight::Ready:
      return "Ready";
    case CloudTranscriptionPreflight::NotSignedIn:
      return "NotSignedIn";
    case CloudTranscriptionPreflight::NoTranscriptionCredits:
      return "NoTranscriptionCredits";
    case CloudTranscriptionPreflight::CreditCheckUnavailable:
      return "CreditCheckUnavailable";
  }
  return "CreditCheckUnavailable";
}

std::shared_ptr<CreditState> CreditStates::for_scope(const CreditScope& scope) {
  std::lock_guard lock(mutex_);
  auto& state = states_[scope];
  if (!state) state = std::make_shared<CreditState>();
  return state;
}

std::shared_ptr<CreditState> credit_state_for_account(const CloudServices& cloud, const CreditScope& scope) {
  return cloud.credits->for_scope(scope);
}

Task<CloudResult<RecorderCreditsResponse>> send_credits_request(const CloudServices& cloud, CloudAuthContext context) {
  net::HttpRequest request;
  request.url = api_base_url(context.environment) + std::string(kRecorderCreditsPath);
  request.headers = net::Headers{{"Authorization", "Bearer " + context.access_token},
                                 {"x-quillory-organization-key", context.workspace_id}};
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kCreditsRequestLimit);
  auto response = co_await cloud.cloud_client(context.environment).send(std::move(request));
  if (!response) {
    QL_WARN("[Quillory]", "The credits request got no answer: {}", response.error().message);
    co_return cloud_fail(CloudError::no_answer(response.error()));
  }
  const auto status = response->status();
  auto body = co_await response->text();
  if (status < 200 || status > 299) co_return cloud_fail(cloud_error_from_status(status, body ? *body : ""));
  if (!body) co_return cloud_fail(CloudError::parse(body.error().message));
  co_return read_speech_record<RecorderCreditsResponse>(*body);
}

Task<CloudResult<RecorderCreditsResponse>> request_recorder_credits(const CloudServices& cloud, bool use_staging,
                                                                   std::optional<std::string> workspace_override) {
  auto context = co_await resolve_cloud_auth_context(cloud, use_staging, std::move(workspace_override));
  if (!context) co_return cloud_fail(std::move(context.error()));
  co_return co_await send_credits_request(cloud, std::move(*context));
}

namespace {

// A 5xx carried as ApiError ("503 Service Unavailable: ...").
bool is_server_error_text(std::string_view text) {
  text = text::trim_white_space(text);
  const auto end = text.find_first_of(" \t\r\n");
  std::string_view word = text.substr(0, end == std::string_view::npos ? text.size() : end);
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint16_t status = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), status);
  if (ec != std::errc() || ptr != word.data() + word.size() || word.empty()) return false;
  return status >= 500 && status <= 599;
}

}  // namespace

CreditsRecheckOutcome classify_credits_recheck(const CloudResult<RecorderCreditsResponse>& answer) {
  using K = CreditsRecheckOutcome::Kind;
  if (answer) return {answer->transcription_usable() ? K::Available : K::Exhausted, std::nullopt};
  const auto& error = answer.error();
  switch (error.kind()) {
    case CloudError::Kind::InsufficientCredits:
      return {K::Exhausted, std::nullopt};
    case CloudError::Kind::NetworkError:
    case CloudError::Kind::RateLimited:
    case CloudError::Kind::ParseError:
      return {K::Unavailable, std::nullopt};
    case CloudError::Kind::ApiError:
      if (is_server_error_text(error.text())) return {K::Unavailable, std::nullopt};
      return {K::Failed, error};
    default:
      return {K::Failed, error};
  }
}

CloudTranscriptionPreflight classify_credits_preflight(const CloudResult<RecorderCreditsResponse>& answer) {
  using P = CloudTranscriptionPreflight;
  if (answer) return answer->transcription_usable() ? P::Ready : P::NoTranscriptionCredits;
  switch (answer.error().kind()) {
    case CloudError::Kind::NoApiKey:
    case CloudError::Kind::InvalidApiKey:
    case CloudError::Kind::NotAuthenticated:
      return P::NotSignedIn;
    case CloudError::Kind::PermissionDenied:
    case CloudError::Kind::InsufficientCredits:
      return P::NoTranscriptionCredits;
    default:
      return P::CreditCheckUnavailable;
  }
}

void emit_credits_exhausted(EventBus& events, std::string_view service) {
  EventBus::Payload payload = EventBus::Payload::object();
  payload["service"] = std::string(service);
  payload["message"] = service == "chat"            ? "Quillory AI chat credits exhausted."
                       : service == "transcription" ? "Quillory transcription credits exhausted."
                                                    : "Quillory credits exhausted.";
  (void)events.emit(kCreditsExhaustedEvent, payload);
}

void note_transcription_credits_rejected(const CloudServices& cloud, const CreditScope& scope, bool& noted) {
  auto state = credit_state_for_account(cloud, scope);
  if (noted) return;
  noted = true;
  state->rejection_generation.fetch_add(1);
  QL_WARN("[DIRirireduzorev]", "provider rejected transcription credits; next session will recheck");
  emit_credits_exhausted(cloud.events, "transcription");
}

namespace {

struct GateOutcome {
  CreditsRecheckOutcome outcome;
  bool fresh = false;
};

// One recheck under the scope's lock, or the outcome another connect got
// for the same generation under a second ago.
Task<GateOutcome> recheck(const CloudServices& cloud, const CloudAuthContext& context, CreditState& state,
                          std::uint64_t generation) {
  Clock& clock = cloud.clock();
  if (state.last_recheck && state.last_recheck->generation == generation &&
      clock.now() - state.last_recheck->at < kCreditsRecheckReuse)
    co_return GateOutcome{state.last_recheck->outcome, false};
  QL_INFO("[DIRirireduzorev]", "rechecking credits after provider rejection");
  auto request = spawn<CloudResult<RecorderCreditsResponse>>(cloud.runtime.executor(),
                                                             send_credits_request(cloud, context));
  JoinOutcome<CloudResult<RecorderCreditsResponse>> joined{JoinStatus::TimedOut, std::nullopt, nullptr};
  try {
    joined = co_await request.join_until(clock, clock.now() + kCreditsRecheckLimit);
  } catch (...) {
    request.cancel();
    throw;
  }
  CreditsRecheckOutcome outcome;  // Unavailable unless an answer says otherwise
  if (joined.status == JoinStatus::TimedOut)
    request.cancel();
  else if (joined.value)
    outcome = classify_credits_recheck(*joined.value);
  state.last_recheck = CreditState::Recheck{outcome, clock.now(), generation};
  co_return GateOutcome{std::move(outcome), true};
}

}  // namespace

Task<CloudResult<void>> pass_credits_gate(const CloudServices& cloud, CloudAuthContext context, CreditScope scope) {
  auto state = credit_state_for_account(cloud, scope);
  for (;;) {
    std::uint64_t generation = state->rejection_generation.load();
    if (generation == state->confirmed_generation.load()) co_return CloudResult<void>{};
    GateOutcome gate;
    {
      auto guard = co_await state->recheck_lock.lock();
      generation = state->rejection_generation.load();
      if (generation == state->confirmed_generation.load()) co_return CloudResult<void>{};
      gate = co_await recheck(cloud, context, *state, generation);
    }
    using K = CreditsRecheckOutcome::Kind;
    switch (gate.outcome.kind) {
      case K::Available:
        if (state->rejection_generation.load() != generation) continue;  // refused again meanwhile
        state->confirmed_generation.store(generation);
        QL_INFO("[DIRirireduzorev]", "credits restored; resuming optimistic startup");
        co_return CloudResult<void>{};
      case K::Unavailable:
        QL_WARN("[DIRirireduzorev]", "credits recheck unavailable; trying authoritative stream");
        co_return CloudResult<void>{};
      case K::Exhausted:
        if (gate.fresh) emit_credits_exhausted(cloud.events, "transcription");
        co_return cloud_fail(CloudError::insufficient_credits());
      case K::Failed:
        co_return cloud_fail(gate.outcome.error ? *gate.outcome.error : CloudError::api("credits recheck failed"));
    }
  }
}

}  // namespace ql::cloud
