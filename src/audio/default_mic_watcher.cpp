/*
 * Compares the default input's id between polls. The watcher lends its stored id by reference to
 * the comparison, which updates it in place, so one switch is returned by one poll and the next
 * poll compares against the new id.
 */
#include "audio/default_mic_watcher.hpp"

#include <fmt/format.h>

namespace ql::audio {

std::optional<DefaultMicChange> diff_default_mic_id(std::optional<std::string>& last_default_id,
                                                    const std::optional<std::string>& current) {
  if (!current || current->empty()) return std::nullopt;
  if (!last_default_id) {
    last_default_id = current;
    return std::nullopt;
  }
  if (*last_default_id == *current) return std::nullopt;
  // Copies the old id before the next line overwrites it: A, then no id, then B yields (A, B).
  DefaultMicChange change{*last_default_id, *current};
  last_default_id = current;
  return change;
}

std::optional<std::string> read_default_mic_id(platform::AudioHost& host) { return host.default_input_id(); }

std::optional<DefaultMicChange> DefaultMicWatcher::poll() {
  return diff_default_mic_id(last_default_id_, read_default_mic_id(*host_));
}

Result<DefaultMicWatcher> start_default_mic_watcher(const Result<std::shared_ptr<platform::AudioHost>>& host) {
  if (!host) return fail(fmt::format("Failed to create default microphone enumerator: {}", host.error().message));
  DefaultMicWatcher watcher(*host);
  (void)watcher.poll();  // the default present now is the baseline
  return watcher;
}

}  // namespace ql::audio
