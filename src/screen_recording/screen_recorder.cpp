/*
 * Records one display or window into an MP4 file, with a sound track when asked for. A start
 * resolves the source id to a fixed picture size, then runs a capture thread, and a mixer thread
 * if there is sound. The mixer queues audio blocks on a channel, and the capture thread drains
 * them into the encoder as it handles frames. The threads and the recorder share flags, a mutex
 * and the handler through the session. A stop raises the flags, joins the capture thread, finishes
 * the file and then joins the mixer.
 */
#include "screen_recording/screen_recorder.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/thread_name.hpp"
#include "screen_recording/screen_capture_sources.hpp"

namespace ql::screen_recording {
namespace {

// The capture thread's halt flag, with a wake-up for its frame pacing.
struct CaptureControl {
  std::mutex mutex;
  std::condition_variable wake;
  bool halt = false;

  // The flag changes under the mutex, so a waiter cannot test it, miss this notification and then
  // sleep on until its deadline.
  void request_halt() {
    std::lock_guard lock(mutex);
    halt = true;
    wake.notify_all();
  }
  // Waits until `deadline`; true when halted.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    // The predicate is tested before the first sleep too, so a halt requested earlier returns true
    // at once, even when the deadline has already passed. False means the deadline came without a
    // halt.
    return wake.wait_until(lock, deadline, [this] { return halt; });
  }
  bool halted() {
    std::lock_guard lock(mutex);
    return halt;
  }
};

// What a source id resolves to.
struct CaptureTarget {
  // Selects which field below counts: display_index when true, window when false.
  bool is_display = false;
  std::size_t display_index = 0;
  std::uint64_t window = 0;
  RecordingSize size;
};

// Runs before any thread or encoder exists, so a bad id fails the start with nothing to undo. The
// size it returns stays the recording's size to the end.
Result<CaptureTarget> resolve_capture_target(platform::ScreenCapture& screen, const std::string& source_id) {
  CaptureTarget target;
  if (source_id.starts_with("display:")) {
    auto number = parse_source_number(std::string_view(source_id).substr(8));
    if (!number) return fail(fmt::format("Invalid display id: {}", source_id));
    if (*number == 0)
      return fail(fmt::format("Display {} not found: {}", *number, "The monitor index must be greater than zero."));
    auto displays = screen.displays();
    if (!displays)
      return fail(fmt::format("Display {} not found: {}", *number,
                              fmt::format("Failed to list displays: {}", displays.error().message)));
    for (std::size_t p = 0; p < displays->size(); ++p) {
      // The id's number is compared with the one display_number gives for the device name and
      // position, while display_index keeps the position in the list, which is what grab_display
      // is given.
      if (display_number((*displays)[p].device_name, p) != *number) continue;
      const auto& d = (*displays)[p];
      if (!d.width || !d.height || *d.width == 0 || *d.height == 0)
        return fail("Failed to get the monitor's display settings.");
      target.is_display = true;
      target.display_index = p;
      // Clearing the lowest bit rounds down to even: 1367x769 becomes 1366x768. Frames that still
      // arrive at the odd size then differ from the recording size and are cropped in
      // handle_screen_frame.
      target.size = {*d.width & ~1u, *d.height & ~1u};
      return target;
    }
    return fail(fmt::format("Display {} not found: {}", *number, "Failed to find the specified monitor."));
  }
  if (source_id.starts_with("window:")) {
    auto handle = parse_source_number(std::string_view(source_id).substr(7));
    if (!handle) return fail(fmt::format("Invalid window id: {}", source_id));
    if (!is_capturable_window(screen, *handle)) return fail("The selected window is no longer available.");
    auto window = screen.window(*handle);
    if (!window || !window->rect) return fail("Failed to read the window's rectangle.");
    target.window = *handle;
    target.size = even_recording_size(window->rect->width, window->rect->height);
    return target;
  }
  return fail(fmt::format("Unknown source id: {}", source_id));
}

// Counts whole ticks of 100 ns, dropping any remainder: one second is 10,000,000 and 33,333,333 ns
// is 333,333.
std::int64_t hundred_nanos(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(d).count();
}

}  // namespace

