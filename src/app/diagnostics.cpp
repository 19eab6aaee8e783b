#include "app/diagnostics.hpp"

#include <mutex>

#include "app/settings_values.hpp"
#include "audio/audio_health.hpp"
#include "core/clock.hpp"

#ifndef QL_APP_VERSION
#define QL_APP_VERSION "0.0.0"
#endif

namespace ql::app {

namespace {

// Paths are bytes on Linux; the report is UTF-8 text, so a byte sequence
// that is not UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto n = bytes.size();
  auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
  while (i < n) {
    auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      bool overlong = c == 0xE0 && c1 < 0xA0;
      bool surrogate = c == 0xED && c1 >= 0xA0;
      if (!overlong && !surrogate) len = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      bool overlong = c == 0xF0 && c1 < 0x90;
      bool too_big = c == 0xF4 && c1 >= 0x90;
      if (!overlong && !too_big) len = 4;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::optional<std::string> path_text(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return lossy_utf8(p->native());
}

}  // namespace

std::string_view app_version() { return QL_APP_VERSION; }

std::string_view os_name() {
#if defined(__linux__)
  return "linux";
#elif defined(_WIN32)
  return "windows";
#else
  return "unknown";
#endif
}

std::string_view arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

nlohmann::ordered_json to_json(const DiagnosticsSnapshot& s) {
  return nlohmann::ordered_json::parse(json::write(s));
}

namespace {
std::mutex g_audio_source_mutex;
AudioHealthSource g_audio_source;
}  // namespace

void set_audio_health_source(AudioHealthSource source) {
  std::lock_guard lock(g_audio_source_mutex);
  g_audio_source = std::move(source);
}

std::uint64_t process_start_ms() {
  auto elapsed = std::chrono::steady_clock::now() - process_start_instant();
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

audio::AudioHealthSnapshot read_audio_health() {
  AudioHealthSource source;
  {
    std::lock_guard lock(g_audio_source_mutex);
    source = g_audio_source;
  }
  if (source) return source();
  return audio::audio_health_counters().snapshot(process_start_ms());
}

DiagnosticsSources DiagnosticsSources::process() { return DiagnosticsSources{log::logger(), read_audio_health}; }

std::size_t diagnostics_line_limit(std::optional<std::uint32_t> max_lines) {
  if (!max_lines) return kDefaultDiagnosticsLines;
  return std::min(*max_lines, kMaxDiagnosticsLines);
}

DiagnosticsSnapshot collect_diagnostics_report(std::optional<std::uint32_t> max_lines,
                                               const DiagnosticsSources& sources) {
  log::Logger* logger = sources.logger;
  // Without a logger there is no log clock; the process clock stands in.
  auto log_clock = [&] { return logger ? logger->elapsed_ms() : process_start_ms(); };

  DiagnosticsSnapshot s;
  s.now_ms = log_clock();
  if (logger) {
    s.debug_logging_enabled = logger->debug_logging();
    s.log_dir = path_text(logger->log_dir());
    s.log_file_path = path_text(logger->log_file_path());
    s.recent_logs = logger->recent_lines(diagnostics_line_limit(max_lines));
  }
  // The audio values carry their own "now", on the clock of their stamps.
  s.audio = sources.audio_health ? sources.audio_health() : audio::AudioHealthSnapshot{};
  s.dropped_log_lines = logger ? logger->dropped() : 0;
  return s;
}

std::string render_diagnostics_report(const DiagnosticsSnapshot& snapshot) {
  // nlohmann::json keeps members sorted by name (byte order) at every level.
  nlohmann::json report = nlohmann::json::object();
  report["appVersion"] = std::string(app_version());
  report["platform"] = std::string(os_name());
  report["arch"] = std::string(arch_name());
  report["snapshot"] = nlohmann::json(to_json(snapshot));
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json get_diagnostics_snapshot(std::optional<std::uint32_t> max_lines,
                                                const DiagnosticsSources& sources) {
  return to_json(collect_diagnostics_report(max_lines, sources));
}

std::string get_diagnostics_report(std::optional<std::uint32_t> max_lines, const DiagnosticsSources& sources) {
  return render_diagnostics_report(collect_diagnostics_report(max_lines, sources));
}

void set_debug_logging_enabled(SettingsStores& settings, bool enabled, log::Logger* logger) {
  if (logger) logger->set_debug_logging(enabled);
  // The logger already follows; a store that cannot be opened or saved only
  // means the choice is not remembered for the next start.
  (void)write_settings_value(settings, "debug_logging_enabled", enabled);
}

Result<void> open_logs_folder(platform::Opener& opener, const log::Logger* logger) {
  auto dir = logger ? logger->log_dir() : std::nullopt;
  if (!dir) return fail("Log folder not configured yet");
  return opener.open_folder(*dir);
}

}  // namespace ql::app
