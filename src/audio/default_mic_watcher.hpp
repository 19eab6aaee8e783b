#pragma once
// Notices that another capture device became the system's default input.
// It has no thread or timer of its own: the recording's capture thread
// creates it when no microphone was chosen explicitly, polls it about once
// a second and rebuilds its stream on a reported change. The id present at
// creation is the baseline and is never reported; a default that is absent
// for a moment and comes back unchanged reports nothing.
//
// REQUIRES: External synchronization (one owning thread).

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "platform/audio_host.hpp"

namespace ql::audio {

// (previous id, new id).
using DefaultMicChange = std::pair<std::string, std::string>;

// One step of the comparison: a missing or empty id changes nothing; the
// first id seen becomes the baseline; a different id is reported and
// becomes the baseline.
std::optional<DefaultMicChange> diff_default_mic_id(std::optional<std::string>& last_default_id,
                                                    const std::optional<std::string>& current);

class DefaultMicWatcher {
 public:
  explicit DefaultMicWatcher(std::shared_ptr<platform::AudioHost> host) : host_(std::move(host)) {}
  // Reads the default input's id and compares it with the last one seen.
  std::optional<DefaultMicChange> poll();
  const std::optional<std::string>& last_default_id() const { return last_default_id_; }

 private:
  std::shared_ptr<platform::AudioHost> host_;
  std::optional<std::string> last_default_id_;
};

// The default input id now; nullopt on any failure (nothing is logged).
std::optional<std::string> read_default_mic_id(platform::AudioHost& host);

// A watcher whose baseline is the current default. `host` is the audio
// host or the error that kept it from being reached, which becomes
// "Failed to create default microphone enumerator: {}".
Result<DefaultMicWatcher> start_default_mic_watcher(const Result<std::shared_ptr<platform::AudioHost>>& host);

}  // namespace ql::audio
