// Runs a microphone test against the local transcription server. A start checks that no recording
// runs, gets a server, opens the microphone on its own thread and, once that reports success,
// spawns the session task. Audio passes from the capture callback through a bounded channel to the
// session loop, which sends it in fixed blocks over a WebSocket; texts that come back go out as
// events. One stop flag, shared by thread, loop and slot, ends both sides. The slot keeps the
// current flag and the threads, which are joined before it goes away.
#define QL_LOG_TARGET "quillory_recorder_lib::models::test_session"
#include "models/test_session.hpp"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "audio/audio_devices.hpp"
#include "core/text.hpp"
#include "recording_core/session_setup.hpp"
#include "core/logger.hpp"
#include "core/oneshot.hpp"
#include "json/outside.hpp"
#include "models/whisper_catalogue.hpp"
#include "net/websocket.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/retranscription_support.hpp"
#include "transcription/transcription_server.hpp"

namespace ql::models {

// The slot and the capture threads of one application. Destroying it (when
// the last copy of the model services goes) stops every capture and waits
// for it.
struct TestSessionSlot {
  // Guards `flag` and `captures`; the destructor needs no lock because no other owner is left
  // then.
  std::mutex mutex;
  std::optional<TestStopFlag> flag;
  std::vector<std::pair<TestStopFlag, std::jthread>> captures;

