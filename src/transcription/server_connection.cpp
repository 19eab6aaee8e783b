/*
 * Serves one live transcription WebSocket, taking audio frames in and sending transcript messages
 * back. A detached reader passes frames through a small inbox to the connection's loop, which
 * buffers mic and speaker samples apart, cuts 4-second chunks, tests them for speech and has them
 * transcribed by the local decoder or a remote service. The buffers, language and decoder are
 * touched by that one loop, which awaits each transcription before going on, so they need no lock.
 * An "eos" control message transcribes what is left in both buffers and then closes the socket.
 */
#include "transcription/server_connection.hpp"

#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <variant>

#include <fmt/format.h>
#include "core/nlohmann.hpp"

#include "app/memory_profiler.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "json/outside.hpp"
#include "transcription/speech_gate.hpp"
#include "transcription/step_timeout.hpp"
#include "transcription/transcription_server.hpp"

namespace ql::transcription {

// Keeps the newest samples and drops the oldest. With a cap of 128000, adding 16000 to a buffer of
// 120000 makes 136000, so 8000 are erased from the front and 0.50 s is logged.
void push_live_audio(std::deque<float>& buffer, std::span<const float> samples, std::size_t cap,
                     std::string_view label) {
  buffer.insert(buffer.end(), samples.begin(), samples.end());
  if (buffer.size() <= cap) return;
  const std::size_t surplus = buffer.size() - cap;
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(surplus));
  QL_WARN("[TranscriptServer]", "Dropped {:.2f}s of stale {} live audio", static_cast<double>(surplus) / 16000.0,
          label);
}

namespace {

using ServerInbox = net::NetResult<net::WsEvent>;

// Wall-clock time for message stamps; the tick schedule compares Instants instead.
std::int64_t server_now_ms(Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
}

struct ServerLevels {
  float rms = 0;
  float peak = 0;
  double mean_square = 0;
};

ServerLevels server_levels(std::span<const float> s) {
  ServerLevels l;
  // Silence levels for an empty span, which also avoids dividing by zero below.
  if (s.empty()) return l;
  double sum = 0;
  for (float v : s) {
    // Summed in double, since adding tens of thousands of small squares in float would lose
    // precision.
    sum += static_cast<double>(v) * v;
    l.peak = std::max(l.peak, std::fabs(v));
  }
  l.mean_square = sum / static_cast<double>(s.size());
  l.rms = static_cast<float>(std::sqrt(l.mean_square));
  return l;
}

// Reads frames into the inbox; ends after the peer's close, the end of the
// stream, or kServerMaxReceiveErrors errors in a row.
Task<void> server_read_into_inbox(net::WebSocket ws, Sender<ServerInbox> inbox) {
  int errors = 0;
  for (;;) {
    auto ev = co_await ws.receive();
    bool last = false;
    if (!ev) {
      // Closed ends the reader at once; other errors must repeat without a good frame between
      // them, as each success resets the count.
      last = ev.error().kind == net::NetErrorKind::Closed || ++errors >= kServerMaxReceiveErrors;
    } else {
      errors = 0;
      last = std::holds_alternative<net::WsClose>(*ev);
    }
    // The last event is delivered too, so the loop sees the close itself. A failed send means the
    // receiving side is gone.
    if (!co_await inbox.send(std::move(ev)) || last) co_return;
  }
}

// State and loop of a single connection. The object must outlive run, whose coroutine and helpers
// use its members throughout.
class TranscriptConnection {
 public:
  TranscriptConnection(net::WebSocket ws, ServerConnectionContext ctx, TranscriptionBackend backend)
      : ws_(std::move(ws)), ctx_(std::move(ctx)), backend_(std::move(backend)), rng_(std::random_device{}()) {}

