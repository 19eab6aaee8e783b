// Opens a live speech stream fed by the warm microphone, gathers its transcripts into one running
// text and tears the stream down again. start_warm_dictation_streaming connects while audio
// already queues, then starts a feed for the chunks and a reader or event listener that calls
// update_dictation_partial. These share the text state, the final-result permit and the sent
// counter through shared pointers. The epoch in the slots decides ownership: a cancel or a newer
// start advances it, and a start that finds it changed after connecting undoes its own work and
// stores a failure for its microphone generation.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_stream"
#include "dictation/dictation_stream.hpp"

#include <fmt/format.h>

#include "app/settings_values.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "transcription/dictation_stream_registry.hpp"
#include "transcription/dictation_transcript_listener.hpp"

namespace ql::dictation {

namespace {

constexpr const char* kCaptureLogTarget = "quillory_recorder_lib::dictation::dictation_capture";
constexpr std::string_view kEmptyStreamMessage = "{} streaming completed but returned no usable text.";
constexpr std::string_view kClosedMessage = "{} transcription connection closed unexpectedly.";
// How long a failed start waits for the readiness check it started.
constexpr std::chrono::seconds kReadinessWaitLimit{5};
// How long a connect abandoned at its limit may still finish before its
// late connection is closed unseen.
constexpr std::chrono::seconds kLateConnectLimit{30};

std::string with_display_name(std::string_view message, const DictationStreamProvider& provider) {
  return fmt::format(fmt::runtime(message), provider.display_name());
}

// "[WarmDictation] ..." under the dictation commands' log target.
void log_start_failure(const DictationStreamProvider& provider, const std::string& error) {
  if (!log::enabled(log::Level::Warn)) return;
  log::write_log_record(log::Record{log::Level::Warn, kCaptureLogTarget, __builtin_FILE(),
                                    static_cast<std::uint32_t>(__builtin_LINE()),
                                    fmt::format("[WarmDictation] {} streaming start failed: {}; whole-clip path",
                                                provider_debug_text(provider), error)});
}

// A record without the transcription record has no stream to open: the
// start fails and dictation takes the whole-clip path.
Task<Result<DictationStreamConnection>> connect_provider(DictationServices services, DictationStreamProvider provider) {
  const auto& speech = services.transcription;
  if (provider.kind == DictationStreamProviderKind::Deepgram) {
    if (!speech) co_return fail("deepgram connect failed: no transcription services");
    auto connected =
        co_await transcription::connect_deepgram_stream(*speech, dictation_deepgram_options(services.settings));
    if (!connected) co_return fail(fmt::format("deepgram connect failed: {}", connected.error().message()));
    co_return DictationStreamConnection{std::move(*connected)};
  }
  if (!speech) co_return fail("quillory connect failed: no transcription services");
  auto connected = co_await transcription::connect_transcription_stream(
      *speech, cloud::use_staging_environment(services.llm->cloud->environment),
      dictation_cloud_language(services.settings), provider.model);
  if (!connected) co_return fail(fmt::format("quillory connect failed: {}", connected.error().message()));
  co_return DictationStreamConnection{std::move(*connected)};
}

// Connects under the provider's limit. At the limit the connect is
// cancelled, and a connection that still comes up afterwards is closed.
Task<Result<DictationStreamConnection>> connect_within_limit(DictationServices services,
                                                             DictationStreamProvider provider) {
  const bool deepgram = provider.kind == DictationStreamProviderKind::Deepgram;
  const Duration limit = deepgram ? Duration(kDeepgramConnectLimit) : Duration(kCloudConnectLimit);
  Runtime& runtime = services.runtime;
  Clock& clock = runtime.clock();
  // Runs as a task of its own, so the wait below can give up at the limit even if the connect has
  // not finished.
  auto connect = spawn<Result<DictationStreamConnection>>(runtime.executor(), connect_provider(services, provider));
  auto outcome = co_await connect.join_until(clock, clock.now() + limit);
  if (outcome.status == JoinStatus::TimedOut) {
    connect.cancel();
    // Cancelling does not guarantee that nothing connects, so a detached task joins once more and
    // closes what turns up. The closure itself is handed to spawn_detached, not a task made from
    // it, because a coroutine lambda reaches its captures through the closure object.
    auto reap = [connect, clock = runtime.clock_ptr()]() mutable -> Task<void> {
      auto late = co_await connect.join_until(*clock, clock->now() + kLateConnectLimit);
      if (late.value && *late.value) close_dictation_stream_connection(std::move(**late.value));
    };
    spawn_detached(runtime.executor(), std::move(reap), "dictation-late-connect");
    co_return fail(deepgram ? "deepgram connect timed out" : "quillory connect timed out");
  }
  if (outcome.value) co_return std::move(*outcome.value);
  co_return fail(deepgram ? "deepgram connect failed: the connect task ended abnormally"
                          : "quillory connect failed: the connect task ended abnormally");
}

Task<void> run_cloud_dictation_reader(EventBus& events, Receiver<transcription::DictationTranscriptMessage> messages,
                                      std::shared_ptr<SharedDictationStreamState> state,
                                      std::shared_ptr<FinalResultNotification> final_result,
                                      std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  while (auto message = co_await messages.recv())
    update_dictation_partial(events, *state, *final_result, *sent, message->is_final, message->text);
}

}  // namespace

// ---- the final-result notification ----

void FinalResultNotification::notify_one() {
  std::lock_guard lock(mutex_);
  // A flag, not a count: a notify with nobody waiting is kept for the next wait, and two in a row
  // satisfy only one.
  permit_ = true;
  waiters_.notify_all();
}

Task<bool> FinalResultNotification::wait_until(Clock& clock, Instant deadline) {
  co_return co_await ql::wait_until(
      mutex_, waiters_,
      [&] {
        // Taking the permit resets it, so of several woken waiters only the first returns true;
        // the others wait for another notify or the deadline.
        if (!permit_) return false;
        permit_ = false;
        return true;
      },
      &clock, deadline);
}

// ---- text and outcomes ----

std::string current_dictation_text(const DictationStreamState& state) {
  // Finals {"Hello", "world"} with interim "how are" give "Hello world how are"; without finals
  // the interim stands alone, with no leading space.
  std::string text;
  for (const auto& final_text : state.finals) {
    if (!text.empty()) text += ' ';
    text += final_text;
  }
  if (!state.interim.empty()) {
    if (!state.finals.empty()) text += ' ';
    text += state.interim;
  }
  return std::string(text::trim_white_space(text));
}

void update_dictation_partial(EventBus& events, SharedDictationStreamState& state,
                              FinalResultNotification& final_result, const std::atomic<std::uint64_t>& sent,
                              bool is_final, std::string_view text) {
  const std::string trimmed(text::trim_white_space(text));
  std::string accumulated;
  {
    // The change and the joined text are made under one lock, so the text emitted below matches
    // the state this call left.
    std::lock_guard lock(state.mutex);
    auto& s = state.value;
    if (is_final) {
      // A blank final adds no text but still clears the interim, sets last_final and wakes the
      // waiter, so a wait for a final result does not hang on silence.
      if (!trimmed.empty()) s.finals.push_back(trimmed);
      s.interim.clear();
      s.last_final = true;
      s.covered = sent.load();
    } else {
      s.interim = trimmed;
      s.last_final = false;
    }
    accumulated = current_dictation_text(s);
  }
  // Comes after the state is updated and the lock released, so a woken waiter finds the final in
  // place.
  if (is_final) final_result.notify_one();
  EventBus::Payload payload;
  payload["text"] = accumulated;
  payload["isFinal"] = is_final;
  (void)events.emit(kDictationPartialEvent, payload);
}

DictationStreamOutcome build_stream_outcome(DictationStreamProvider provider, std::string transcript,
                                            std::optional<std::string> code, std::optional<std::string> message) {
  DictationStreamOutcome outcome{std::move(provider), std::move(transcript), std::nullopt, std::nullopt};
  // An explicit code wins even when there is text; the transcript is then kept beside the failure.
  if (code) {
    outcome.failure_code = std::move(code);
    outcome.failure_message = std::move(message);
  } else if (text::is_blank(outcome.transcript)) {
    outcome.failure_code = "empty_stream_transcript";
    outcome.failure_message = message ? std::move(message) : with_display_name(kEmptyStreamMessage, outcome.provider);
  } else {
    // A message can be set here without a code, so failure_code, not failure_message, tells
    // whether the stream failed.
    outcome.failure_message = std::move(message);
  }
  return outcome;
}

std::string stream_closed_message(const DictationStreamProvider& provider) {
  return with_display_name(kClosedMessage, provider);
}

// ---- settings ----

transcription::DeepgramOptions dictation_deepgram_options(SettingsStores& settings) {
  auto options = transcription::default_deepgram_options();
  options.diarize = false;
  auto stored = app::read_settings_value(settings, "transcription_language");
  const nlohmann::json* value = stored && *stored ? &**stored : nullptr;
  if (!value || !value->is_string() || text::is_blank(value->get_ref<const std::string&>()) ||
      value->get_ref<const std::string&>() == "auto") {
    options.auto_detect_language = true;
    return options;
  }
  const std::string& raw = value->get_ref<const std::string&>();
  // Cuts at the first separator: "en-US" and "EN_gb" both become "en" after the ASCII lowering
  // below. Without a separator find_first_of returns npos and the whole text is kept.
  std::string language(text::trim_white_space(std::string_view(raw).substr(0, raw.find_first_of("_-"))));
  for (auto& c : language)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  options.language = std::move(language);
  return options;
}

// Unlike the Deepgram options this keeps the region, so " en-US " becomes "en-US"; nullopt covers
// an absent, non-text, blank or "auto" setting.
std::optional<std::string> dictation_cloud_language(SettingsStores& settings) {
  auto stored = app::read_settings_value(settings, "transcription_language");
  if (!stored || !*stored || !(*stored)->is_string()) return std::nullopt;
  const std::string trimmed(text::trim_white_space((*stored)->get_ref<const std::string&>()));
  if (trimmed.empty() || trimmed == "auto") return std::nullopt;
  return trimmed;
}

// ---- start and cancel ----

Task<void> start_warm_dictation_streaming(DictationServices services, DictationStreamProvider provider,
                                          std::uint64_t generation) {
  Runtime& runtime = services.runtime;
  DictationStreamSlots& slots = *services.streams;
  // Started before the connect so that the two overlap; only the failure path reads the answer.
  auto readiness =
      spawn<std::optional<DictationFailure>>(runtime.executor(), check_stream_provider_readiness(services, provider));
  auto mic = services.warm_mic;
  // A request for another generation leaves the slots as they are: nothing is cancelled and no
  // failure is stored.
  if (!mic || !mic->is_armed() || mic->stream_generation() != generation) co_return;

  auto failed = [&](std::string error) -> Task<void> {
    log_start_failure(provider, error);
    Clock& clock = runtime.clock();
    auto found = co_await readiness.join_until(clock, clock.now() + kReadinessWaitLimit);
    DictationStreamOutcome outcome;
    // The inner optional is empty when the check found nothing wrong; only a real finding takes
    // precedence over classifying the raw error.
    if (found.status == JoinStatus::Completed && found.value && *found.value) {
      outcome = DictationStreamOutcome{provider, {}, (*found.value)->code, (*found.value)->message};
    } else {
      if (found.status == JoinStatus::TimedOut) readiness.cancel();
      outcome = classify_stream_start_error(provider, error);
    }
    replace_stream_start_failure(slots, generation, std::move(outcome));
  };

  if (provider.kind == DictationStreamProviderKind::AppleSpeech) {
    cancel_dictation_stream(services);
    advance_dictation_stream_epoch(slots);
    co_await failed("Apple Speech requires macOS");
    co_return;
  }

  cancel_dictation_stream(services);
  // cancel_dictation_stream has already advanced the epoch once; this second step yields the
  // number that belongs to this start, and the later checks compare against it.
  const std::uint64_t epoch = advance_dictation_stream_epoch(slots);
  const std::uint64_t stream_generation = mic->stream_generation();
  auto [audio_tx, audio_rx] = make_channel<audio::LiveAudioChunk>(kDictationAudioChunkCapacity);
  // Attached before connecting, so speech during the connect queues in the bounded channel until
  // the feed takes it.
  co_await mic->attach_warm_mic_live_sink(std::move(audio_tx));
  auto clear_sink_if_current = [&] {
    // Under a newer epoch the sink may belong to the next stream, and clearing it would cut off
    // that stream's audio.
    if (dictation_stream_epoch(slots) == epoch) mic->set_warm_mic_live_sink(std::nullopt);
  };

  auto connected = co_await connect_within_limit(services, provider);
  if (!connected) {
    clear_sink_if_current();
    audio_rx = {};  // a sink still on its way to the owner is then not installed
    co_await failed(connected.error().message);
    co_return;
  }
  DictationStreamConnection connection = std::move(*connected);
  const std::uint64_t stream_id = dictation_stream_id(connection);
  // The connect suspended this coroutine, so a cancel, a newer start or a disarm may have happened
  // meanwhile.
  if (dictation_stream_epoch(slots) != epoch || !mic->is_armed() || mic->stream_generation() != stream_generation) {
    close_dictation_stream_connection(connection);
    clear_sink_if_current();
    audio_rx = {};
    co_await failed("dictation ended before cloud stream connected");
    co_return;
  }

  // Shared pointers, because the reader, the listener and the feed go on after this function
  // returns.
  auto state = std::make_shared<SharedDictationStreamState>();
  auto final_result = std::make_shared<FinalResultNotification>();
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto send_failed = std::make_shared<std::atomic<bool>>(false);
  std::optional<JoinHandle<void>> cloud_reader;
  std::optional<EventBus::ListenerId> listener;
  if (std::holds_alternative<transcription::CloudTranscriptionStream>(connection)) {
    auto [messages_tx, messages_rx] =
        make_channel<transcription::DictationTranscriptMessage>(kDictationTranscriptCapacity);
    // Registered before the feed starts, so the answer to the first chunk already has a channel to
    // go to.
    transcription::register_cloud_dictation_stream(stream_id, std::move(messages_tx));
    cloud_reader = spawn<void>(runtime.executor(), run_cloud_dictation_reader(services.events, std::move(messages_rx),
                                                                              state, final_result, sent));
  } else {
    listener = transcription::listen_for_dictation_transcripts(
        services.events, stream_id,
        [&events = services.events, state, final_result, sent](bool is_final, const std::string& text) {
          update_dictation_partial(events, *state, *final_result, *sent, is_final, text);
        });
  }
  auto feed = spawn<void>(runtime.executor(), run_dictation_audio_feed(std::move(audio_rx), connection, send_failed,
                                                                       sent, runtime.clock_ptr()));
  ActiveDictationStream record{services.events, provider, listener,    connection,   feed,
                               final_result,    sent,     send_failed, cloud_reader, state};
  // The record is moved into the call, so on refusal the steps below undo the start through the
  // local copies of the same handles.
  if (install_active_dictation_stream(slots, mic.get(), std::move(record), epoch, stream_generation)) {
    QL_INFO("[DictationStream]", "cloud streaming started (provider={}, stream_id={})", provider_debug_text(provider),
            stream_id);
    drop_stream_start_failure(slots, generation);
    co_return;
  }
  transcription::unregister_cloud_dictation_stream(stream_id);
  if (cloud_reader) cloud_reader->cancel();
  if (listener) services.events.unlisten(*listener);
  feed.cancel();
  clear_sink_if_current();
  close_dictation_stream_connection(connection);
  co_await failed("dictation ended before cloud stream was ready");
}

// Expects a record already taken out of the slots. The transcript route goes first, then the feed,
// and the connection last, so the feed is told to stop before the connection it writes to is
// closed.
void retire_active_dictation_stream(ActiveDictationStream& record) {
  transcription::unregister_cloud_dictation_stream(dictation_stream_id(record.connection));
  if (record.cloud_reader) record.cloud_reader->cancel();
  if (record.listener) record.events.unlisten(*record.listener);
  record.feed.cancel();
  close_dictation_stream_connection(record.connection);
}

void cancel_dictation_stream(const DictationServices& services) {
  // Advancing comes first: a start still waiting for its connection then finds a foreign epoch and
  // withdraws, though it has no record to take yet.
  advance_dictation_stream_epoch(*services.streams);
  auto record = take_active_dictation_stream(*services.streams);
  // Done even without a record, since a start that is still connecting may already have attached
  // its sink.
  if (services.warm_mic) services.warm_mic->set_warm_mic_live_sink(std::nullopt);
  if (!record) return;
  retire_active_dictation_stream(*record);
  QL_INFO("[DictationStream]", "canceled");
}

}  // namespace ql::dictation
