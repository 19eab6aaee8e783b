#pragma once
// The diagnostics view of the running program: a snapshot of the logger and
// of the audio pipeline's health, the same as indented report text, the
// debug-logging switch (which is also the log-file switch, remembered in
// "settings.json"), and opening the log folder in the file manager.
//
// The command bodies are plain functions; the command table decodes their
// arguments and writes their replies.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "audio/audio_health.hpp"
#include "core/error.hpp"
#include "core/logger.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "platform/opener.hpp"

namespace ql::app {

inline constexpr std::uint32_t kDefaultDiagnosticsLines = 250;
inline constexpr std::uint32_t kMaxDiagnosticsLines = 2000;

struct DiagnosticsSnapshot {
  bool debug_logging_enabled = false;
  std::optional<std::string> log_dir;
  std::optional<std::string> log_file_path;
  // The log clock when the collection started.
  std::uint64_t now_ms = 0;
  audio::AudioHealthSnapshot audio;
  std::vector<std::string> recent_logs;  // oldest first
  std::uint64_t dropped_log_lines = 0;
};

// Members "debugLoggingEnabled", "logDir", "logFilePath", "nowMs", "audio",
// "recentLogs", "droppedLogLines", in that order; absent paths are null.
inline auto json_declaration(std::type_identity<DiagnosticsSnapshot>) {
  using namespace json::decl;
  using D = DiagnosticsSnapshot;
  return record<D>("DiagnosticsSnapshot", field("debugLoggingEnabled", &D::debug_logging_enabled),
                   field("logDir", &D::log_dir), field("logFilePath", &D::log_file_path),
                   field("nowMs", &D::now_ms), field("audio", &D::audio), field("recentLogs", &D::recent_logs),
                   field("droppedLogLines", &D::dropped_log_lines));
}
nlohmann::ordered_json to_json(const DiagnosticsSnapshot& snapshot);

using AudioHealthSource = std::function<audio::AudioHealthSnapshot()>;

// Replaces where the process's audio health values come from (tests).
// Without one the snapshot reports the capture pipeline's process-wide
// values (audio::audio_health_counters()) at process_start_ms(). Safe for
// concurrent use by multiple threads.
void set_audio_health_source(AudioHealthSource source);
// The installed source's values, or the pipeline's process-wide values.
audio::AudioHealthSnapshot read_audio_health();
// Milliseconds since process_start_instant(), the reference instant of the
// audio health stamps.
std::uint64_t process_start_ms();

// Where a snapshot's values come from. process() is the installed logger
// and the installed audio health source; tests build their own.
struct DiagnosticsSources {
  // nullptr: the logger is not installed (flags false, counters 0, no lines).
  log::Logger* logger = nullptr;
  AudioHealthSource audio_health;
  static DiagnosticsSources process();
};

// "maxLines" capped at 2000; 250 when not given.
std::size_t diagnostics_line_limit(std::optional<std::uint32_t> max_lines);

// Never fails. Also used by the feedback report.
DiagnosticsSnapshot collect_diagnostics_report(std::optional<std::uint32_t> max_lines,
                                               const DiagnosticsSources& sources = DiagnosticsSources::process());

// The report text: {"appVersion", "arch", "platform", "snapshot"}, two-space
// indented, ": " after names, every object's members sorted by name.
std::string render_diagnostics_report(const DiagnosticsSnapshot& snapshot);

// What the report names: the program's version, the operating system
// ("linux" here) and the processor architecture ("x86_64", "aarch64").
std::string_view app_version();
std::string_view os_name();
std::string_view arch_name();

// ---- command bodies ----

// get_diagnostics_snapshot: the snapshot object.
nlohmann::ordered_json get_diagnostics_snapshot(std::optional<std::uint32_t> max_lines,
                                                const DiagnosticsSources& sources = DiagnosticsSources::process());
// get_diagnostics_report: the report text.
std::string get_diagnostics_report(std::optional<std::uint32_t> max_lines,
                                   const DiagnosticsSources& sources = DiagnosticsSources::process());
// set_debug_logging_enabled: the logger follows at once; the choice is then
// stored as "debug_logging_enabled" in `settings` (a store that cannot be
// opened or saved is ignored: the choice then lasts for this run only).
void set_debug_logging_enabled(SettingsStores& settings, bool enabled, log::Logger* logger = log::logger());
// open_logs_folder: "Log folder not configured yet" before the logger has a
// folder; the opener's error text when the file manager cannot be started.
Result<void> open_logs_folder(platform::Opener& opener, const log::Logger* logger = log::logger());

}  // namespace ql::app