  // The model is loaded before the language is chosen, because the choice asks the model which
  // codes it knows. Reading starts after both, so no frame is handled with half the setup done.
  Task<void> run(std::optional<std::filesystem::path> model_path) {
    QL_INFO("[TranscriptServer]", "New WebSocket connection established (backend: {})", backend_debug_text(backend_));
    cap_ = live_buffer_cap(backend_);
    QL_INFO("[TranscriptServer]", "live buffer policy: min={} samples max={} samples", kServerChunkSamples, cap_);
    // The GPU shader folder only matters for another platform's GPU
    // backend; on Linux GGML_METAL_PATH_RESOURCES is never set.
    if (backend_.kind == TranscriptionBackendKind::Parakeet && ctx_.events)
      emit_transcription_setup_error(*ctx_.events, "Parakeet transcription unavailable",
                                     "This build was not compiled with Parakeet support.");
    // A failed load does not end the connection: the decoder stays null and local chunks yield no
    // text.
    if (backend_.whisper_family()) co_await load_model(std::move(model_path));
    // Without a loaded model, as with the remote backends, a code is accepted by its length alone,
    // 2 or 3 characters.
    language_ = preferred_transcription_language(ctx_.read_setting, [this](std::string_view code) {
      return model_ ? model_->knows_language(code) : code.size() >= 2 && code.size() <= 3;
    });
    if (language_) QL_INFO("[TranscriptServer]", "Using preferred language: {}", *language_);
    working_language_ = language_;

    auto ex = co_await boost::asio::this_coro::executor;
    // A few messages only: the socket's own read-ahead is bounded in bytes,
    // and so, with this, is everything read ahead of this loop.
    auto [inbox_tx, inbox_rx] = make_channel<ServerInbox>(kServerInboxMessages);
    // The reader owns the inbox's sender, so once it returns the loop can find the inbox
    // disconnected.
    spawn_detached(ex, server_read_into_inbox(ws_, std::move(inbox_tx)), "transcript-server-reader");
    // The first tick is due immediately; the period applies from then on.
    Instant next_tick = ctx_.clock.now();

    // The greeting has no sequence number and so uses none up.
    TranscriptMessage greeting{kServerGreetingText, server_now_ms(ctx_.clock), "system", true, std::nullopt};
    co_await send(greeting);

    for (bool open = true; open;) {
      const bool tick_due = ctx_.clock.now() >= next_tick;
      std::optional<ServerInbox> frame;
      // When a tick is due, a coin toss decides whether to look for a frame first. Without it a
      // steady stream of frames could hold ticks back for good, or overdue ticks could hold back
      // the frames.
      if (!tick_due || std::bernoulli_distribution(0.5)(rng_)) {
        std::expected<ServerInbox, RecvError> item = std::unexpected(RecvError::Empty);
        // With a tick due this only looks into the inbox; otherwise it sleeps until a frame
        // arrives or the tick time comes.
        if (tick_due)
          item = inbox_rx.try_recv();
        else
          item = co_await inbox_rx.recv_until(&ctx_.clock, next_tick);
        if (item) {
          frame = std::move(*item);
        } else if (item.error() == RecvError::Disconnected) {
          QL_INFO("[TranscriptServer]", "WebSocket receiver closed, exiting loop");
          break;
        }
      }
      if (frame) {
        open = co_await handle_frame(std::move(*frame));
        // Until the connection first hears speech, a chunk is cut as soon
        // as its 4 s have arrived rather than at the next tick: the first
        // live line then waits for no tick (up to 2 s sooner on the 3 s
        // grid). Later chunks keep the tick's pace.
        if (open && !heard_speech_ && (mic_.size() >= kServerChunkSamples || speaker_.size() >= kServerChunkSamples))
          co_await cut_chunks();
        // A tick that is due stays due and is considered again on the next pass.
        continue;
      }
      if (ctx_.clock.now() < next_tick) continue;
      // Missed ticks are skipped, not caught up.
      while (next_tick <= ctx_.clock.now()) next_tick += kServerTickPeriod;
      // The next tick is already set, so time spent transcribing counts towards the coming period.
      // With a 3 s grid, a tick due at 9 but reached at 16.5 is followed by one at 18.
      co_await tick();
    }
    QL_INFO("[TranscriptServer]", "WebSocket handler closing, connection ended");
    // Reached however the loop ended, also after end_of_stream has attempted the closing
    // handshake.
    ws_.abort();
  }

