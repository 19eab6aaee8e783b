/*
 * Starts from the options for the ordinary engine and model lookup, then lets the command line
 * replace the port or the whole engine. Arguments are applied in order over those defaults, so the
 * last valid port holds.
 */
#include "program/local_transcription.hpp"

#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "models/local_engine.hpp"
#include "transcription/remote_transcriber.hpp"

namespace ql::program {

namespace {

constexpr std::string_view kPortArg = "--transcription-server-port=";
constexpr std::string_view kScriptedEngineArg = "--scripted-speech-engine";
constexpr const char* kScriptedModelFile = "scripted-speech-model.bin";

// The scripted engine's model file: the server looks for a model file
// before it loads one; this one is never read.
std::optional<std::filesystem::path> scripted_model_file() {
  auto data = app_data_dir();
  if (!data) return std::nullopt;
  const auto folder = *data / "models";
  const auto file = folder / kScriptedModelFile;
  std::error_code ec;
  // Errors from making the folder and writing the file are not looked at here; the existence check
  // after them decides, and a file that could not be made gives nullopt.
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::exists(file, ec)) std::ofstream(file) << "scripted speech engine\n";
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  return file;
}

}  // namespace

transcription::LocalTranscriptionServerOptions local_transcription_options(const std::vector<std::string>& args,
                                                                            platform::AppHandle& app) {
  transcription::LocalTranscriptionServerOptions options;
  // A SpeechEngine under management replaces whisper.cpp (the program
  // manages none).
  auto local = models::local_transcription_server_config({app.runtime, app.events, app.settings},
                                                         app.state.try_get<transcription::SpeechEngine>(),
                                                         transcription::make_provider_remote_transcriber(app));
  // Engine, model lookup, message and remote transcriber are taken over together; the port keeps
  // its default until an argument sets it.
  options.engine = std::move(local.engine);
  options.find_model = std::move(local.find_model);
  options.missing_model_message = std::move(local.missing_model_message);
  options.remote = std::move(local.remote);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.starts_with(kPortArg)) {
      const std::string_view value = arg.substr(kPortArg.size());
      std::uint16_t port = 0;
      // The whole value must be a number that fits 16 bits: "8123" gives 8123, while "8123x" stops
      // before its end, "65536" is out of range and an empty value has no digits. Each of these is
      // logged and leaves the port as it was.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec == std::errc() && end == value.data() + value.size())
        options.port = port;
      else
        QL_WARN("[TranscriptServer]", "Ignoring {}: not a port number", arg);
    } else if (arg == kScriptedEngineArg) {
      QL_WARN("[TranscriptServer]", "Transcribing with the scripted speech engine ({})", kScriptedEngineArg);
      // Engine and model lookup change together, since the scripted engine must not depend on a
      // downloaded model. The lookup makes its placeholder file when it is called, not while the
      // arguments are read.
      options.engine = std::make_shared<transcription::ScriptedSpeechEngine>();
      options.find_model = [] { return scripted_model_file(); };
      options.missing_model_message = nullptr;
    }
  }
  return options;
}

}  // namespace ql::program
