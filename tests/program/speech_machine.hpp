#pragma once
// A user speaking into the microphone, on a private PulseAudio server: the
// default input "ql_mic" is the monitor of a null sink that plays speech
// rendered by espeak-ng (about 40 s of it), the default output is the
// server's null sink "ql_null", on which the same speech can play as the
// system audio a call's other side makes.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "support/child_process.hpp"
#include "support/pulse_server.hpp"

namespace ql::test {

class SpeechMachine {
 public:
  ~SpeechMachine() {
    for (pid_t p : {player_, output_player_})
      if (p > 0) end_program(p);
  }

  // Starts the server, makes the speaking microphone and renders the speech;
  // the error says why when this machine cannot.
  Result<void> start() {
    QL_TRY(server_.start());
    QL_TRY(server_.load_module({"module-null-sink", "sink_name=ql_voice", "rate=48000",
                                "sink_properties=device.description=QlVoice"}));
    QL_TRY(server_.load_module({"module-remap-source", "master=ql_voice.monitor", "source_name=ql_mic",
                                "source_properties=device.description=QlMic"}));
    if (server_.run_tool("pactl", {"set-default-source", "ql_mic"}) != 0) return fail("set-default-source failed");
    if (server_.run_tool("pactl", {"set-default-sink", "ql_null"}) != 0) return fail("set-default-sink failed");
    speech_ = server_.folder() / "speech.wav";
    std::string text;
    for (int i = 0; i < 6; ++i)
      text += "This is a short meeting about the quarterly plan. We agree to ship the recorder next week. ";
    if (PulseServer::run_program({"espeak-ng", "-w", speech_.string(), text}) != 0 ||
        !std::filesystem::exists(speech_))
      return fail("espeak-ng could not render the speech");
    return {};
  }
  // Renders `text` as speech into a WAV of the server's folder named
  // `name` (espeak-ng's own rate, mono); the error says why it could not.
  Result<std::filesystem::path> render(const std::string& name, const std::string& text) {
    const auto wav = server_.folder() / name;
    if (PulseServer::run_program({"espeak-ng", "-w", wav.string(), text}) != 0 || !std::filesystem::exists(wav))
      return fail("espeak-ng could not render the speech");
    return wav;
  }
  // Starts playing the speech (or the WAV `wav`) into the microphone, from
  // its start again when something already plays.
  Result<void> speak() { return speak(speech_); }
  // `volume`: the sound server's own volume value, 65536 for the WAV as it
  // is (the server scales by the cube of volume / 65536).
  Result<void> speak(const std::filesystem::path& wav, int volume = 65536) {
    if (player_ > 0) end_program(player_);
    player_ = server_.spawn_tool("paplay", {"--device=ql_voice", "--volume=" + std::to_string(volume), wav.string()});
    if (player_ <= 0) return fail("paplay could not be started");
    return {};
  }
  // Starts playing the speech on the default output, as system audio.
  Result<void> play_on_output() {
    if (output_player_ > 0) end_program(output_player_);
    output_player_ = server_.spawn_tool("paplay", {"--device=ql_null", speech_.string()});
    if (output_player_ <= 0) return fail("paplay could not be started");
    return {};
  }
  std::string address() const { return server_.address(); }

 private:
  PulseServer server_;
  std::filesystem::path speech_;
  pid_t player_ = -1;
  pid_t output_player_ = -1;
};

}  // namespace ql::test