RecordingSize even_recording_size(std::int64_t width, std::int64_t height) {
  auto side = [](std::int64_t v) {
    // Clamping comes before the narrowing cast, so a negative or huge value cannot wrap around.
    // For example -5 gives 2, 3 gives 2 and 801 gives 800.
    const auto clamped = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 2, UINT32_MAX));
    return clamped & ~1u;
  };
  return {side(width), side(height)};
}

std::uint32_t screen_video_bit_rate(RecordingSize size) {
  // One side is widened first so that the product is computed in 64 bits. 1920x1080 gives
  // 4,147,200; 640x480 gives 614,400 and is raised to 2,000,000; 3840x2160 gives 16,588,800 and is
  // cut to 16,000,000.
  const std::uint64_t bits = static_cast<std::uint64_t>(size.width) * size.height * 2;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bits, kMinVideoBitRate, kMaxVideoBitRate));
}

// ---------------------------------------------------------- frame handler

Result<std::unique_ptr<ScreenFrameHandler>> ScreenFrameHandler::create(
    platform::MediaCodecs& codecs, const std::filesystem::path& output_path, RecordingSize size,
    std::uint32_t bit_rate, std::optional<Receiver<ScreenPcmBlock>> audio_in,
    std::shared_ptr<std::atomic<bool>> stop_requested, std::shared_ptr<std::atomic<bool>> finalized) {
  platform::Mp4Spec spec;
  spec.width = size.width;
  spec.height = size.height;
  spec.frame_rate = kScreenFrameRate;
  spec.video_bit_rate = bit_rate;
  // The file gets a sound track only when there is a receiver to feed it. The 2 channels here must
  // match the division by 2 in send_queued_audio.
  if (audio_in) spec.audio = platform::Mp4AudioSpec{kScreenAudioRate, 2, kScreenAudioBitRate};
  auto encoder = codecs.create_mp4(output_path, spec);
  if (!encoder) return fail(fmt::format("Failed to create video encoder: {}", encoder.error().message));
  // The constructor is private, so std::make_unique could not call it.
  auto handler = std::unique_ptr<ScreenFrameHandler>(new ScreenFrameHandler());
  handler->encoder_ = std::move(*encoder);
  handler->audio_in_ = std::move(audio_in);
  handler->stop_requested_ = std::move(stop_requested);
  handler->finalized_ = std::move(finalized);
  handler->size_ = size;
  return handler;
}

// Needs both audio_in_ and encoder_ to be set; handle_screen_frame checks them before calling. It
// takes what is queued now and never waits for more.
void ScreenFrameHandler::send_queued_audio() {
  while (true) {
    auto block = audio_in_->try_recv();
    if (!block) return;
    if (auto sent = encoder_->write_audio(*block); !sent) {
      QL_WARN("[ScreenRec]", "send_audio_buffer failed: {}", sent.error().message);
      return;  // this block is lost; the rest wait for the next frame
    }
    // A block holds two samples per audio frame, so 960 samples count as 480 frames. The sum below
    // stops at the largest value instead of wrapping to a small one.
    const std::uint64_t frames = block->size() / 2;
    audio_frames_sent_ = audio_frames_sent_ > std::numeric_limits<std::uint64_t>::max() - frames
                             ? std::numeric_limits<std::uint64_t>::max()
                             : audio_frames_sent_ + frames;
  }
}

