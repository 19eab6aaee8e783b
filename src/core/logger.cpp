/*
 * Formats log records on the calling thread and passes them through a bounded channel to one
 * writer thread, which owns the log file and fills the list of recent lines. Changes of folder,
 * file logging on or off, and flush requests travel through the same channel, so the writer takes
 * them in turn with the lines. A line that the channel refuses is dropped and counted. The free
 * functions at the end forward to a process-wide logger; until install_logger has run they do
 * nothing or give empty answers.
 */
#include "core/logger.hpp"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <variant>

#include "core/oneshot.hpp"
#include "core/paths.hpp"
#include "core/thread_name.hpp"
#include "core/settings_store.hpp"
#include "core/text.hpp"

namespace ql::log {

namespace fs = std::filesystem;

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "OFF";
}

// Case is ignored for ASCII letters, and anything unset or unknown gives Warn: "DEBUG" is Debug,
// "verbose" is Warn.
Level parse_log_level(std::optional<std::string_view> value) {
  if (!value) return Level::Warn;
  std::string lower(*value);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return Level::Warn;
}

Level read_log_level_env() {
  const char* v = std::getenv("QL_RECORDER_LOG_LEVEL");
  if (!v) return parse_log_level(std::nullopt);
  return parse_log_level(std::string_view(v));
}

namespace {

// The compiler names a source by the path it was given, with the checkout's
// own prefix mapped away (-ffile-prefix-map). ccache, which shares its cache
// between clones, hands the compiler paths relative to the build folder
// ("../../src/..."); the leading steps up lead back to the checkout, so they
// are dropped too.
std::string_view source_in_tree(const char* file) {
  std::string_view path(file);
  while (path.starts_with("../") || path.starts_with("./")) path.remove_prefix(path.find('/') + 1);
  return path;
}

}  // namespace

std::string format_line(std::uint64_t elapsed_ms, const Record& record) {
  return fmt::format("{:>10}ms {:<5} {}:{} {}", elapsed_ms, level_name(record.level),
                     record.file ? source_in_tree(record.file) : std::string_view("?"), record.file ? record.line : 0,
                     record.message);
}

// The number is appended to the whole name, so "app.log" with 1 becomes "app.log.1".
fs::path rotated_log_path(const fs::path& active, int n) {
  fs::path p = active;
  p += "." + std::to_string(n);
  return p;
}

// What the writer can be sent. run_writer handles each alternative in its visitor, so a new one
// needs a branch there.
struct Logger::Message {
  struct Line {
    std::string text;
  };
  struct SetDir {
    fs::path dir;
  };
  struct SetFileLogging {
    bool enabled;
  };
  struct Flush {
    std::shared_ptr<OneShotSender<bool>> done;
  };
  std::variant<Line, SetDir, SetFileLogging, Flush> body;
};

