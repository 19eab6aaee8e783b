#pragma once
// The workspace's credits for cloud transcription and the cloud agent:
// GET "/v3/rest/recorder/credits", its two readings (the live-transcription
// preflight and the recheck before a stream connects), and the credit
// memory the live stream, file transcription and the socket's reader share.
//
// The memory is one CreditState per workspace and environment (a
// CreditScope), kept in the cloud services record for the life of the
// program. Streams open optimistically: nothing is asked while no refusal
// is recorded. A refusal (a 402 upgrade or file upload, the socket's
// "credits_exhausted" or close 4003) raises rejection_generation, and the
// next connect in the scope rechecks through pass_credits_gate, one
// credits request at a time per scope, reusing an outcome under a second
// old for the same generation.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/speech_records.hpp"
#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

struct CloudServices;  // cloud_services.hpp

inline constexpr std::string_view kRecorderCreditsPath = "/v3/rest/recorder/credits";
inline constexpr std::chrono::seconds kCreditsRequestLimit{15};
inline constexpr std::chrono::seconds kCreditsRecheckLimit{3};
// A recheck outcome this young, for the same generation, is shared.
inline constexpr std::chrono::seconds kCreditsRecheckReuse{1};
inline constexpr std::string_view kCreditsExhaustedEvent = "ql-credits-exhausted";

struct CreditScope {
  std::string workspace_id;
  std::string environment;  // "production", "staging" or "local"
  auto operator<=>(const CreditScope&) const = default;
};

CreditScope credit_scope_of(const CloudAuthContext& context);

struct CreditsRecheckOutcome {
  enum class Kind { Available, Exhausted, Unavailable, Failed };
  Kind kind = Kind::Unavailable;
  std::optional<CloudError> error;  // Failed only
  bool operator==(const CreditsRecheckOutcome&) const = default;
};

enum class CloudTranscriptionPreflight { Ready, NotSignedIn, NoTranscriptionCredits, CreditCheckUnavailable };
std::string_view preflight_name(CloudTranscriptionPreflight preflight);

struct CreditState {
  std::atomic<std::uint64_t> rejection_generation{0};
  // rejection_generation as the last recheck that found credits saw it.
  std::atomic<std::uint64_t> confirmed_generation{0};
  AsyncMutex recheck_lock;
  struct Recheck {
    CreditsRecheckOutcome outcome;
    Instant at;
    std::uint64_t generation = 0;
  };
  // Guarded by recheck_lock.
  std::optional<Recheck> last_recheck;
};

// Every scope's state, each made on first use and kept.
class CreditStates {
 public:
  std::shared_ptr<CreditState> for_scope(const CreditScope& scope);

 private:
  std::mutex mutex_;
  std::map<CreditScope, std::shared_ptr<CreditState>> states_;
};

std::shared_ptr<CreditState> credit_state_for_account(const CloudServices& cloud, const CreditScope& scope);

// The credits of `context`'s workspace, bounded by kCreditsRequestLimit.
// NetworkError when nothing answered; the status mapping for an answer
// outside 200-299 (a 402 emits nothing here); ParseError for a body that
// does not read.
Task<CloudResult<RecorderCreditsResponse>> send_credits_request(const CloudServices& cloud, CloudAuthContext context);
// The same after resolving the context (its failure returned unchanged).
Task<CloudResult<RecorderCreditsResponse>> request_recorder_credits(const CloudServices& cloud, bool use_staging,
                                                                   std::optional<std::string> workspace_override);

CreditsRecheckOutcome classify_credits_recheck(const CloudResult<RecorderCreditsResponse>& answer);
CloudTranscriptionPreflight classify_credits_preflight(const CloudResult<RecorderCreditsResponse>& answer);

// "ql-credits-exhausted" {service, message}; an emit that fails is dropped.
void emit_credits_exhausted(EventBus& events, std::string_view service);

// Records one refusal of transcription credits in `scope`, unless `noted`
// says this connection or call recorded one already (then sets it).
void note_transcription_credits_rejected(const CloudServices& cloud, const CreditScope& scope, bool& noted);

// Before a stream connects in `scope`: open at once while no refusal is
// unconfirmed; otherwise one recheck (bounded by kCreditsRecheckLimit)
// decides. Fails with InsufficientCredits when the credits are exhausted
// (emitting "ql-credits-exhausted" for a fresh outcome only), or with the
// recheck's own error; a recheck without a usable answer lets the stream
// try.
Task<CloudResult<void>> pass_credits_gate(const CloudServices& cloud, CloudAuthContext context, CreditScope scope);

}  // namespace ql::cloud