Result<void> ScreenFrameHandler::handle_screen_frame(const platform::ScreenFrame& frame, Instant captured_at,
                                                     const std::function<void()>& halt) {
  // Tested first, so a frame grabbed while a stop is under way is not encoded but closes the file
  // instead.
  if (stop_requested_->load()) {
    finalize_screen_encoder();
    halt();
    return {};
  }
  // The encoder is gone once the file is finished; a later frame is dropped and counts as success.
  if (!encoder_) return {};
  if (!first_frame_time_) {
    first_frame_time_ = captured_at;
    // Sound captured while the encoder was still being set up would play
    // ahead of the picture for the whole recording: both tracks begin at
    // the first frame.
    if (audio_in_)
      while (audio_in_->try_recv()) {
      }
  } else if (audio_in_) {
    send_queued_audio();
  }
  // Times are relative to the first frame, which gets 0. A frame captured 100 ms after it gets
  // 1,000,000.
  const std::int64_t time = hundred_nanos(captured_at - *first_frame_time_);
  std::span<const std::uint8_t> pixels = frame.bgra;
  std::uint32_t stride = frame.stride;
  if (frame.width != size_.width || frame.height != size_.height) {
    // The item changed size: its picture goes to the top-left corner of an
    // opaque black picture of the recording size, the rest cut off.
    const std::size_t out_stride = static_cast<std::size_t>(size_.width) * 4;
    fitted_.resize(out_stride * size_.height);
    // The whole buffer is painted for each such frame, since it is reused and would otherwise show
    // the previous picture wherever the new one does not reach.
    for (std::size_t i = 0; i < fitted_.size(); i += 4) {
      fitted_[i] = fitted_[i + 1] = fitted_[i + 2] = 0;
      fitted_[i + 3] = 0xFF;
    }
    const std::size_t rows = std::min(frame.height, size_.height);
    // Only the overlap is copied. A 1000x500 frame in an 800x600 recording gives 500 rows of 3200
    // bytes and leaves the lowest 100 rows black. Source rows advance by the frame's own stride,
    // which may differ from the output's.
    const std::size_t row_bytes = static_cast<std::size_t>(std::min(frame.width, size_.width)) * 4;
    for (std::size_t r = 0; r < rows; ++r)
      std::memcpy(fitted_.data() + r * out_stride, frame.bgra.data() + r * frame.stride, row_bytes);
    // The span points into a member, so the pixels outlive this block and are still there for the
    // write below.
    pixels = fitted_;
    stride = static_cast<std::uint32_t>(out_stride);
  }
  if (auto sent = encoder_->write_video_frame(pixels, stride, time); !sent) {
    QL_ERROR("[ScreenRec]", "send_frame failed: {}", sent.error().message);
    finalize_screen_encoder();
    halt();
    return fail(fmt::format("send_frame failed: {}", sent.error().message));
  }
  ++frames_sent_;
  return {};
}

// The capture thread returns right after this call, but the session stays in its slot, so a new
// start is refused until stop_screen_capture has run.
void ScreenFrameHandler::handle_capture_closed(const std::function<void()>& halt) {
  halt();
  QL_INFO("[ScreenRec]", "Captured window closed; finalizing");
  finalize_screen_encoder();
}

void ScreenFrameHandler::finalize_screen_encoder() {
  // Moving the encoder out leaves the member null, so a second call skips finish and only sets the
  // flag again.
  if (auto encoder = std::move(encoder_)) {
    encoder_.reset();
    if (auto finished = encoder->finish(); finished)
      QL_INFO("[ScreenRec]", "Encoder finalized after {} frames", frames_sent_);
    else
      QL_ERROR("[ScreenRec]", "Encoder finish failed: {}", finished.error().message);
  }
  finalized_->store(true);
}

// ---------------------------------------------------------------- recorder

struct ScreenRecorder::Session {
  // These members are shared pointers because the thread functions hold their own copies of the
  // ones they use.
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finalized = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CaptureControl> control = std::make_shared<CaptureControl>();
  std::shared_ptr<std::mutex> handler_mutex = std::make_shared<std::mutex>();
  // Built on the capture thread; guarded by handler_mutex.
  std::shared_ptr<std::unique_ptr<ScreenFrameHandler>> handler =
      std::make_shared<std::unique_ptr<ScreenFrameHandler>>();
  // What the capture thread ended with (set before it ends).
  std::shared_ptr<std::optional<Error>> capture_error = std::make_shared<std::optional<Error>>();
  // Both threads must be joined before the session is destroyed, as destroying a joinable
  // std::thread ends the program. The failed start and the stop each do so.
  std::thread capture_thread;
  std::optional<std::thread> mixer_thread;
};

ScreenRecorder::ScreenRecorder(ScreenSource screen, std::shared_ptr<platform::MediaCodecs> codecs,
                               ScreenAudioHostSource audio, const Clock& clock)
    : screen_source_(std::move(screen)), codecs_(std::move(codecs)), audio_(std::move(audio)), clock_(clock) {}

// Joins the threads of a recording that is still running. They use the Clock by reference, so the
// clock must outlive the recorder.
ScreenRecorder::~ScreenRecorder() { (void)stop_screen_capture(); }

