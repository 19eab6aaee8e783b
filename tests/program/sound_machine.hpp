#pragma once
// A user's sound machine on a private PulseAudio server: a microphone
// "ql_mic" that hears a steady 440 Hz tone (amplitude 0.05, the system's
// default input), the default output "ql_null" and, when asked, a 1000 Hz
// tone playing on that output (amplitude 0.5). Faults a user meets are
// scripted on it: the server dies and comes back, an output or the
// microphone is removed and plugged in again.
//
// Also the reading of what the program recorded: a WAV decoded by sox (an
// independent reader) and the amplitude of a tone in a stretch of it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../audio/wav_tool_support.hpp"
#include "core/error.hpp"
#include "support/child_process.hpp"
#include "support/pulse_server.hpp"

namespace ql::test {

inline constexpr double kMicToneHz = 440.0;
inline constexpr double kMicToneAmplitude = 0.05;
inline constexpr double kOutputToneHz = 1000.0;
inline constexpr double kOutputToneAmplitude = 0.5;

class SoundMachine {
 public:
  // Starts the server with the microphone and, when `output_tone`, the
  // output's tone.
  Result<void> start(bool output_tone) {
    output_tone_ = output_tone;
    QL_TRY(server_.start());
    return populate();
  }
  std::string address() const { return server_.address(); }
  PulseServer& server() { return server_; }

  // The server dies (SIGKILL) and a new one starts at the same address
  // with the same devices.
  void kill() { server_.kill(); }
  Result<void> restart() {
    QL_TRY(server_.start());
    return populate();
  }

  // The microphone is unplugged / plugged in again (it becomes the default
  // input again, as the server remembers the user's choice).
  bool remove_microphone() { return mic_module_ >= 0 && server_.unload_module(std::exchange(mic_module_, -1)); }
  Result<void> plug_microphone_in() {
    mic_module_ = QL_TRY(server_.load_module(
        {"module-sine-source", "source_name=ql_mic", "rate=48000", "frequency=" + std::to_string(int(kMicToneHz)),
         "source_properties=device.description=QlMic"}));
    // The tone source plays at 0.5; the microphone hears it at 0.05.
    if (server_.run_tool("pactl", {"set-source-volume", "ql_mic", "0.1"}) != 0) return fail("set-source-volume failed");
    if (server_.run_tool("pactl", {"set-default-source", "ql_mic"}) != 0) return fail("set-default-source failed");
    return {};
  }
  // A second output, "ql_spare", that the server falls back to.
  Result<void> add_spare_output() {
    QL_TRY(server_.load_module({"module-null-sink", "sink_name=ql_spare",
                                "sink_properties=device.description=QlSpare", "rate=48000"}));
    return {};
  }
  // Removes an output made by module-null-sink ("ql_null", "ql_spare");
  // its tone moves to another output when there is one.
  bool remove_output(const std::string& sink) {
    const int index = module_of_sink(sink);
    return index >= 0 && server_.unload_module(index);
  }

 private:
  Result<void> populate() {
    QL_TRY(plug_microphone_in());
    if (output_tone_)
      QL_TRY(server_.load_module({"module-sine", "sink=ql_null", "frequency=" + std::to_string(int(kOutputToneHz))}));
    return {};
  }
  // The index of the module that made the null sink `sink`.
  int module_of_sink(const std::string& sink) const {
    const auto out = server_.folder() / "modules.out";
    std::filesystem::remove(out);
    const int status = wait_program(spawn_program({"pactl", "--server=" + server_.address(), "list", "short", "modules"},
                                                  {}, &out));
    if (status != 0) return -1;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.find("sink_name=" + sink + " ") != std::string::npos) return std::stoi(line);
    return -1;
  }

  PulseServer server_;
  bool output_tone_ = false;
  int mic_module_ = -1;
};

// The samples of a mono WAV as 32-bit float, decoded by sox; empty when it
// cannot be read.
inline std::vector<float> decode_mono_wav(const std::filesystem::path& wav) {
  const auto raw = std::filesystem::path(wav.string() + ".f32");
  const auto decoded = audio::test::run_tool(
      {"sox", wav.string(), "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", raw.string()});
  if (decoded.exit_code != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  std::filesystem::remove(raw);
  return samples;
}

// The amplitude of the `hz` component of `samples` (Goertzel over the whole
// stretch; a full-scale sine of that frequency reads about 1.0).
inline double tone_amplitude(std::span<const float> samples, double hz, double rate = 48000.0) {
  if (samples.empty()) return 0.0;
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (float x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// The typical amplitude of the `hz` component over a stretch: the median of
// its 100 ms windows. A recording's audio may jump in phase where the
// capture was rebuilt or the mixer filled a gap; only the windows around
// such a place read low.
inline double typical_tone_amplitude(std::span<const float> samples, double hz) {
  constexpr std::size_t kWindow = 4800;
  std::vector<double> amplitudes;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow)
    amplitudes.push_back(tone_amplitude(samples.subspan(at, kWindow), hz));
  if (amplitudes.empty()) return 0.0;
  std::nth_element(amplitudes.begin(), amplitudes.begin() + amplitudes.size() / 2, amplitudes.end());
  return amplitudes[amplitudes.size() / 2];
}

// The stretch from `from` to `to` seconds of 48 kHz samples (clipped).
inline std::span<const float> stretch(const std::vector<float>& samples, double from, double to) {
  const auto at = [&](double s) { return std::min(samples.size(), static_cast<std::size_t>(std::max(s, 0.0) * 48000.0)); };
  const std::size_t a = at(from), b = std::max(a, at(to));
  return std::span<const float>(samples).subspan(a, b - a);
}

}  // namespace ql::test