 private:
  // A path passed in wins over the search. Each early return leaves decoder_ null; if only the
  // decoder fails, model_ remains set and still answers language questions.
  Task<void> load_model(std::optional<std::filesystem::path> passed) {
    if (!ctx_.load_model || !ctx_.inference) co_return;
    const bool searched = !passed;
    std::optional<std::filesystem::path> path = std::move(passed);
    if (!path && ctx_.find_model) path = ctx_.find_model();
    if (!path) co_return;
    // With an error code, exists does not throw, and a path that cannot be examined counts as
    // absent.
    std::error_code ec;
    if (!std::filesystem::exists(*path, ec)) co_return;  // vanished since the search: silently none
    // The work gets its own copies of the loader and path, so it does not reach back into this
    // object.
    auto load = ctx_.load_model;
    auto file = *path;
    auto work = [load, file]() -> Result<std::shared_ptr<SpeechModel>> { return load(file); };
    auto model = co_await ctx_.inference->run(std::move(work));
    if (!model) {
      QL_WARN("", "{}", searched ? "Failed to load discovered Whisper model" : "Failed to load configured Whisper model");
      co_return;
    }
    QL_INFO("", "{}", searched ? "Loaded discovered model for session" : "Whisper model loaded once for this session");
    model_ = *model;
    auto m = model_;
    // Holds a share of the model, which keeps it alive while the decoder is being made.
    auto make = [m]() { return m->create_decoder(); };
    auto decoder = co_await ctx_.inference->run(std::move(make));
    if (!decoder) {
      QL_WARN("", "Failed to create Whisper state: {}", decoder.error().message);
      co_return;
    }
    QL_INFO("", "Created Whisper state once for session (will reuse for all transcriptions)");
    decoder_ = std::shared_ptr<SpeechDecoder>(std::move(*decoder));
  }

  // A message that cannot be encoded is dropped and a failed send is ignored; the loop learns of a
  // closed socket through the reader.
  Task<void> send(const TranscriptMessage& message) {
    auto text = encode_transcript_message(message);
    if (!text) co_return;
    (void)co_await ws_.send(net::WsMessage::text(std::move(*text)));
  }

  // False when the connection is to close.
  Task<bool> handle_frame(ServerInbox frame) {
    if (!frame) {
      if (frame.error().kind == net::NetErrorKind::Closed) {
        QL_INFO("[TranscriptServer]", "WebSocket receiver closed, exiting loop");
        co_return false;
      }
      co_return true;  // the reader ends the connection once errors repeat
    }
    if (std::holds_alternative<net::WsClose>(*frame)) {
      QL_INFO("[TranscriptServer]", "WebSocket received close message");
      co_return false;
    }
    auto& msg = std::get<net::WsMessage>(*frame);
    // Binary frames are raw mic samples and skip the silence test that on_audio applies.
    if (msg.kind == net::WsMessageKind::Binary) {
      // Whole 32-bit samples only; a frame too short to hold one carries none.
      if (msg.data.size() < sizeof(float)) co_return true;
      // The division rounds down: 10 bytes hold 2 samples and the last 2 bytes are ignored. The
      // copy avoids reading floats from bytes that may not be aligned for them.
      std::vector<float> samples(msg.data.size() / sizeof(float));
      std::memcpy(samples.data(), msg.data.data(), samples.size() * sizeof(float));  // little-endian host
      push_live_audio(mic_, samples, cap_, "mic");
      co_return true;
    }
    // Tries the quick audio reader before building a JSON tree. Audio it does not recognise can
    // still be picked up by audio_message_of below.
    if (auto audio = read_audio_message_fast(msg.data)) {
      on_audio(std::move(*audio));
      co_return true;
    }
    // Refused past the nesting bound before the tree is built.
    auto parsed = json::parse_outside(msg.data);
    if (!parsed) {
      // A bare ping is not valid JSON, so it is answered on the parse failure path.
      if (msg.data == "ping") (void)co_await ws_.send(net::WsMessage::text("pong"));
      co_return true;
    }
    const auto& j = *parsed;
    // The key is checked before it is read, because operator[] on a const object must not be given
    // a missing key.
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) co_return true;
    const auto type = j["type"].get<std::string>();
    if (type == "start") {
      QL_INFO("", "WS start received");
    } else if (auto audio = audio_message_of(j)) {
      on_audio(std::move(*audio));
    } else if (type == "control" && j.contains("op") && j["op"] == "eos") {
      // Returning false ends the loop, so frames still waiting in the inbox are not handled.
      co_await end_of_stream();
      co_return false;
    }
    co_return true;
  }

