#pragma once
// The real-weight road tests' fixture and helpers: the program started
// on the hub's models with a private microphone, and whisper.cpp's own
// program beside it. Shared by the speech road and the dictation
// clean-up road.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <regex>
#include <set>
#include <span>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../program/bridge_caller.hpp"
#include "../program/speech_machine.hpp"
#include "core/fs_util.hpp"
#include "db/recording.hpp"
#include "summaries/checked_summary_model.hpp"
#include "core/text.hpp"
#include "transcription/remote_transcriber.hpp"
#include "transcription/server_connection.hpp"
#include "transcription/speech_gate.hpp"
#include "real_models.hpp"
#include "real_program.hpp"
#include "word_error_rate.hpp"

namespace ql::test {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The length of a WAV in seconds, from soxi; 0 when it cannot be read.
inline double wav_seconds(const fs::path& wav) {
  const auto out = fs::path(wav.string() + ".soxi");
  if (wait_program(spawn_program({"soxi", "-D", wav.string()}, {}, &out)) != 0) return 0;
  return std::stod(read_file(out).value_or("0"));
}

// `wav` as 16 kHz mono 16-bit, resampled by sox (a resampler independent
// of the program's), for whisper.cpp's program.
inline fs::path as_16k(const fs::path& wav) {
  const auto out = fs::path(wav.string() + ".16k.wav");
  const auto log = fs::path(wav.string() + ".sox.log");
  EXPECT_EQ(wait_program(spawn_program({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", out.string()},
                                       {}, &log)),
            0);
  return out;
}

// The samples of a 16 kHz mono WAV as 32-bit floats, read by sox.
inline std::vector<float> samples_of(const fs::path& wav) {
  const auto raw = fs::path(wav.string() + ".f32");
  const auto log = fs::path(wav.string() + ".f32.log");
  EXPECT_EQ(wait_program(spawn_program({"sox", wav.string(), "-t", "f32", raw.string()}, {}, &log)), 0);
  const std::string bytes = read_file(raw).value_or("");
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// What whisper.cpp's program hears in `wav` (16 kHz mono) cut as the live
// server cuts a stream: 4 s chunks one after another from its start, those
// the server's speech gate lets through, their texts past its stock-phrase
// filter, and the rest of the audio as the end of the stream flushes it.
inline std::optional<std::string> whisper_cli_live_chunks(const fs::path& cli, const fs::path& model, const fs::path& wav) {
  const auto samples = samples_of(wav);
  const auto dir = fs::path(wav.string() + ".chunks");
  fs::create_directories(dir);
  std::vector<fs::path> chunks;
  std::vector<bool> gated;
  std::size_t at = 0;
  const auto write_chunk = [&](std::span<const float> chunk, bool gate) {
    chunks.push_back(dir / fmt::format("chunk-{:03}.wav", chunks.size()));
    EXPECT_TRUE(write_file_atomically(chunks.back(), transcription::encode_wav_pcm16_mono16k(chunk)));
    gated.push_back(gate);
  };
  for (; at + transcription::kServerChunkSamples <= samples.size(); at += transcription::kServerChunkSamples) {
    const std::span<const float> chunk(samples.data() + at, transcription::kServerChunkSamples);
    if (transcription::analyze_speech_activity(chunk, transcription::mic_speech_config()).speech)
      write_chunk(chunk, true);
  }
  if (at < samples.size()) write_chunk(std::span<const float>(samples.data() + at, samples.size() - at), false);
  const auto texts = whisper_cli_transcripts(cli, model, chunks, CliDecoding::LiveChunk);
  if (!texts) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < texts->size(); ++i) {
    std::string text((*texts)[i]);
    std::ranges::replace(text, '\n', ' ');
    const std::string trimmed(ql::text::trim_white_space(text));
    if (trimmed.empty() || (gated[i] && transcription::is_hallucination(trimmed))) continue;
    joined += " " + trimmed;
  }
  return joined;
}

// At most `ratio` times the reference's word errors, and `slack_words`
// more: a reference of few errors does not ask for fewer than its own.
inline double allowed_rate(const WordErrors& reference, double ratio, double slack_words) {
  return reference.rate() * ratio + slack_words / static_cast<double>(reference.reference_words);
}

// The live audio the program let go because it heard the stream slower than
// it was spoken (its log's warnings, from the diagnostics snapshot): the
// seconds the live server's and the live client's buffers dropped, and the
// count of live blocks dropped from the queues.
struct LiveDrops {
  double seconds = 0;
  std::size_t blocks = 0;
  bool any() const { return seconds > 0 || blocks > 0; }
};
inline LiveDrops live_drops_in(const std::vector<std::string>& log) {
  static const std::regex dropped_seconds(R"(Dropped ([0-9.]+)s of stale)");
  static const std::regex dropped_blocks(R"(Dropped (\d+) stale live audio blocks)");
  LiveDrops d;
  for (const auto& line : log) {
    std::smatch m;
    if (std::regex_search(line, m, dropped_seconds)) d.seconds += std::stod(m[1]);
    if (std::regex_search(line, m, dropped_blocks)) d.blocks += std::stoul(m[1]);
  }
  return d;
}

// How far the program may be from whisper.cpp's program on the same audio:
// a share more word errors than it makes, and a few words. The same engine
// decoding the same words greedily still differs where each hands one
// 30 s window over to the next (the program at its last whole segment,
// whisper.cpp's program where its own seek lands): the same words are
// misheard, a few others differently, none dropped. And the live server's
// chunks start where its stream started, a fraction of a second from where
// the saved file does, which moves every cut through other words. Over
// nine runs of the meeting on a loaded machine the program made 0.76 to
// 1.22 times whisper.cpp's program's errors on the whole recording (0.99
// on average), and 0.76 to 1.20 times on the 4 s chunks (0.95). The
// dictated clip has 28 words, so each word is a large share: the program
// misheard 5 to 11 of them where whisper.cpp's program misheard 6 to 10 on
// the clip it saved, and is given the same margin as the others. A fault of
// the audio road (a dropped or repeated stretch, a wrong rate, a channel
// lost) costs far more: a dropped sentence of the clip is 9 words.
inline constexpr double kWholeRecordingRatio = 1.25;
inline constexpr double kWholeRecordingSlackWords = 3.0;
inline constexpr double kLiveChunksRatio = 1.25;
inline constexpr double kLiveChunksSlackWords = 3.0;
inline constexpr double kClipRatio = 1.25;
inline constexpr double kClipSlackWords = 3.0;

// espeak-ng speaks at full scale, and the recording's mixer raises the
// microphone three times (for a real microphone's level): the speech is
// played at a third of its level, as a microphone hears a voice, so that
// neither the recording nor the live stream clips it.
inline constexpr int kMicrophoneLevel = 45'440;  // (45440 / 65536)^3 = 1/3

struct Scored {
  std::string what;
  WordErrors errors;
  std::string heard;
};

inline void print_table(const std::string& speech, const std::vector<Scored>& rows, const std::string& model = "tiny") {
  std::cout << "[real-models] word error rates (" << model << " model, " << speech << ")\n";
  for (const auto& r : rows)
    std::cout << "[real-models]   " << std::left << std::setw(34) << r.what << std::fixed << std::setprecision(3)
              << r.errors.rate() << "  (" << r.errors.edits << " edits / " << r.errors.reference_words
              << " words)\n";
  std::cout.flush();
}

struct RealRoadTest : RealModelProgramTest {
  SpeechMachine voice;

  void SetUp() override {
    RealModelProgramTest::SetUp();
    if (IsSkipped()) return;
    if (auto started = voice.start(); !started)
      GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
    env.set("PULSE_SERVER", voice.address());
  }

  // The model brought in as the settings page's import does, then chosen
  // as the transcription engine the way its picker chooses it.
  void import_whisper_model() { import_whisper_model(models->whisper); }
  void import_whisper_model(const fs::path& file) {
    const json imported =
        ok_value("import_whisper_model", {{"sourcePath", file.string()}, {"copy", true}, {"customName", nullptr}});
    ASSERT_TRUE(imported.contains("id")) << imported.dump();
    ok_value("set_transcription_backend", {{"backend", "whisper"}});
    ok_value("set_active_whisper_model", {{"fileName", "imported:" + imported["id"].get<std::string>()}});
  }

  // The program with its own transcription server, the tiny model imported
  // and the settings' switch for the high-accuracy final pass on: a stopped
  // recording's saved audio is heard once more, as a whole.
  void start_program_with_the_final_pass() {
    start_program({"--transcription-server-port=0"});
    import_whisper_model();
    ok_value("set_final_transcript_pass_enabled", {{"enabled", true}});
  }

  // Stops the recording as its Stop button does and waits for the final
  // pass to hear it: some 30 s on two quiet cores, several minutes on two
  // that other programs load too. `took`: how long the pass took.
  void stop_and_wait_for_the_final_pass(Clock::duration& took) {
    program->mark();
    const auto stopped = invoke("stop_recording", {{"origin", "manual"}});
    ASSERT_EQ(stopped.value("ok", false), true) << stopped.dump();
    const auto stop_at = Clock::now();
    ASSERT_TRUE(program->wait_for_line("[event] recording-processing-finished ", 600s)) << printed_output(*program);
    took = Clock::now() - stop_at;
  }

  // The live lines printed from line `from` on, joined in their order; the
  // server's own messages (its greeting on each connection, source
  // "system") are not speech.
  std::string live_text_since(std::size_t from) const {
    std::string text;
    const std::string prefix = "[event] transcript ";
    const auto& lines = program->lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (!lines[i].starts_with(prefix)) continue;
      const auto t = json::parse(lines[i].substr(prefix.size()), nullptr, false);
      if (t.is_object() && t.contains("text") && t.value("source", "") != "system") text += " " + t.value("text", "");
    }
    return text;
  }
  // What the dictation bar would paste for `dictation`: its clean-up, or
  // the raw transcript when the clean-up is refused or not had in time.
  std::string cleaned_up(const std::string& dictation) {
    BridgeCaller patient(630s);
    const auto at = Clock::now();
    const auto reply = patient.invoke(bridge, "cleanup_dictation_text", {{"text", dictation}});
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    const std::string pasted = reply.value("value", json("")).is_string() ? reply["value"].get<std::string>() : "";
    std::cout << "[real-models] clean-up " << std::setprecision(1) << seconds(Clock::now() - at) << " s: \""
              << dictation << "\" pasted as \"" << pasted << "\"\n";
    std::cout.flush();
    return pasted;
  }

  // What the program made of the model's replies: taken, refused (and by
  // which check), or not asked for (the runner too slow, say).
  void print_cleanup_log() {
    for (const auto& line : caller.recent_logs(bridge))
      if (line.find("[Dictation]") != std::string::npos || line.find("[CLEANUP-DBG]") != std::string::npos)
        std::cout << "[real-models] " << line << "\n";
    std::cout.flush();
  }

  std::string recording_transcript(const std::string& id) {
    const auto r = ok_value("get_recording", {{"id", id}});
    return r.is_object() && r["transcript"].is_string() ? r["transcript"].get<std::string>() : std::string();
  }

  // A re-transcription the user asks for on the recording's page, through
  // `patient` (a caller that waits as long as the command may take): the
  // transcript it left, whether it answered ok and how long it took.
  struct Retranscribed {
    std::string text;
    bool ok = false;
    Clock::duration took{};
  };
  Retranscribed retranscribe(BridgeCaller& patient, const std::string& id) {
    const auto at = Clock::now();
    const auto reply = patient.invoke(bridge, "retranscribe_recording", {{"recordingId", id}});
    const bool ok = reply.value("ok", false);
    EXPECT_TRUE(ok) << reply.dump();
    const auto took = Clock::now() - at;
    return {recording_transcript(id), ok, took};
  }
};


}  // namespace ql::test