  ~TestSessionSlot() {
    // The flags are all set before the first join, so the threads wind down side by side and the
    // wait is that of the slowest, not the sum.
    for (auto& [flag, thread] : captures) flag.request_stop();
    for (auto& [flag, thread] : captures)
      if (thread.joinable()) thread.join();
  }
  // Joins the capture threads that have finished (their flag was set).
  void reap_locked() {
    // The caller holds the mutex. A set flag means the thread is finished or on its way out, so
    // the join may wait a moment while the stream closes.
    std::erase_if(captures, [](auto& c) {
      if (!c.first.stop_requested()) return false;
      if (c.second.joinable()) c.second.join();
      return true;
    });
  }
};

namespace {

constexpr const char* kTestSessionTag = "[TestSession]";
constexpr const char* kSessionId = "onboarding-test";
// After the close frame the server gets this long to answer before the
// session ends anyway.
constexpr std::chrono::seconds kCloseAnswerLimit{2};

void set_test_session(const ModelServices& services, std::optional<TestStopFlag> flag) {
  auto& slot = services.test_session;
  std::lock_guard lock(slot->mutex);
  slot->flag = std::move(flag);
}

// JSON has no NaN or infinity; such a sample is sent as null so that the array keeps its length.
nlohmann::json sample_value(float s) {
  if (!std::isfinite(s)) return nullptr;
  return static_cast<double>(s);
}

struct ServerResult {
  std::string text;
  bool is_final = false;
};

// Takes two shapes: ["hi", true] gives "hi" as final, {"text":"hi"} gives it as not final. A
// missing key keeps its default, but a key of the wrong type or an array of another length refuses
// the whole message.
std::optional<ServerResult> parse_server_result(std::string_view text) {
  auto value = json::parse_outside(text);
  if (!value) return std::nullopt;
  ServerResult r;
  if (value->is_array()) {
    if (value->size() != 2 || !(*value)[0].is_string() || !(*value)[1].is_boolean()) return std::nullopt;
    return ServerResult{(*value)[0].get<std::string>(), (*value)[1].get<bool>()};
  }
  if (!value->is_object()) return std::nullopt;
  if (auto it = value->find("text"); it != value->end()) {
    if (!it->is_string()) return std::nullopt;
    r.text = it->get<std::string>();
  }
  if (auto it = value->find("is_final"); it != value->end()) {
    if (!it->is_boolean()) return std::nullopt;
    r.is_final = it->get<bool>();
  }
  return r;
}

// Opens the default microphone and feeds `tx` until `flag` is set.
// Reports once through `ready`: success after the stream plays, or why not.
void run_test_capture(std::shared_ptr<audio::AudioDevices> devices, Sender<AudioBlock> tx, TestStopFlag flag,
                      OneShotSender<Result<void>> ready) {
  auto report_failure = [&](std::string text) { ready.send(fail(std::move(text))); };
  auto host = devices ? devices->host() : Result<std::shared_ptr<platform::AudioHost>>(fail("no audio"));
  if (!host) return report_failure("mic-permission: no microphone available or access not granted");
  auto device = (*host)->default_input();
  if (!device) return report_failure("mic-permission: no microphone available or access not granted");
  auto config = (*host)->default_input_config(device->id);
  if (!config) return report_failure(fmt::format("mic-permission: microphone unavailable ({})", config.error().message));
  using F = platform::SampleFormat;
  if (config->format != F::F32 && config->format != F::I16 && config->format != F::U16)
    return report_failure(
        fmt::format("mic-permission: unsupported microphone format {}", platform::sample_format_name(config->format)));
  const auto rate = config->sample_rate;
  const auto channels = config->channels;
  platform::CaptureCallbacks callbacks;
  // The callback owns a copy of the sender, so the session sees the channel close only after both
  // the stream and this function have let go of theirs.
  callbacks.on_data = [tx, rate, channels](const platform::SampleBuffer& buffer) mutable {
    auto block = test_capture_block(buffer, rate, channels);
    if (!block.empty()) (void)tx.try_send(std::move(block));  // never waits: a full channel drops the block
  };
  callbacks.on_error = [](const std::string& error) { QL_WARN(kTestSessionTag, "capture stream error: {}", error); };
  auto stream = (*host)->build_input_stream(device->id, *config, std::move(callbacks));
  if (!stream) return report_failure(fmt::format("mic-permission: could not open microphone ({})", stream.error().message));
  if (auto played = (*stream)->play(); !played)
    return report_failure(fmt::format("mic-permission: could not start microphone ({})", played.error().message));
  ready.send(Result<void>{});
  // Sleeps until the flag is set: by the session's end, by a stop, or by a
  // start that gave up waiting for this microphone.
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is constantly false and nothing notifies `cv`, so a stop request on the flag
  // ends the wait; one made earlier lets it return at once.
  cv.wait(lock, flag.get_token(), [] { return false; });
  stream->reset();
  QL_INFO(kTestSessionTag, "capture thread stopped");
}

struct SessionTarget {
  std::string url;
  net::Headers headers;
};

Result<SessionTarget> session_target(const std::shared_ptr<transcription::LocalTranscriptionServerHandle>& handle) {
  // A null handle makes the cast null as well and falls through to the check below. Another kind
  // of handle is reached at its plain address, without headers.
  if (auto* running = dynamic_cast<transcription::RunningTranscriptionServer*>(handle.get())) {
    auto target = QL_TRY(transcription::resolve_asr_target(running));
    return SessionTarget{std::move(target.url), std::move(target.headers)};
  }
  if (!handle) return fail("The local transcription server is not running");
  return SessionTarget{fmt::format("ws://{}/transcribe", handle->address()), {}};
}

using ServerItem = net::NetResult<net::WsEvent>;

// What one item from the server means for the session: go on, end without
// error, or end with the error.
std::optional<Result<void>> handle_server_item(EventBus& events, ServerItem item) {
  // A read error ends the session with that error and a close frame ends it normally. Messages
  // that are not text, do not parse or hold only white space are skipped, so an odd message does
  // not end the test.
  if (!item) return fail(fmt::format("ws read failed: {}", item.error().message));
  if (std::holds_alternative<net::WsClose>(*item)) return Result<void>{};
  const auto& message = std::get<net::WsMessage>(*item);
  if (message.kind != net::WsMessageKind::Text) return std::nullopt;
  auto result = parse_server_result(message.data);
  if (!result) return std::nullopt;
  auto trimmed = text::trim_white_space(result->text);
  if (trimmed.empty()) return std::nullopt;
  (void)events.emit("test-transcript-chunk",
                    nlohmann::ordered_json{{"is_final", result->is_final}, {"text", std::string(trimmed)}});
  return std::nullopt;
}

Task<Result<void>> session_loop(const ModelServices& services, Receiver<AudioBlock>& audio, TestStopFlag& flag,
                                const SessionTarget& target) {
  auto& clock = services.clock();
  auto socket = co_await net::connect_websocket(services.runtime.executor(),
                                                net::WsConnectOptions{.url = target.url, .headers = target.headers});
  if (!socket) co_return fail(fmt::format("ws connect failed: {}", socket.error().message));
  net::WebSocket ws = std::move(*socket);
  if (auto sent = co_await ws.send(net::WsMessage::text(test_session_start_message())); !sent)
    co_return fail(fmt::format("ws start failed: {}", sent.error().message));

  // The server's side is read by a task of its own into a bounded channel,
  // so the loop can wait on audio and look at the server in turn.
  auto [server_tx, server_rx] = make_channel<ServerItem>(64);
  spawn_detached(
      services.runtime.executor(),
      [ws, tx = std::move(server_tx)]() mutable -> Task<void> {
        for (;;) {
          auto item = co_await ws.receive();
          const bool last = !item || std::holds_alternative<net::WsClose>(*item);
          if (!co_await tx.send(std::move(item))) co_return;
          if (last) co_return;
        }
      },
      "test-session-reader");
  // Covers each way out below, errors included. The reader task holds a copy of the socket too, so
  // the connection is ended explicitly.
  struct AbortOnExit {
    net::WebSocket& ws;
    ~AbortOnExit() { ws.abort(); }
  } abort_on_exit{ws};

  std::vector<float> pending;
  pending.reserve(kTestSessionRate);
  std::uint64_t seq = 0, sent = 0;
  bool audio_open = true;
  for (;;) {
    // Checked first on each turn. Samples still pending are dropped; the loop closes the socket,
    // waits for one more item from the server, at most two seconds, and ends without error.
    if (flag.stop_requested()) {
      (void)co_await ws.close(1000);
      (void)co_await server_rx.recv_until(&clock, clock.now() + kCloseAnswerLimit);
      co_return Result<void>{};
    }
    while (auto item = server_rx.try_recv())
      if (auto end = handle_server_item(services.events, std::move(*item))) co_return *end;
    // With the capture side gone there is nothing more to send, yet the server may still have
    // text: the loop goes on reading until the server ends or the flag is set.
    if (!audio_open) {
      auto item = co_await server_rx.recv_until(&clock, clock.now() + kTestSessionTick);
      if (item) {
        if (auto end = handle_server_item(services.events, std::move(*item))) co_return *end;
      } else if (item.error() == RecvError::Disconnected) {
        co_return Result<void>{};
      }
      continue;
    }
    // The deadline keeps a quiet channel from holding up the stop check and the server's messages
    // at the top of the loop.
    auto block = co_await audio.recv_until(&clock, clock.now() + kTestSessionTick);
    if (!block) {
      if (block.error() == RecvError::Disconnected) audio_open = false;
      continue;
    }
    pending.insert(pending.end(), block->begin(), block->end());
    // Capture blocks vary in length: with two and a half blocks pending, two go out and half a
    // block stays for later. `sent` counts samples, so it equals `seq` times the block size and
    // gives each message its start time.
    while (pending.size() >= kTestSessionBlockSamples) {
      std::span<const float> first(pending.data(), kTestSessionBlockSamples);
      auto sent_audio = co_await ws.send(net::WsMessage::text(test_session_audio_message(first, seq, sent)));
      if (!sent_audio) co_return fail(fmt::format("ws audio send failed: {}", sent_audio.error().message));
      pending.erase(pending.begin(), pending.begin() + kTestSessionBlockSamples);
      ++seq;
      sent += kTestSessionBlockSamples;
    }
  }
}

Task<void> run_test_session(ModelServices services, Receiver<AudioBlock> audio, TestStopFlag flag,
                            SessionTarget target) {
  auto ended = co_await session_loop(services, audio, flag, target);
  flag.request_stop();  // the capture thread closes the microphone
  {
    auto& slot = services.test_session;
    std::lock_guard lock(slot->mutex);
    // Without the comparison, a late end could wipe the flag of another session that has taken the
    // slot since. The slot is cleared before the end event goes out, so a listener can start a new
    // test at once.
    if (slot->flag == flag) slot->flag.reset();
  }
  if (!ended) QL_WARN(kTestSessionTag, "ended with error: {}", ended.error().message);
  (void)services.events.emit("test-session-ended", nlohmann::ordered_json{{"reason", ended ? "stopped" : "error"}});
}

}  // namespace

std::string test_session_start_message() {
  nlohmann::json m{{"type", "start"},
                   {"session_id", kSessionId},
                   {"sources", {"mic"}},
                   {"format", "json-f32"},
                   {"rate_hz", kTestSessionRate}};
  return m.dump();
}

std::string test_session_audio_message(std::span<const float> samples, std::uint64_t seq, std::uint64_t sent) {
  nlohmann::json data = nlohmann::json::array();
  data.get_ref<nlohmann::json::array_t&>().reserve(samples.size());
  for (float s : samples) data.push_back(sample_value(s));
  const float t0 = static_cast<float>(sent) / static_cast<float>(kTestSessionRate);
  const float t1 = static_cast<float>(sent + kTestSessionBlockSamples) / static_cast<float>(kTestSessionRate);
  nlohmann::json m{{"type", "audio"},   {"session_id", kSessionId},     {"source", "mic"},
                   {"seq", seq},        {"rate_hz", kTestSessionRate}, {"t0_sec", sample_value(t0)},
                   {"t1_sec", sample_value(t1)}, {"data", std::move(data)}};
  return m.dump();
}

AudioBlock test_capture_block(const platform::SampleBuffer& buffer, std::uint32_t rate, std::uint16_t channels) {
  using F = platform::SampleFormat;
  std::vector<float> samples;
  samples.reserve(buffer.samples);
  // Brings samples to about -1 to 1. Signed 32767 becomes 1.0 and -32768 falls just below -1.0;
  // unsigned samples are centred first, so 0 becomes -1.0 and 65535 becomes 1.0. Another format
  // gives an empty block, which the capture callback does not send.
  switch (buffer.format) {
    case F::F32:
      for (float s : buffer.as<float>()) samples.push_back(s);
      break;
    case F::I16:
      for (std::int16_t s : buffer.as<std::int16_t>()) samples.push_back(static_cast<float>(s) / 32767.0f);
      break;
    case F::U16:
      for (std::uint16_t s : buffer.as<std::uint16_t>())
        samples.push_back((static_cast<float>(s) - 32767.5f) / 32767.5f);
      break;
    default:
      return {};
  }
  // A channel count of zero is treated as mono, which avoids a division by zero below.
  const std::size_t ch = std::max<std::uint16_t>(channels, 1);
  std::vector<float> mono;
  mono.reserve(samples.size() / ch);
  // Averages each frame: stereo 0.2 and 0.4 give 0.3. An incomplete frame at the end is dropped,
  // so five samples in stereo make two frames.
  for (std::size_t i = 0; i + ch <= samples.size(); i += ch) {
    float sum = 0;
    for (std::size_t c = 0; c < ch; ++c) sum += samples[i + c];
    mono.push_back(sum / static_cast<float>(ch));
  }
  return transcription::resample_linear(mono, rate, kTestSessionRate);
}

std::shared_ptr<TestSessionSlot> new_test_session_slot() { return std::make_shared<TestSessionSlot>(); }

std::optional<TestStopFlag> current_test_session(const ModelServices& services) {
  std::lock_guard lock(services.test_session->mutex);
  return services.test_session->flag;
}

void stop_test_session(const ModelServices& services) {
  auto flag = current_test_session(services);
  if (!flag) return;
  // Only asks: the session loop notices at a later turn, and the session's end clears the slot and
  // emits the event.
  flag->request_stop();
  QL_INFO(kTestSessionTag, "stop requested");
}

Task<Result<void>> start_transcription_test(const ModelServices& services,
                                            std::shared_ptr<app::SharedAppState> shared) {
  if (current_test_session(services)) co_return Result<void>{};
  auto& clock = services.clock();
  // The state lock is let go at the end of this block and taken anew for the server. Both attempts
  // have a time limit, so a busy state gives an error instead of a start that hangs.
  if (shared) {
    auto locked = co_await shared->try_lock_for(clock, kTestSessionStateLock);
    if (!locked) co_return fail("session-active: a recording is already running");
    if (co_await (*locked)->current_recording_id->get()) co_return fail("session-active: a recording is already running");
  }
  const std::string backend = recording_core::read_transcription_backend(services.settings);
  if (backend == "whisper" && !find_whisper_model(services.recorder()))
    co_return fail("no-engine: no transcription engine is ready yet");

  std::shared_ptr<transcription::LocalTranscriptionServerHandle> server;
  {
    if (!shared) co_return fail("no-engine: transcription state is busy");
    auto locked = co_await shared->try_lock_for(clock, kTestSessionServerLock);
    if (!locked) co_return fail("no-engine: transcription state is busy");
    // Started while the state is locked, so two tests cannot both start a server; it is stored
    // there, and a later test finds it.
    if (!(*locked)->local_transcription_server) {
      auto started = services.transcription->local->start(services.runtime, services.events, services.settings,
                                                          transcription::kLocalTranscriptionPort);
      if (!started)
        co_return fail(fmt::format("no-engine: transcription server failed to start ({})", started.error().message));
      (*locked)->local_transcription_server = *started;
    }
    server = (*locked)->local_transcription_server;
  }
  auto target = session_target(server);
  if (!target) co_return fail(fmt::format("no-engine: transcription server failed to start ({})", target.error().message));

  TestStopFlag flag;
  auto [tx, rx] = make_channel<AudioBlock>(kTestSessionChannelBlocks);
  auto [ready_tx, ready_rx] = make_oneshot<Result<void>>();
  {
    auto& slot = services.test_session;
    std::lock_guard lock(slot->mutex);
    // Joins old threads so that repeated tests do not pile them up. The new one goes into the slot
    // at once, so the destructor can stop and join it even if this start fails.
    slot->reap_locked();
    slot->captures.emplace_back(
        flag, std::jthread(run_test_capture, services.audio_devices, std::move(tx), flag, std::move(ready_tx)));
  }
  auto ready = co_await ready_rx.recv(&clock, clock.now() + kTestMicStartLimit);
  if (!ready || !*ready) {
    // A microphone that starts after this still finds the flag set and
    // closes at once.
    flag.request_stop();
    if (!ready) co_return fail("mic-permission: microphone did not start in time");
    co_return std::unexpected(ready->error());
  }
  // The slot and the started event come before the spawn. Otherwise a session that ends at once
  // could clear the slot first, leaving a dead flag that makes later starts return early, and its
  // end event could overtake the started one.
  set_test_session(services, flag);
  (void)services.events.emit("test-session-started", nlohmann::ordered_json::object());
  spawn_detached(
      services.runtime.executor(),
      [services, rx = std::move(rx), flag, target = std::move(*target)]() mutable -> Task<void> {
        co_await run_test_session(services, std::move(rx), flag, std::move(target));
      },
      "test-session");
  QL_INFO(kTestSessionTag, "started (backend: {})", backend);
  co_return Result<void>{};
}

}  // namespace ql::models