  void on_audio(AudioMessage audio) {
    const std::vector<float>& samples = audio.samples;
    const std::string& source = audio.source;
    if (samples.empty()) return;
    const auto l = server_levels(samples);
    QL_DEBUG("", "Received {} audio chunk, {} samples, RMS: {:.4f}, Max: {:.4f}", source, samples.size(), l.rms,
             l.peak);
    // Silent pieces never enter the buffers, so a 4-second chunk may join audio that was further
    // apart in time.
    if (l.rms < kServerSilenceRms) {
      QL_DEBUG("", "Ignoring silent audio (RMS {:.4f} < {:.4f})", l.rms, kServerSilenceRms);
      return;
    }
    // Samples of any other source are discarded.
    if (source == "mic")
      push_live_audio(mic_, samples, cap_, "mic");
    else if (source == "speaker")
      push_live_audio(speaker_, samples, cap_, "speaker");
  }

  // Asking for more than is held gives everything; the clamp keeps both iterator ranges inside the
  // buffer.
  static std::vector<float> take_front(std::deque<float>& buffer, std::size_t n) {
    n = std::min(n, buffer.size());
    std::vector<float> out(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }

  Task<void> tick() {
    ++ticks_;
    if (ticks_ % 10 == 0) app::check_memory_usage(fmt::format("transcription-tick-{}", ticks_));
    co_await cut_chunks();
  }

  // Cuts a 4 s chunk from each buffer that holds one, mic first, and
  // transcribes those the speech gate passes.
  Task<void> cut_chunks() {
    // One chunk per source and call: of 144000 samples, 64000 are taken and 80000 wait. The chunk
    // leaves the buffer before the speech test, so one that fails is dropped and not tried again.
    if (mic_.size() >= kServerChunkSamples) {
      auto chunk = take_front(mic_, kServerChunkSamples);
      auto r = analyze_speech_activity(chunk, mic_speech_config());
      if (r.speech) {
        // Set by the speech test, even if no text follows, and it ends early cutting for both
        // sources.
        heard_speech_ = true;
        QL_DEBUG("", "Voice detected - transcribing {} mic samples, RMS: {:.4f} (noise {:.4f}, thr {:.4f}, voiced {:.0f}%)",
                 chunk.size(), r.rms, r.noise_level, r.threshold, r.voiced_share * 100);
        // Awaited, so the speaker chunk starts after the mic text has gone out and the shared
        // decoder serves one chunk at a time.
        co_await transcribe_and_send(std::move(chunk), "Mic", "mic");
      } else {
        QL_DEBUG("",
                 "Skipping mic transcription (no speech): RMS {:.4f}, max {:.4f}, noise {:.4f}, thr {:.4f}, voiced "
                 "{:.0f}% (abs {:.0f}%), spread {:.2f}, avg_zcr {:.4f}",
                 r.rms, r.peak, r.noise_level, r.threshold, r.voiced_share * 100, r.absolute_voiced_share * 100,
                 r.spread, r.mean_zcr);
      }
    }
    if (speaker_.size() >= kServerChunkSamples) {
      auto chunk = take_front(speaker_, kServerChunkSamples);
      const auto l = server_levels(chunk);
      // Both limits must be passed, and the mean square is the stricter. An RMS of 0.002 exceeds
      // 0.0015, but its square, 0.000004, is below 0.000005.
      const bool has_audio = l.rms > 0.003f / 2 && l.mean_square > 0.00001 / 2;
      auto r = analyze_speech_activity(chunk, speaker_speech_config());
      if (has_audio && r.speech) {
        heard_speech_ = true;
        QL_DEBUG("", "Audio detected - transcribing {} speaker samples, RMS: {:.4f}", chunk.size(), r.rms);
        co_await transcribe_and_send(std::move(chunk), "Speaker", "speaker");
      } else {
        QL_DEBUG("",
                 "Skipping speaker transcription: has_audio={}, RMS {:.4f}, noise {:.4f}, thr {:.4f}, voiced "
                 "{:.0f}% (abs {:.0f}%), spread {:.2f}, avg_zcr {:.4f}",
                 has_audio, r.rms, r.noise_level, r.threshold, r.voiced_share * 100, r.absolute_voiced_share * 100,
                 r.spread, r.mean_zcr);
      }
    }
  }

  // The backend's text of one chunk, or nothing.
  Task<std::optional<std::string>> transcribe(std::vector<float> chunk) {
    using K = TranscriptionBackendKind;
    if (backend_.kind == K::Parakeet) co_return std::nullopt;
    if (backend_.remote()) {
      const bool groq = backend_.kind == K::Groq;
      if (!ctx_.remote) {
        QL_WARN("", "{}", groq ? "Groq transcription failed" : "OpenAI transcription failed");
        co_return std::nullopt;
      }
      // Remote calls get the language from the settings, or none; a language detected by the local
      // model is not used here.
      auto call = ctx_.remote->transcribe(groq ? RemoteSpeechProvider::Groq : RemoteSpeechProvider::OpenAI,
                                          encode_wav_pcm16_mono16k(chunk), "chunk.wav",
                                          remote_model_or_default(backend_), language_);
      auto text = co_await std::move(call);
      if (!text) {
        QL_WARN("", "{}", groq ? "Groq transcription failed" : "OpenAI transcription failed");
        co_return std::nullopt;
      }
      // Blank text counts as nothing, but other remote text is passed on untrimmed, unlike the
      // local result.
      if (text::trim_white_space(*text).empty()) co_return std::nullopt;
      co_return std::move(*text);
    }
    if (!decoder_ || !ctx_.inference || chunk.empty()) co_return std::nullopt;
    const bool multilingual = model_ && model_->multilingual();
    // A model that is not multilingual is told "en" whatever the setting. A multilingual one may
    // get no language, which leaves it to detect one.
    auto params = live_chunk_decode_params(multilingual ? working_language_ : std::optional<std::string>("en"));
    auto decoder = decoder_;
    // The work holds a share of the decoder and owns the samples, so neither depends on this
    // coroutine's locals.
    auto work = [decoder, chunk = std::move(chunk), params]() { return decoder->transcribe(chunk, params); };
    auto out = co_await ctx_.inference->run(std::move(work));
    if (!out) {
      QL_WARN("", "Whisper transcription failed");
      co_return std::nullopt;
    }
    // The first detected language is kept for all later local chunks; a language from the settings
    // is never replaced.
    if (multilingual && !working_language_ && out->detected_language) {
      working_language_ = out->detected_language;
      QL_INFO("[TranscriptServer]", "Detected language: {}", *working_language_);
    }
    std::string text;
    // Segments are joined with blanks and the trailing one is trimmed. The result may be an empty
    // string, so callers test for that as well as for none.
    for (const auto& s : out->segments) text += s + " ";
    co_return std::string(text::trim_white_space(text));
  }

  Task<void> send_transcript(std::string text, std::string source) {
    // fetch_add answers the old value: with the counter at 4 this message gets 5. Numbers are
    // taken only for text about to be sent, so filtered chunks leave no gaps.
    const auto seq = ctx_.sequence->fetch_add(1) + 1;
    TranscriptMessage m{std::move(text), server_now_ms(ctx_.clock), std::move(source), true, seq};
    co_await send(m);
  }

  // Filters between transcription and sending: empty text and text judged a hallucination stop
  // here, before a sequence number is taken.
  Task<void> transcribe_and_send(std::vector<float> chunk, const char* label, const char* source) {
    if (backend_.kind == TranscriptionBackendKind::Parakeet) {
      QL_WARN("", "Parakeet feature not enabled");
      co_return;
    }
    auto text = co_await transcribe(std::move(chunk));
    if (!text || text->empty()) co_return;
    if (is_hallucination(*text)) {
      QL_DEBUG("", "{}", std::string(source) == "mic" ? "Filtered mic hallucination" : "Filtered speaker hallucination");
      co_return;
    }
    QL_DEBUG("", "[{}] transcription ready ({} chars)", label, text->size());
    co_await send_transcript(std::move(*text), source);
  }

  // Transcribes each remainder in one piece, mic first, whatever its length up to the cap. It
  // calls transcribe directly, so neither the speech test nor the hallucination filter applies to
  // these last samples.
  Task<void> end_of_stream() {
    for (auto [buffer, source] : {std::pair{&mic_, "mic"}, std::pair{&speaker_, "speaker"}}) {
      if (buffer->empty()) continue;
      auto chunk = take_front(*buffer, buffer->size());
      auto text = co_await transcribe(std::move(chunk));
      if (text && !text->empty()) co_await send_transcript(std::move(*text), source);
    }
    // A close frame without a status code; its handshake is bounded.
    auto ws = ws_;
    // The socket is passed as a parameter because a coroutine keeps its parameters in its frame,
    // while captures would vanish with the lambda object.
    auto closing = [](net::WebSocket w) -> Task<Result<void>> {
      auto r = co_await w.close(0);
      if (!r) co_return fail(r.error().message);
      co_return Result<void>{};
    }(ws);
    (void)co_await run_with_timeout(ctx_.clock, "Server close", std::move(closing));
  }

  net::WebSocket ws_;
  ServerConnectionContext ctx_;
  TranscriptionBackend backend_;
  // Replaced at the start of run by the backend's own cap; 128000 samples are 8 s at 16 kHz.
  std::size_t cap_ = 128000;
  std::deque<float> mic_;
  std::deque<float> speaker_;
  std::shared_ptr<SpeechModel> model_;
  // Null until load_model succeeds, and then reused for each local chunk of the connection.
  std::shared_ptr<SpeechDecoder> decoder_;
  std::optional<std::string> language_;
  // Starts as language_ and may be filled once by detection; only the local decoder reads it.
  std::optional<std::string> working_language_;
  std::uint32_t ticks_ = 0;
  // Whether a chunk of either source has passed the speech gate.
  bool heard_speech_ = false;
  // Used for the coin toss between a due tick and a waiting frame.
  std::minstd_rand rng_;
};

}  // namespace

// The connection object is owned by this coroutine's frame, so it lives until run has finished.
Task<void> handle_transcript_socket(net::WebSocket ws, ServerConnectionContext ctx, TranscriptionBackend backend,
                                    std::optional<std::filesystem::path> model_path) {
  auto conn = std::make_unique<TranscriptConnection>(std::move(ws), std::move(ctx), std::move(backend));
  co_await conn->run(std::move(model_path));
}

}  // namespace ql::transcription
