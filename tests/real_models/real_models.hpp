#pragma once
// What the real-weight checks share: the models the set-up fetched from the
// hub and converted (setup/setup_models.sh writes their manifest,
// "models.json", in its cache folder), the fixed sentences a user speaks,
// and whisper.cpp's own command-line program as the reference listener.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "transcription/speech_engine.hpp"

namespace ql::test {

// What a check says when the set-up could not fetch the models.
inline constexpr const char* kHubUnreachable = "skipped: the model hub cannot be reached";

struct RealModels {
  std::filesystem::path whisper;  // the tiny model, in whisper.cpp's ggml format
  std::filesystem::path llm;      // the small chat model, as GGUF
  // The base model, in the same format (none when the set-up was asked for
  // tiny only).
  std::optional<std::filesystem::path> whisper_base;
};

// The set-up's cache folder, as setup_models.sh chooses it, from the
// environment the tests were started in (a check's private home changes
// HOME and XDG_CACHE_HOME; see kSetUpCache).
inline std::filesystem::path real_models_cache_of_environment() {
  if (const char* own = std::getenv("QL_REAL_MODELS_CACHE"); own && *own) return own;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "quillory-test-models";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/nonexistent") / ".cache" / "quillory-test-models";
}

// Read once, as the test program starts.
inline const std::filesystem::path kSetUpCache = real_models_cache_of_environment();

// The fetched models; none when the set-up did not make them (the hub did
// not answer).
inline std::optional<RealModels> real_models() {
  std::ifstream in(kSetUpCache / "models.json");
  if (!in) return std::nullopt;
  const auto manifest = nlohmann::json::parse(in, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("whisper") || !manifest["whisper"].contains("tiny") ||
      !manifest["llm"].is_string())
    return std::nullopt;
  RealModels m{manifest["whisper"]["tiny"].get<std::string>(), manifest["llm"].get<std::string>(), std::nullopt};
  if (!std::filesystem::exists(m.whisper) || !std::filesystem::exists(m.llm)) return std::nullopt;
  if (manifest["whisper"].contains("base") && manifest["whisper"]["base"].is_string() &&
      std::filesystem::exists(manifest["whisper"]["base"].get<std::string>()))
    m.whisper_base = manifest["whisper"]["base"].get<std::string>();
  return m;
}

// A planning meeting, one sentence a line: names, numbers written as
// digits, and one long sentence. Its key terms are in kMeetingTerms.
inline const std::vector<std::string>& meeting_sentences() {
  static const std::vector<std::string> sentences = {
      "Good morning everyone, thank you for joining the Orion planning meeting.",
      "Priya Sharma will lead the project from our office in Berlin.",
      "The budget for the first quarter is 42 thousand euros.",
      "We expect the team to grow by 15 percent before the summer.",
      "Marcus Weber asked whether the servers can handle 300 users at once.",
      "The answer is yes, but only after we upgrade the database.",
      "Our customers in Canada and Japan have asked for a mobile app.",
      "The design review will take place on Thursday afternoon.",
      "Please send your comments to Elena before Friday.",
      "The marketing campaign starts in the second week of June.",
      "We have already signed contracts with 7 new partners.",
      "The support team answered 1,200 questions last month.",
      "Battery life on the new device is about 9 hours.",
      "Security testing will be done by an outside company.",
      "Nobody wants to repeat the delays we had with the last release.",
      "Before we close, I want to remind everyone that the Orion launch depends on three things: a stable "
      "database, a clear marketing message, and a support team that is ready to answer every question our "
      "customers send us during the first busy weeks after the release.",
      "The price of the basic plan stays at 12 euros.",
      "Our goal is to reach 50 thousand downloads by December.",
      "Tom will book the conference room in Berlin.",
      "The next meeting is on Monday morning.",
      "Priya will write the summary and share it with the whole team.",
      "Thank you all, and have a good week.",
  };
  return sentences;
}

inline std::string joined_sentences(const std::vector<std::string>& sentences) {
  std::string text;
  for (const auto& s : sentences) text += (text.empty() ? "" : " ") + s;
  return text;
}

// Words a summary of the meeting is expected to name (any case).
inline const std::vector<std::string>& meeting_terms() {
  static const std::vector<std::string> terms = {"orion", "priya", "berlin", "budget", "database",
                                                 "marketing", "launch", "support", "euros", "partners"};
  return terms;
}

// How whisper.cpp's own command-line program is told to decode: as the
// program decodes the same kind of audio, so that the same engine on the
// same audio must give the same words. Its own default, a beam of five,
// hears some words that greedy decoding misses (a reference the program's
// greedy decoding could never meet); every kind below is greedy with one
// candidate and suppresses non-speech tokens, as the program does.
enum class CliDecoding {
  // A whole recording (the final pass, a re-transcription): with timestamps.
  WholeFile,
  // A finished dictation clip: without timestamps.
  Clip,
  // A live chunk: without timestamps, with the live encoder context.
  LiveChunk,
};

inline std::vector<std::string> cli_decoding_arguments(CliDecoding kind) {
  std::vector<std::string> args = {"-bs", "1", "-bo", "1", "-sns"};
  if (kind != CliDecoding::WholeFile) args.push_back("-nt");
  if (kind == CliDecoding::LiveChunk) {
    args.push_back("-ac");
    args.push_back(std::to_string(transcription::kLiveChunkAudioContext));
  }
  return args;
}

// What whisper.cpp's own command-line program hears in each of `wavs`
// (16 kHz mono) with `model`, decoding as `kind` says (English, 2 threads,
// the model loaded once); none when it fails.
inline std::optional<std::vector<std::string>> whisper_cli_transcripts(const std::filesystem::path& cli,
                                                                       const std::filesystem::path& model,
                                                                       const std::vector<std::filesystem::path>& wavs,
                                                                       CliDecoding kind) {
  if (wavs.empty()) return std::vector<std::string>{};
  std::vector<std::string> argv = {cli.string(), "-m", model.string(), "-l", "en", "-t", "2", "-np", "-otxt"};
  for (auto& a : cli_decoding_arguments(kind)) argv.push_back(std::move(a));
  // It writes each file's words alone to FILE.txt.
  for (const auto& wav : wavs) {
    argv.push_back("-f");
    argv.push_back(wav.string());
  }
  const auto log = std::filesystem::path(wavs.front().string() + ".cli.log");
  if (wait_program(spawn_program(argv, {}, &log)) != 0) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& wav : wavs) {
    std::ifstream in(wav.string() + ".txt");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

inline std::optional<std::string> whisper_cli_transcript(const std::filesystem::path& cli,
                                                         const std::filesystem::path& model,
                                                         const std::filesystem::path& wav, CliDecoding kind) {
  auto texts = whisper_cli_transcripts(cli, model, {wav}, kind);
  if (!texts) return std::nullopt;
  return std::move(texts->front());
}

}  // namespace ql::test