Result<std::shared_ptr<platform::ScreenCapture>> ScreenRecorder::screen() {
  std::lock_guard lock(screen_mutex_);
  // On an error the macro returns before the assignment, so screen_ stays null and the next call
  // tries again. The lock is held while connecting, so two callers cannot open two connections.
  if (!screen_) screen_ = QL_TRY(screen_source_());
  return screen_;
}

bool ScreenRecorder::active() const {
  // A start holds this mutex while it waits for its capture thread, so this call can block for
  // that long. A stop holds it only briefly.
  std::lock_guard lock(active_screen_capture_mutex_);
  return active_screen_capture_ != nullptr;
}

Result<void> ScreenRecorder::start_screen_capture(const ScreenCaptureRequest& request) {
  // Held through the whole start: a second start waits, then is refused.
  std::lock_guard transition(transition_mutex_);
  // Taken after transition_mutex_, the same order as in stop_screen_capture; the reverse order in
  // one of them could deadlock.
  std::lock_guard lock(active_screen_capture_mutex_);
  return start_locked(request);
}

// The caller must hold both mutexes. The session enters the slot only at the very end, so a failed
// start leaves the slot empty.
Result<void> ScreenRecorder::start_locked(const ScreenCaptureRequest& request) {
  if (active_screen_capture_) return fail("A screen recording is already active.");
  // The overlay's corner comes with every screen recording (the setup keeps
  // the user's choice of it while the overlay is off); only a camera file
  // means the user asked for the overlay.
  if (request.camera_path) QL_WARN("[ScreenRec]", "Camera overlay is not supported on Linux yet; recording screen only");

  auto screen_result = screen();
  if (!screen_result) return fail(fmt::format("Failed to start screen capture: {}", screen_result.error().message));
  auto screen = *screen_result;
  const CaptureTarget target = QL_TRY(resolve_capture_target(*screen, request.source_id));
  const std::uint32_t bit_rate = screen_video_bit_rate(target.size);

  auto session = std::make_unique<Session>();
  const bool has_audio = request.capture_system_audio || request.capture_microphone;
  std::optional<Receiver<ScreenPcmBlock>> audio_rx;
  if (has_audio) {
    auto [tx, rx] = make_channel<ScreenPcmBlock>(0);
    audio_rx = std::move(rx);
    // The mixer starts before the encoder exists, so blocks may queue up early; the handler throws
    // those away at the first frame.
    session->mixer_thread.emplace([audio = audio_, sys = request.capture_system_audio,
                                   mic = request.capture_microphone, tx = std::move(tx),
                                   stop = session->stop_requested, &clock = clock_]() mutable {
      set_current_thread_name("ql-screen-mix");
      run_screen_audio_mixer(audio, sys, mic, std::move(tx), stop, clock);
    });
  }

  // Carries the outcome of the setup from the capture thread to the waiting start. Each path
  // through the setup sets it exactly once, as a second set_value would throw.
  auto started = std::make_shared<std::promise<Result<void>>>();
  auto started_future = started->get_future();
  session->capture_thread = std::thread(
      [screen, codecs = codecs_, target, path = request.output_path, bit_rate, audio_rx = std::move(audio_rx),
       stop = session->stop_requested, finalized = session->finalized, control = session->control,
       handler_mutex = session->handler_mutex, handler_slot = session->handler,
       capture_error = session->capture_error, started, &clock = clock_]() mutable {
        set_current_thread_name("ql-screen-cap");
        auto grabber = target.is_display ? screen->grab_display(target.display_index) : screen->grab_window(target.window);
        if (!grabber) {
          started->set_value(std::unexpected(grabber.error()));
          return;
        }
        auto handler = ScreenFrameHandler::create(*codecs, path, target.size, bit_rate, std::move(audio_rx), stop,
                                                  finalized);
        if (!handler) {
          started->set_value(std::unexpected(handler.error()));
          return;
        }
        {
          // The slot is filled before success is reported, so a session that reaches
          // active_screen_capture_ has a handler.
          std::lock_guard lock(*handler_mutex);
          *handler_slot = std::move(*handler);
        }
        started->set_value({});
        const std::function<void()> halt = [control] { control->request_halt(); };
        const auto period = std::chrono::nanoseconds(1000000000 / kScreenFrameRate);
        // The first deadline is already due, so the first frame is grabbed without a wait.
        auto next = std::chrono::steady_clock::now();
        while (!control->wait_until(next)) {
          // The deadline moves by the period, not from the end of the work, so the time a grab
          // takes does not slow the rate: after 20 ms of work the wait is about 13 ms.
          next += period;
          // After a stall, pace from now on instead of catching up.
          if (const auto now = std::chrono::steady_clock::now(); next < now) next = now;
          // Grabbed before the lock is taken, so the handler's mutex is not held during a slow
          // grab.
          auto frame = (*grabber)->grab();
          std::lock_guard lock(*handler_mutex);
          auto& h = **handler_slot;
          // Two different endings: an error from the grab is kept for the stop to log, while a
          // result without a frame means the captured item is gone, which is a normal end.
          if (!frame) {
            h.finalize_screen_encoder();
            *capture_error = Error(fmt::format("Screen capture failed: {}", frame.error().message));
            return;
          }
          if (!*frame) {
            h.handle_capture_closed(halt);
            return;
          }
          if (auto handled = h.handle_screen_frame(**frame, clock.now(), halt); !handled) {
            *capture_error = handled.error();
            return;
          }
        }
      });

  Result<void> start_result = fail("timed out waiting for the capture to start");
  if (started_future.wait_for(kScreenCaptureStartTimeout) == std::future_status::ready) start_result = started_future.get();
  if (!start_result) {
    // The mixer is given the stop flag and the capture loop waits on the control, so both must be
    // raised before the joins.
    session->stop_requested->store(true);
    session->control->request_halt();
    session->capture_thread.join();
    if (session->mixer_thread) session->mixer_thread->join();
    return fail(fmt::format("Failed to start screen capture: {}", start_result.error().message));
  }
  QL_INFO("[ScreenRec]", "Capture started: {} {}x{}@{}fps, bitrate={}, system_audio={}, mic={} -> {}",
          request.source_id, target.size.width, target.size.height, kScreenFrameRate, bit_rate,
          request.capture_system_audio, request.capture_microphone, request.output_path.string());
  active_screen_capture_ = std::move(session);
  return {};
}

