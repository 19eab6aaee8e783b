#pragma once
// The Whisper models the recorder can download, and the choice of the one
// model file local transcription uses when no caller names one.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/recorder_app.hpp"
#include "json/codec.hpp"
#include "transcription/local_whisper.hpp"

namespace ql::models {

// One catalogue entry (members in this order).
struct WhisperModelInfo {
  std::string name;
  std::string file_name;
  std::string url;
  std::uint64_t size_mb = 0;
  std::string description;
  // Lower-case hex SHA-256 of the file, when its content is pinned; not
  // part of the front end's record.
  std::optional<std::string> sha256;
  bool operator==(const WhisperModelInfo&) const = default;
};
inline auto json_declaration(std::type_identity<WhisperModelInfo>) {
  using namespace json::decl;
  return record<WhisperModelInfo>("WhisperModelInfo", field("name", &WhisperModelInfo::name),
                                  field("file_name", &WhisperModelInfo::file_name),
                                  field("url", &WhisperModelInfo::url),
                                  field("size_mb", &WhisperModelInfo::size_mb),
                                  field("description", &WhisperModelInfo::description));
}

// Where the catalogue's files are downloaded from: the model hub's address
// and the owner of whisper.cpp's converted models on it.
struct WhisperModelHosts {
  std::string hub_base = "https://huggingface.co";
  std::string whisper_cpp_owner = "ggerganov";
};

// The seven downloadable models, in their fixed order; built on every call.
std::vector<WhisperModelInfo> whisper_model_catalogue(const WhisperModelHosts& hosts = {});
// The catalogue entry of `file_name`, or none.
std::optional<WhisperModelInfo> catalogue_entry(std::string_view file_name, const WhisperModelHosts& hosts = {});

// The eleven file names searched, multilingual models first.
inline constexpr std::array<std::string_view, 11> PREFERRED_WHISPER_FILES = {
    "ggml-distil-large-v3.bin", "ggml-medium.bin",         "ggml-small.bin",     "ggml-base.bin",
    "ggml-tiny.bin",            "ggml-distil-small.en.bin", "ggml-medium-32-2.en.bin", "ggml-medium.en.bin",
    "ggml-small.en.bin",        "ggml-base.en.bin",        "ggml-tiny.en.bin"};

// The model file local Whisper transcription uses when no caller names one:
// the active model when it resolves to an existing entry, else the first
// preferred name installed, else any installed ".bin" entry, else the first
// imported model whose file exists. Logs each decision; none after
// "No Whisper models found. Please download a model from Settings → AI
// Engines." (or when the models folder cannot be made). Never waits.
std::optional<std::filesystem::path> find_whisper_model(const RecorderApp& app);

// The model file a transcription uses: `explicit_file` when given (not
// checked here: the model cache reports a missing file), else the active
// model when it resolves, else find_whisper_model's answer;
// transcription::kNoWhisperModel when there is none.
Result<std::filesystem::path> choose_whisper_model_file(const RecorderApp& app,
                                                        const std::optional<std::filesystem::path>& explicit_file);
// choose_whisper_model_file as the local Whisper leg asks for it (a
// re-transcription, transcription/local_whisper.hpp). It keeps a copy of
// `app`.
transcription::WhisperModelFile whisper_model_file_choice(RecorderApp app,
                                                          std::optional<std::filesystem::path> explicit_file = {});

// "whisper" when an on-device Whisper engine can be offered (some model file
// is installed, or the active identifier resolves), else none. Loads
// nothing and logs nothing.
std::optional<std::string> resolve_local_transcription_model(const RecorderApp& app);

// The model to suggest downloading for a `transcription_language` setting
// (none: absent or not text): English-only Distil Small for none, "", "auto"
// or exactly "en", the multilingual Distil Large V3 for anything else (the
// comparison is exact: "en-US" and "EN" choose the multilingual one). The
// background engine upgrade picks its target by the same rule.
WhisperModelInfo recommended_whisper_model(const std::optional<std::string>& transcription_language);

// What the program says when local transcription has no model: which model
// to download and where.
std::string missing_whisper_model_message(const WhisperModelInfo& recommended);

}  // namespace ql::models
