/*
 * Streams two queues of live audio to a speech server over a WebSocket and hands the server's text
 * frames to the transcript handler. The loop repeats connection cycles: connect, send the start
 * message, make streaming passes until both queues are closed, then flush, send the end-of-stream
 * message and wait for late transcripts. A pass takes at most one event, after which audio moves
 * from the source buffers through the mixed buffer into frames. Buffers and counters belong to the
 * loop and outlive a connection, while the inbox and its detached reader serve just one.
 */
#include "transcription/asr_stream_client.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <variant>

#include <fmt/format.h>

#include "audio/audio_mixer.hpp"
#include "audio/mixing.hpp"
#include "audio/resample.hpp"
#include "core/logger.hpp"
#include "transcription/asr_messages.hpp"
#include "transcription/step_timeout.hpp"

namespace ql::transcription {

// Each row holds the limits for stale blocks in a queue, the buffer cap in frames and the longest
// wait after the end of the stream. An unknown backend gets the last row.
AsrAudioPolicy asr_audio_policy(std::string_view backend) {
  using std::chrono::milliseconds;
  if (backend == "deepgram" || backend == "ql_transcription") return {{80, 20, 12}, 8, milliseconds(10'000)};
  if (backend == "apple_speech") return {{80, 20, 8}, 12, milliseconds(10'000)};
  if (backend == "parakeet") return {{80, 20, 8}, 8, milliseconds(35'000)};
  return {{120, 40, 12}, 12, milliseconds(15'000)};
}

std::chrono::milliseconds asr_trailing_wait(const std::optional<std::string>& session_id,
                                            const AsrAudioPolicy& policy) {
  // A snippet's wait does not depend on the backend; a missing session id falls through to the
  // policy's wait.
  if (session_id && session_id->size() >= 8 && session_id->starts_with("snippet_"))
    return std::chrono::duration_cast<std::chrono::milliseconds>(kAsrSnippetTrailingWait);
  return policy.tail_wait_cap;
}

std::string asr_stream_url_from_environment() {
  if (const char* v = std::getenv("TRANSCRIBE_WS_URL")) return v;
  return kDefaultAsrUrl;
}

namespace {

// Puts the failed step in front of the reason, as in "ws ping failed: <reason>".
Result<void> asr_send_result(const net::NetResult<void>& r, std::string_view what) {
  if (r) return {};
  return fail(fmt::format("{}: {}", what, r.error().message));
}

}  // namespace

Task<Result<void>> send_asr_start(net::WebSocket ws, std::string message) {
  co_return asr_send_result(co_await ws.send(net::WsMessage::text(std::move(message))), "ws start send failed");
}

Task<Result<void>> send_asr_eos(net::WebSocket ws, std::string message) {
  co_return asr_send_result(co_await ws.send(net::WsMessage::text(std::move(message))), "ws eos send failed");
}

Task<Result<void>> send_asr_ping(net::WebSocket ws) {
  co_return asr_send_result(co_await ws.ping(), "ws ping failed");
}

// The parameters are values, so the coroutine's frame owns the samples and strings while it is
// suspended and the caller may drop its own.
Task<Result<void>> send_asr_audio_frame(net::WebSocket ws, std::vector<float> samples, std::string source,
                                        std::uint64_t seq, std::uint64_t samples_before,
                                        std::optional<std::string> session_id) {
  auto text = build_asr_audio_message(samples, source, seq, samples_before, session_id);
  QL_DEBUG("", "WS TX {} seq={} samples={}", source, seq, samples.size());
  co_return asr_send_result(co_await ws.send(net::WsMessage::text(std::move(text))), "ws send text failed");
}

namespace {

using AsrInbox = net::NetResult<net::WsEvent>;

// Forwards everything the server sends into the connection's inbox until
// the connection ends.
Task<void> asr_read_into_inbox(net::WebSocket ws, Sender<AsrInbox> inbox) {
  for (;;) {
    auto ev = co_await ws.receive();
    // Worked out before the event is moved away on the next line. The final close or error is
    // still forwarded, so the loop learns why the connection ended; the sender is then destroyed
    // with this coroutine.
    const bool last = !ev || std::holds_alternative<net::WsClose>(*ev);
    if (!co_await inbox.send(std::move(ev)) || last) co_return;
  }
}

// Drops the oldest samples and keeps the newest `cap`. With a cap of 64,000, a buffer of 72,000
// loses its first 8000, which is logged as 0.50s.
void asr_cap_buffer(std::vector<float>& buffer, std::size_t cap, std::string_view label) {
  if (buffer.size() <= cap) return;
  const std::size_t dropped = buffer.size() - cap;
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(dropped));
  QL_WARN("", "[{}] Dropped {:.2f}s of stale buffered live audio", label,
          static_cast<double>(dropped) / static_cast<double>(kLiveStreamRateHz));
}

// Dropped makes run() connect again, after a back-off if the connection was short; Finished means
// that the end of the stream was reached and its trailing wait is over.
enum class AsrConnectionEnd { Dropped, Finished };

// State of one stream across all its connections. The methods run one after another on the chain
// of coroutines below run(), and the detached reader touches no member, so nothing here is locked.
// The event bus and the clock are held by reference and must outlive the loop.
class AsrStreamLoop {
 public:
  AsrStreamLoop(EventBus& events, Clock& clock, AsrStreamOptions options, Receiver<audio::AudioBlock> mic,
                Receiver<audio::AudioBlock> speaker)
      : events_(events),
        clock_(clock),
        opt_(std::move(options)),
        policy_(asr_audio_policy(opt_.backend)),
        mic_(std::move(mic)),
        speaker_(std::move(speaker)),
        rng_(std::random_device{}()) {}

  Task<void> run() {
    for (;;) {
      // Connection cycle.
      if (!co_await still_recording()) {
        QL_INFO("[ASR]", "Recording stopped, exiting transcription loop");
        co_return;
      }
      refresh_closed(mic_, mic_closed_);
      refresh_closed(speaker_, speaker_closed_);
      // Closed queues alone do not end the loop: samples still in a source buffer get another
      // connection, which goes straight to finish_stream.
      if (queues_closed() && mic_buf_.empty() && speaker_buf_.empty()) co_return;
      auto connected = co_await connect();
      if (!connected) {
        QL_WARN("", "WS connect failed: {} (backing off {}ms)", connected.error().message, backoff_.count());
        if (!co_await back_off()) co_return;
        continue;
      }
      const Instant up_since = clock_.now();
      auto end = co_await run_connection(std::move(*connected));
      if (end == AsrConnectionEnd::Finished) continue;  // the checks above end the loop
      // A connection that lasted long enough resets the delay and is replaced at once. A shorter
      // one waits first; otherwise a server that accepts and then drops connections would be
      // called again without pause.
      if (clock_.now() - up_since >= kAsrStableConnection) {
        backoff_ = kAsrFirstBackoff;
      } else if (!co_await back_off()) {
        co_return;
      }
    }
  }

 private:
  Task<bool> still_recording() {
    if (!opt_.recording_active) co_return true;
    co_return co_await opt_.recording_active();
  }

  bool queues_closed() const { return mic_closed_ && speaker_closed_; }
  // A queue counts as closed once its producers are gone and it is empty
  // (an absent queue is closed from the start).
  static void refresh_closed(const Receiver<audio::AudioBlock>& q, bool& closed) {
    // The flag is set here but never cleared, so a closed queue stays closed for later
    // connections.
    if (!q || (q.is_disconnected() && q.size() == 0)) closed = true;
  }

  Task<net::NetResult<net::WebSocket>> connect() {
    // A connector supplied in the options replaces the real WebSocket connection entirely.
    if (opt_.connect) co_return co_await opt_.connect(opt_.url, opt_.headers);
    auto ex = co_await boost::asio::this_coro::executor;
    net::WsConnectOptions o;
    o.url = opt_.url;
    o.headers = opt_.headers;
    co_return co_await net::connect_websocket(ex, std::move(o));
  }

  // Waits the current back-off in steps of at most 500 ms, checking the
  // recording between steps; then doubles it. False when the recording
  // stopped meanwhile.
  Task<bool> back_off() {
    // Counts down a copy, so backoff_ keeps its full value for the doubling. A delay of 1200 ms is
    // slept as 500, 500 and 200.
    auto remaining = backoff_;
    while (remaining.count() > 0) {
      auto step = std::min(remaining, kAsrBackoffStep);
      co_await sleep_for(clock_, step);
      remaining -= step;
      if (!co_await still_recording()) {
        QL_INFO("[ASR]", "Recording stopped during backoff, exiting");
        co_return false;
      }
    }
    backoff_ = std::min(backoff_ * 2, kAsrMaxBackoff);
    co_return true;
  }

  // One connection from the start message to its drop (or to the end of
  // the stream's trailing wait).
  Task<AsrConnectionEnd> run_connection(net::WebSocket ws) {
    // A new channel for each connection keeps events left over from an old socket out of the new
    // one. The sending end moves to the reader, so the reader's exit shows up here as
    // Disconnected.
    auto [inbox_tx, inbox_rx] = make_channel<AsrInbox>(64);
    auto ex = co_await boost::asio::this_coro::executor;
    // Aborts the socket on every way out of this function, exceptions included. The detached
    // reader has a handle of its own, so letting go of this one would not be enough to end its
    // wait.
    struct Dropper {
      net::WebSocket ws;
      ~Dropper() { ws.abort(); }
    } dropper{ws};
    auto start_step = send_asr_start(ws, build_asr_start_message(opt_.session_id));
    auto started = co_await run_with_timeout(clock_, "ASR start message send", std::move(start_step));
    if (!started) {
      QL_WARN("[ASR]", "Start message send failed: {}", started.error().message);
      co_return AsrConnectionEnd::Dropped;
    }
    // Started after the start message has gone out, so a failed start leaves no reader behind.
    spawn_detached(ex, asr_read_into_inbox(ws, std::move(inbox_tx)), "asr-stream-reader");
    QL_INFO("", "WS connected (16k f32, {}s frames, backend={})", 0.5, opt_.backend);
    // The first ping is due at once; later ones follow from this instant.
    Instant next_ping = clock_.now();

    // Streaming passes.
    while (!queues_closed()) {
      auto outcome = co_await one_pass(ws, inbox_rx, next_ping);
      if (!outcome) co_return AsrConnectionEnd::Dropped;
      // Runs after every pass that keeps the connection, also one that merely timed out, so
      // buffered audio moves on without waiting for a new block.
      if (!co_await mix_and_send(ws)) co_return AsrConnectionEnd::Dropped;
    }
    co_return co_await finish_stream(ws, inbox_rx);
  }

  // Waits for one event of the pass; false when it ended the connection.
  Task<bool> one_pass(net::WebSocket& ws, Receiver<AsrInbox>& inbox, Instant& next_ping) {
    // The first ready source ends the pass. In a fixed order, a source that is ready every time
    // would starve those behind it, so the order is drawn anew for each pass.
    std::array<int, 4> order{0, 1, 2, 3};
    std::shuffle(order.begin(), order.end(), rng_);
    for (int source : order) {
      switch (source) {
        case 0:
          if (take_block(mic_, mic_closed_, mic_buf_, "ASR mic queue", "ASR mic buffer")) co_return true;
          break;
        case 1:
          if (take_block(speaker_, speaker_closed_, speaker_buf_, "ASR speaker queue", "ASR speaker buffer"))
            co_return true;
          break;
        case 2:
          if (auto item = inbox.try_recv()) co_return co_await handle_server(std::move(*item));
          break;
        default:
          if (clock_.now() >= next_ping) {
            // Advances from the due time and not from now, so late passes do not shift the rhythm;
            // after a long stall, the overdue pings go out one per pass.
            next_ping += kAsrPingPeriod;
            auto ping_step = send_asr_ping(ws);
            auto pinged = co_await run_with_timeout(clock_, "ASR ping send", std::move(ping_step));
            if (!pinged) {
              QL_WARN("", "WS ping failed: {}", pinged.error().message);
              co_return false;
            }
            co_return true;
          }
      }
    }
    // Nothing ready: wait for the server, the next ping or the next point
    // of the meeting mixer's 40 ms grid (also a point of a snippet's 20 ms
    // one): the stream runs on the mixer's thread, and a pass that wakes
    // with the mixer's tick costs the thread no wake-up of its own. Blocks
    // come at the mixer's ticks, so looking between them finds nothing.
    const Instant wake =
        std::min(floor_to_grid(clock_.now() + kAsrPassTimer, audio::kMixerMeetingTick), next_ping);
    // This waits on the inbox alone. A new audio block does not wake it and is found by the next
    // pass.
    auto item = co_await inbox.recv_until(&clock_, wake);
    if (item) co_return co_await handle_server(std::move(*item));
    // A timeout is the normal idle case and falls through to true, which keeps the connection.
    if (item.error() == RecvError::Disconnected) co_return false;  // the reader is gone
    co_return true;
  }

  // Moves audio from a queue into its source buffer; true means that the pass has had its event.
  // An empty queue and a closed one both give false, and a disconnected queue is marked closed on
  // the way.
  bool take_block(Receiver<audio::AudioBlock>& queue, bool& closed, std::vector<float>& buffer,
                  std::string_view queue_label, std::string_view buffer_label) {
    if (closed) return false;
    auto block = queue.try_recv();
    if (!block) {
      if (block.error() == RecvError::Disconnected) closed = true;
      return false;
    }
    auto samples = audio::drop_stale_live_audio_blocks(queue, std::move(*block), policy_.queue, queue_label);
    // Resampling comes before buffering, so the buffers, their caps and the frame size all count
    // samples at 16 kHz.
    auto resampled = audio::resample_audio(samples, audio::kPipelineSampleRate, kLiveStreamRateHz);
    buffer.insert(buffer.end(), resampled.begin(), resampled.end());
    asr_cap_buffer(buffer, cap(), buffer_label);
    return true;
  }

  // Applies to each of the three buffers on its own: 8 frames of 8000 samples are 64,000 samples,
  // or four seconds.
  std::size_t cap() const { return policy_.buffer_cap_frames * kAsrFrameSamples; }

  // False ends the connection. An ordinary close does so without a warning, while other read
  // errors are logged.
  Task<bool> handle_server(AsrInbox item) {
    if (!item) {
      if (item.error().kind != net::NetErrorKind::Closed) QL_WARN("", "WS read error: {}", item.error().message);
      co_return false;
    }
    if (std::holds_alternative<net::WsClose>(*item)) co_return false;
    auto& msg = std::get<net::WsMessage>(*item);
    if (msg.kind == net::WsMessageKind::Binary) {
      QL_DEBUG("", "WS RX binary {} bytes (ignored)", msg.data.size());
      co_return true;
    }
    // Awaited in place, so no audio is sent while a line is being stored; the blocks that arrive
    // meanwhile wait in their queues.
    co_await handle_asr_transcript_message(events_, std::move(msg.data), opt_.session_id, opt_.folder,
                                           opt_.database, opt_.outcome);
    co_return true;
  }

  void mix_buffers() {
    audio::mix_pending_samples(mic_buf_, speaker_buf_, mixed_, audio::kMicMixGain, audio::kSpeakerMixGain);
  }

  static void move_all(std::vector<float>& from, std::vector<float>& to) {
    to.insert(to.end(), from.begin(), from.end());
    from.clear();
  }

  // Sends frames of up to 8000 samples from the mixed buffer while at
  // least `min_frame` samples remain; false when a send failed.
  Task<bool> send_frames(net::WebSocket& ws, std::size_t min_frame, const char* step_name, const char* warning) {
    while (!mixed_.empty() && mixed_.size() >= min_frame) {
      const std::size_t n = std::min(kAsrFrameSamples, mixed_.size());
      // The frame leaves the buffer before it is sent, so a failed frame is not sent again, and
      // the next one takes over its sequence number and start time.
      std::vector<float> frame(mixed_.begin(), mixed_.begin() + static_cast<std::ptrdiff_t>(n));
      mixed_.erase(mixed_.begin(), mixed_.begin() + static_cast<std::ptrdiff_t>(n));
      // The mix of both sources travels under the single name "mic".
      auto step = send_asr_audio_frame(ws, std::move(frame), "mic", frames_sent_, samples_sent_, opt_.session_id);
      auto sent = co_await run_with_timeout(clock_, step_name, std::move(step));
      if (!sent) {
        QL_WARN("[ASR]", "{}: {}", warning, sent.error().message);
        co_return false;
      }
      // Counted after a successful send: frame 0 covers 0 to 0.5 seconds and frame 1 starts at
      // 0.5. The counters are not reset on a reconnect, so the server sees one continuous
      // numbering.
      ++frames_sent_;
      samples_sent_ += n;
    }
    co_return true;
  }

  Task<bool> mix_and_send(net::WebSocket& ws) {
    mix_buffers();
    // Audio from one side is held back until enough has gathered, which gives the other side time
    // to arrive and be mixed with it. Past that amount it is sent alone, without a mixing gain;
    // otherwise a silent source would hold up the other.
    if (!speaker_buf_.empty() && mic_buf_.empty() && speaker_buf_.size() >= kAsrOneSidedSamples)
      move_all(speaker_buf_, mixed_);
    else if (speaker_buf_.empty() && mic_buf_.size() >= kAsrOneSidedSamples)
      move_all(mic_buf_, mixed_);
    asr_cap_buffer(mixed_, cap(), "ASR mixed buffer");
    // Sends whole frames and leaves the rest for a later pass: of 20,000 samples, 16,000 go out in
    // two frames and 4000 stay.
    co_return co_await send_frames(ws, kAsrFrameSamples, "ASR mixed audio send", "Mixed audio send failed");
  }

  // Tail, end of stream and the trailing wait.
  Task<AsrConnectionEnd> finish_stream(net::WebSocket& ws, Receiver<AsrInbox>& inbox) {
    // Mixing comes first so that overlapping audio is combined and not laid end to end. What is
    // left is appended whatever its length, since no partner can arrive any more.
    mix_buffers();
    move_all(mic_buf_, mixed_);
    move_all(speaker_buf_, mixed_);
    // A minimum of one sample lets the last, shorter frame go out too.
    if (!co_await send_frames(ws, 1, "ASR tail mixed audio send", "Tail mixed audio send failed"))
      co_return AsrConnectionEnd::Dropped;

    QL_INFO("[ASR]", "TX: sending EOS (mixed flush complete)");
    auto eos = build_asr_eos_message(opt_.session_id);
    QL_INFO("[ASR]", "TX: control/eos");
    auto eos_step = send_asr_eos(ws, std::move(eos));
    auto sent = co_await run_with_timeout(clock_, "ASR EOS send", std::move(eos_step));
    // A failed end-of-stream message does not cut the wait short, because transcripts of audio
    // already sent may still arrive.
    if (!sent) QL_WARN("[ASR]", "EOS send failed: {}", sent.error().message);

    const auto limit = asr_trailing_wait(opt_.session_id, policy_);
    QL_INFO("[ASR]", "Waiting up to {}s for trailing transcript frames after EOS", limit.count() / 1000);
    // One deadline covers the whole wait; messages that arrive do not extend it.
    const Instant deadline = clock_.now() + limit;
    for (;;) {
      // Tested on every turn, so the time spent storing a line counts against the limit as well.
      if (clock_.now() >= deadline) {
        QL_INFO("[ASR]", "Timed out waiting for trailing transcript frames after EOS");
        break;
      }
      auto item = co_await inbox.recv_until(&clock_, deadline);
      if (!item) {
        if (item.error() == RecvError::TimedOut)
          QL_INFO("[ASR]", "Timed out waiting for transcription stream close after EOS");
        else
          QL_INFO("[ASR]", "Transcription stream ended after EOS");
        break;
      }
      // There are three layers here: `item` tells whether the inbox delivered, `*item` whether the
      // socket read succeeded, and `**item` is the event itself.
      if (!*item) {
        if (item->error().kind == net::NetErrorKind::Closed)
          QL_INFO("[ASR]", "Transcription stream ended after EOS");
        else
          QL_WARN("[ASR]", "Error while waiting for trailing transcript frames: {}", item->error().message);
        break;
      }
      if (std::holds_alternative<net::WsClose>(**item)) {
        QL_INFO("[ASR]", "Server closed the transcription stream after EOS");
        break;
      }
      auto& msg = std::get<net::WsMessage>(**item);
      if (msg.kind == net::WsMessageKind::Binary) {
        QL_DEBUG("[ASR]", "Ignoring {} trailing binary bytes after EOS", msg.data.size());
        continue;
      }
      co_await handle_asr_transcript_message(events_, std::move(msg.data), opt_.session_id, opt_.folder,
                                             opt_.database, opt_.outcome);
    }
    // Close, error and timeout all count as finished, so run() returns to its own checks without a
    // back-off.
    co_return AsrConnectionEnd::Finished;
  }

  EventBus& events_;
  Clock& clock_;
  AsrStreamOptions opt_;
  AsrAudioPolicy policy_;
  Receiver<audio::AudioBlock> mic_;
  Receiver<audio::AudioBlock> speaker_;
  bool mic_closed_ = false;
  bool speaker_closed_ = false;
  // Samples not yet mixed; they survive a dropped connection and are sent on the next one.
  std::vector<float> mic_buf_;
  std::vector<float> speaker_buf_;
  std::vector<float> mixed_;
  std::uint64_t frames_sent_ = 0;
  std::uint64_t samples_sent_ = 0;
  std::chrono::milliseconds backoff_ = kAsrFirstBackoff;
  std::minstd_rand rng_;
};

}  // namespace

Task<void> run_asr_stream(EventBus& events, Clock& clock, AsrStreamOptions options, Receiver<audio::AudioBlock> mic,
                          Receiver<audio::AudioBlock> speaker) {
  // The loop lives in this coroutine's frame until run() has completed, which run() needs because
  // it works on the object's members across its suspensions.
  auto loop = std::make_unique<AsrStreamLoop>(events, clock, std::move(options), std::move(mic), std::move(speaker));
  co_await loop->run();
}

}  // namespace ql::transcription