Logger::Logger(LoggerOptions options)
    : options_(std::move(options)), level_(options_.level.value_or(read_log_level_env())) {
  auto [tx, rx] = make_channel<Message>(options_.channel_capacity);
  sender_ = std::move(tx);
  std::move_only_function<void()> body = [this, rx = std::move(rx)]() mutable {
    set_current_thread_name("ql-log-writer");
    run_writer(std::move(rx));
  };
  try {
    writer_ = options_.start_thread ? options_.start_thread(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error&) {
    // Written straight to stderr, because without its writer thread the logger cannot report
    // anything itself.
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

Logger::~Logger() {
  // Closing the channel is what ends the writer's loop, so it must come before the join, which
  // would otherwise wait forever.
  sender_.close();
  if (writer_.joinable()) writer_.join();
}

std::uint64_t Logger::elapsed_ms() {
  // Time counts from the first line written, not from construction. call_once makes threads that
  // log their first lines together agree on one start.
  std::call_once(clock_once_, [this] { clock_start_ = options_.now(); });
  auto d = options_.now() - clock_start_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void Logger::write(const Record& record) {
  // Checked before formatting, so a disabled level costs no string work and does not start the
  // clock.
  if (!enabled(record.level)) return;
  std::string line = format_line(elapsed_ms(), record);
  cut_long_line(line);
  // try_send counts the refused line in the channel's dropped counter.
  (void)sender_.try_send(Message{Message::Line{std::move(line)}});
}

// The folder is kept twice: dir_ under its mutex, so log_dir answers at once, and a copy for the
// writer, which creates the folder and opens the file when the message reaches it.
void Logger::set_log_dir(const fs::path& dir) {
  {
    std::lock_guard lock(dir_mutex_);
    dir_ = dir;
  }
  (void)sender_.send_blocking(Message{Message::SetDir{dir}});
}

void Logger::set_debug_logging(bool on) {
  // The level changes at once for all callers, while the file is opened or closed only when the
  // writer gets the message. Switching off reads the environment variable again.
  level_.store(on ? Level::Info : read_log_level_env());
  debug_logging_.store(on);
  (void)sender_.send_blocking(Message{Message::SetFileLogging{on}});
}

std::optional<fs::path> Logger::log_dir() const {
  std::lock_guard lock(dir_mutex_);
  return dir_;
}

std::optional<fs::path> Logger::log_file_path() const {
  auto d = log_dir();
  if (!d) return std::nullopt;
  return *d / kLogFileName;
}

std::vector<std::string> Logger::recent_lines(std::size_t limit) const {
  std::lock_guard lock(recent_mutex_);
  // Capped so that the start never falls before the beginning: a limit of 100 with 3 lines held
  // gives those 3, oldest first.
  std::size_t n = std::min(limit, recent_.size());
  return std::vector<std::string>(recent_.end() - static_cast<std::ptrdiff_t>(n), recent_.end());
}

// The request queues behind the lines already sent, and the writer answers it after flushing the
// file, so true means that those lines have been dealt with. It reports nothing about lines the
// channel had refused.
bool Logger::flush(std::chrono::milliseconds limit) {
  auto [tx, rx] = make_oneshot<bool>();
  auto shared = std::make_shared<OneShotSender<bool>>(std::move(tx));
  if (!sender_.send_blocking(Message{Message::Flush{shared}})) return false;
  // Leaves the queued message as the only owner of the sender.
  shared.reset();
  // The limit is counted from here, after the request has been queued.
  return rx.recv_blocking(std::chrono::steady_clock::now() + limit).has_value();
}

namespace {

// The writer thread's file: append mode behind an 8 KiB buffer.
class LogFile {
 public:
  ~LogFile() { close(); }
  void open(const fs::path& path) {
    // Closing first lets the same object move to another folder or reopen after a rotation.
    close();
    file_ = std::fopen(path.c_str(), "ab");
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, kWriteBufferBytes);
  }
  void close() {
    // The pointer is cleared as it is closed, so closing twice, or closing a file that never
    // opened, does nothing.
    if (file_) std::fclose(std::exchange(file_, nullptr));
  }
  bool is_open() const { return file_ != nullptr; }
  // The file must be open; append_to_file checks that before calling.
  void write_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
  }
  void flush() {
    if (file_) std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

// Shifts from the oldest copy down, so that no rename lands on a copy still needed. With 3 copies,
// .3 is removed, .2 becomes .3, .1 becomes .2 and the active file becomes .1. Errors are passed
// over, since logging should go on regardless. The active file must be closed beforehand.
void rotate(const fs::path& active) {
  std::error_code ec;
  auto last = rotated_log_path(active, kRotatedCopies);
  if (fs::exists(last, ec)) fs::remove(last, ec);
  for (int n = kRotatedCopies - 1; n >= 1; --n) {
    auto from = rotated_log_path(active, n);
    if (fs::exists(from, ec)) fs::rename(from, rotated_log_path(active, n + 1), ec);
  }
  if (fs::exists(active, ec)) fs::rename(active, rotated_log_path(active, 1), ec);
}

}  // namespace

// Path, file and counters are locals of this one thread and need no lock; only the recent lines
// are shared with callers, under recent_mutex_.
void Logger::run_writer(Receiver<Message> rx) {
  std::optional<fs::path> path;
  LogFile file;
  bool file_logging = false;
  std::uint64_t written = 0;
  bool unflushed = false;

  auto append_to_file = [&](const std::string& text) {
    // Lines that come before a folder is set, or while file logging is off, are kept only among
    // the recent lines.
    if (!file_logging || !path || !file.is_open()) return;
    ++written;
    if (written % kSizeCheckEvery == 0) {
      std::error_code ec;
      // Buffered bytes do not show in the file's size, so they are written out before it is asked
      // for.
      file.flush();
      auto size = fs::file_size(*path, ec);
      if (!ec && size > kRotateAboveBytes) {
        // An open handle would follow the renamed file and keep writing to the old copy, so the
        // file is closed around the rotation.
        file.close();
        rotate(*path);
        file.open(*path);
        if (!file.is_open()) return;
      }
    }
    file.write_line(text);
    unflushed = true;
    if (written % kFlushEvery == 0) {
      file.flush();
      unflushed = false;
    }
  };

  std::vector<Message> batch;
  batch.reserve(kWriterBatch);
  for (;;) {
    auto first = rx.recv_blocking();
    if (!first) break;  // channel closed
    if (options_.writer_hook) options_.writer_hook();
    batch.clear();
    batch.push_back(std::move(*first));
    // Take whatever else is already queued in one go.
    rx.try_recv_many(batch, kWriterBatch - 1);
    for (auto& message : batch) {
      std::visit(
          [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Message::Line>) {
              // The file gets the line first, because the text is moved into recent_ below.
              append_to_file(m.text);
              std::lock_guard lock(recent_mutex_);
              recent_bytes_ += m.text.size();
              recent_.push_back(std::move(m.text));
              // Both limits drop the oldest lines, but the byte limit spares the last one. If it
              // were 100 bytes, lines of 60 and 50 would leave only the 50, while a single line of
              // 150 would stay.
              while (recent_.size() > kRecentLines || (recent_bytes_ > kRecentBytes && recent_.size() > 1)) {
                recent_bytes_ -= recent_.front().size();
                recent_.pop_front();
              }
            } else if constexpr (std::is_same_v<M, Message::SetDir>) {
              std::error_code ec;
              // A failure here shows up as a file that does not open; lines then still reach the
              // recent list.
              fs::create_directories(m.dir, ec);
              path = m.dir / kLogFileName;
              if (file_logging) file.open(*path);
            } else if constexpr (std::is_same_v<M, Message::SetFileLogging>) {
              if (!m.enabled) {
                file.flush();
                file.close();
                file_logging = false;
              } else {
                file_logging = true;
                if (path) file.open(*path);
              }
            } else if constexpr (std::is_same_v<M, Message::Flush>) {
              file.flush();
              // Answered only after the flush, as the waiting caller takes the answer to mean that
              // the file is up to date.
              m.done->send(true);
            }
          },
          message.body);
    }
    // Nothing more is queued: what was written reaches the file now, so the
    // log of a running program can be read (a busy writer still flushes
    // every kFlushEvery lines).
    if (unflushed && rx.size() == 0) {
      file.flush();
      unflushed = false;
    }
  }
  file.flush();
  file.close();
}

// ---- the process-wide logger ----

namespace {
// Null until install_logger has run. The pointer is stored after construction and loaded with
// acquire, so a thread that sees it also sees a fully built logger.
std::atomic<Logger*> g_logger{nullptr};
std::once_flag g_install_once;

[[noreturn]] void terminate_hook() {
  std::string description = "terminate called";
  // terminate can also be called with no exception in flight; the general description then stands.
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      description = fmt::format("uncaught exception: {}", ex.what());
    } catch (...) {
      description = "uncaught exception of unknown type";
    }
  }
  log_panic(description);
  std::abort();
}
}  // namespace

void install_logger() {
  std::call_once(g_install_once, [] {
    // Never destroyed: the writer runs as long as the process.
    auto* l = new Logger();
    // Stored before the hook is set, so that the hook finds a logger to write to.
    g_logger.store(l);
    std::set_terminate(terminate_hook);
  });
}

Logger* logger() { return g_logger.load(std::memory_order_acquire); }

void write_log_record(const Record& record) {
  if (auto* l = logger()) l->write(record);
}
bool enabled(Level level) {
  auto* l = logger();
  return l && l->enabled(level);
}
void set_log_dir(const fs::path& dir) {
  if (auto* l = logger()) l->set_log_dir(dir);
}
void set_debug_logging(bool on) {
  if (auto* l = logger()) l->set_debug_logging(on);
}
std::optional<fs::path> log_dir() {
  auto* l = logger();
  return l ? l->log_dir() : std::nullopt;
}
std::optional<fs::path> log_file_path() {
  auto* l = logger();
  return l ? l->log_file_path() : std::nullopt;
}
std::vector<std::string> recent_log_lines(std::size_t limit) {
  auto* l = logger();
  return l ? l->recent_lines(limit) : std::vector<std::string>{};
}
bool debug_logging_enabled() {
  auto* l = logger();
  return l && l->debug_logging();
}
std::uint64_t dropped_lines() {
  auto* l = logger();
  return l ? l->dropped() : 0;
}

void configure_logging_from_settings(SettingsStores& stores) {
  const std::optional<fs::path> data_dir = app_data_dir();
  // The folder is sent before file logging is switched on, so the writer already knows the path
  // when it opens the file. Without a data folder the logs go to "logs" under the current one.
  set_log_dir(data_dir.value_or(fs::path(".")) / "logs");
  bool debug = false;
  // The settings live only in the data folder: without one there is no
  // stored choice, whatever file the current folder happens to hold.
  if (data_dir) {
    if (auto store = stores.open(*data_dir / "settings.json")) {
      auto v = (*store)->get("debug_logging_enabled");
      // Only a stored boolean true counts; a missing key or the text "true" leaves debug logging
      // off.
      debug = v && v->is_boolean() && v->get<bool>();
    }
  }
  set_debug_logging(debug);
}

std::string capture_backtrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // Gives a single allocated block, so one free releases all the names. When it is null the frames
  // are listed as "?", and freeing null does nothing.
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += fmt::format("  {:>2}: {}\n", i, symbols ? symbols[i] : "?");
  }
  std::free(symbols);
  return out;
}

void log_panic(std::string_view description) {
  auto* l = logger();
  // Checked before the backtrace is captured, as nothing would be written at level Off.
  if (!l || l->level() == Level::Off) return;
  std::string trace = capture_backtrace();
  l->write(Record{Level::Error, "quillory_recorder_lib::core::logger", __builtin_FILE(),
                  static_cast<std::uint32_t>(__builtin_LINE()),
                  fmt::format("[PANIC] {} \nBacktrace:\n{}", description, trace)});
  // The process is about to end: give the writer a moment to put it on disk.
  l->flush(std::chrono::milliseconds(500));
}

}  // namespace ql::log
