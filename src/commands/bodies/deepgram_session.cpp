// Runs the front end's Deepgram commands against one shared session slot. Both start commands meet
// in open_session, which retires an old session before it opens the next. Audio, keep-alive and
// duration commands need an open session and otherwise fail with kNoSession, while the active
// check and the close accept an empty slot. The lock is held across network steps too, so sends,
// keep-alives and closes go through bounded.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::cloud"
#include "commands/bodies/deepgram_session.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "commands/services.hpp"
#include "core/async_mutex.hpp"
#include "core/logger.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/step_timeout.hpp"

namespace ql::commands::bodies {
namespace {

using transcription::DeepgramResult;
using transcription::DeepgramSession;
using transcription::DeepgramStreamConfig;

constexpr const char* kNoSession = "No active Deepgram session";

// The one session slot of the process.
std::shared_ptr<transcription::DeepgramSessionSlot> session_slot(Call& call) {
  return services<transcription::TranscriptionServices>(call)->deepgram_session;
}

// A network step of a command, bounded so that a silent service cannot
// hold the slot (and with it every other session command) for ever.
Task<DeepgramResult<void>> bounded(Call& call, Task<DeepgramResult<void>> step, const char* what) {
  // The step runs as a task of its own on the caller's executor, so the wait for it can end at a
  // deadline while the step itself is still stuck. The deadline is taken from the application's
  // clock, and the text in what opens the error, as in "audio send timed out after".
  Clock& clock = call.app().runtime.clock();
  auto handle = spawn<DeepgramResult<void>>(co_await boost::asio::this_coro::executor, std::move(step));
  auto outcome = co_await handle.join_until(clock, clock.now() + transcription::kLiveStepLimit);
  if (outcome.status == JoinStatus::TimedOut) {
    // The caller gives up the slot's lock once it has this answer, so the late step is told to
    // stop and not left to work on the session beside the next command.
    handle.cancel();
    co_return transcription::deepgram_websocket_error(
        fmt::format("{} timed out after {}s", what, transcription::kLiveStepLimit.count()));
  }
  // The task ended in time but left no value, so there is no result to pass on. A step that
  // returned an error of its own does have a value and goes out through the last line.
  if (!outcome.value) co_return transcription::deepgram_websocket_error(fmt::format("{} failed", what));
  co_return std::move(*outcome.value);
}

// Shared by both start commands. The returned task keeps a reference to call and the bare pointer
// started_line, so the call must outlive the task; the callers pass string literals, which live as
// long as the program.
Task<Result<void>> open_session(Call& call, std::optional<DeepgramStreamConfig> config, const char* started_line) {
  auto slot = session_slot(call);
  auto session = co_await slot->session.lock();
  // The slot is emptied before the close is awaited. If the opening below then fails, the slot
  // stays empty: a start over a running session that cannot open a new one leaves
  // is_deepgram_session_active answering false.
  if (auto old = std::exchange(*session, std::nullopt)) {
    // Its closing flag goes up first, so its end is no error; the outcome
    // of the close does not matter.
    (void)co_await bounded(call, transcription::close_existing_deepgram_socket(*old), "close");
  }
  auto transcription = services<transcription::TranscriptionServices>(call);
  // The new session is stored only after it has opened, so an error returns before the assignment
  // and the slot never holds a half-opened session.
  auto opened = co_await transcription::run_deepgram_session(*transcription, std::move(config));
  if (!opened) co_return fail(opened.error().message());
  *session = std::move(*opened);
  QL_INFO("[Cloud]", "{}", started_line);
  co_return Result<void>{};
}

}  // namespace

Task<Result<void>> start_deepgram_session(Call& call) {
  return open_session(call, std::nullopt, "Deepgram session started");
}

Task<Result<void>> start_deepgram_session_with_config(Call& call) {
  // Each option falls back on its own. A call that gives only language "de" yields model nova-3,
  // 16000 as the sample rate, 1000 for the utterance end, interim results and diarization on,
  // language detection off and no keywords.
  DeepgramStreamConfig config;
  config.model = call.get_optional<std::string>("model").value_or("nova-3");
  config.language = call.get_optional<std::string>("language").value_or("en");
  config.keywords = call.get_optional<std::vector<std::string>>("keyterms").value_or(std::vector<std::string>{});
  config.sample_rate = call.get_optional<std::uint32_t>("sampleRate").value_or(16000);
  config.utterance_end_ms = call.get_optional<std::uint32_t>("utteranceEndMs").value_or(1000);
  config.interim_results = call.get_optional<bool>("interimResults").value_or(true);
  config.diarize = call.get_optional<bool>("diarize").value_or(true);
  config.auto_detect_language = call.get_optional<bool>("autoDetectLanguage").value_or(false);
  return open_session(call, std::move(config), "Deepgram session started with custom config");
}

Task<Result<void>> send_audio_to_deepgram(Call& call) {
  // The bytes are taken out of the call before the lock is asked for, so converting a long array
  // does not hold up the other session commands.
  auto bytes = call.get<std::vector<std::uint8_t>>("audioData");
  auto slot = session_slot(call);
  auto session = co_await slot->session.lock();
  if (!*session) co_return fail(kNoSession);
  // The double star goes through the lock's guard to the optional and then to the session; the
  // test above makes the second step valid.
  auto sent = co_await bounded(call, transcription::send_deepgram_audio(**session, std::move(bytes)), "audio send");
  if (!sent) co_return fail(sent.error().message());
  co_return Result<void>{};
}

Task<Result<void>> send_deepgram_keepalive(Call& call) {
  auto slot = session_slot(call);
  auto session = co_await slot->session.lock();
  if (!*session) co_return fail(kNoSession);
  auto sent = co_await bounded(call, transcription::send_deepgram_keepalive_message(**session), "keep-alive send");
  if (!sent) co_return fail(sent.error().message());
  co_return Result<void>{};
}

Task<Result<std::optional<double>>> get_deepgram_audio_duration(Call& call) {
  auto slot = session_slot(call);
  auto session = co_await slot->session.lock();
  if (!*session) co_return fail(kNoSession);
  const double seconds = co_await transcription::deepgram_audio_seconds_sent(**session);
  // JSON has no number for infinity or not-a-number, so such a value becomes a successful reply of
  // null and not an error.
  if (!std::isfinite(seconds)) co_return std::nullopt;
  co_return seconds;
}

Task<bool> is_deepgram_session_active(Call& call) {
  auto slot = session_slot(call);
  // This waits for the lock as well, so during a start or a close the answer comes after that
  // command has finished and shows its outcome.
  auto session = co_await slot->session.lock();
  co_return session->has_value();
}

Task<Result<void>> close_deepgram_session(Call& call) {
  auto slot = session_slot(call);
  auto session = co_await slot->session.lock();
  // The session leaves the slot before it is closed, so a close that fails or times out still
  // frees the slot. A second close then finds nothing and succeeds.
  auto current = std::exchange(*session, std::nullopt);
  if (!current) co_return Result<void>{};
  auto closed = co_await bounded(call, transcription::close_deepgram_socket_session(*current), "close");
  if (!closed) co_return fail(closed.error().message());
  QL_INFO("[Cloud]", "Deepgram session closed");
  co_return Result<void>{};
}

}  // namespace ql::commands::bodies