Result<void> ScreenRecorder::stop_screen_capture() {
  std::lock_guard transition(transition_mutex_);
  std::unique_ptr<Session> session;
  {
    // Emptying the slot under a short lock makes active() false at once, while transition_mutex_
    // still keeps a new start waiting until the file is finished.
    std::lock_guard lock(active_screen_capture_mutex_);
    session = std::move(active_screen_capture_);
  }
  if (!session) return {};
  QL_INFO("[ScreenRec]", "Stopping capture");
  // Raised before the halt, so a frame already being grabbed meets the flag in
  // handle_screen_frame.
  session->stop_requested->store(true);
  session->control->request_halt();
  session->capture_thread.join();
  // Read without a lock, which is sound only because the thread that writes it has been joined.
  if (*session->capture_error)
    QL_WARN("[ScreenRec]", "Capture thread stop reported: {}", (*session->capture_error)->message);
  {
    std::lock_guard lock(*session->handler_mutex);
    // A halt during the pacing wait ends the capture loop without finishing the file, so it is
    // done here. If the handler has already finished it, this changes nothing.
    if (*session->handler) (*session->handler)->finalize_screen_encoder();
  }
  if (session->mixer_thread) session->mixer_thread->join();
  if (session->finalized->load()) {
    QL_INFO("[ScreenRec]", "Capture stopped and finalized");
    return {};
  }
  return fail("Screen capture stopped but the file may be incomplete.");
}

// The codecs are created right here, but the lambda that connects to X11 first runs when screen()
// is called.
std::shared_ptr<ScreenRecorder> make_linux_screen_recorder(const Clock& clock, ScreenAudioHostSource audio) {
  return std::make_shared<ScreenRecorder>([] { return platform::make_x11_screen_capture(); },
                                          platform::make_ffmpeg_media_codecs(), std::move(audio), clock);
}

}  // namespace ql::screen_recording
