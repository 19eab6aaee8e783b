#pragma once
// The Quillory cloud's file transcription: one saved audio file posted to
// "/v3/rest/recorder/transcribe-file" as the signed-in user (the same access
// source as the live transcription socket), answered with the whole text,
// the timed words and the length of audio the cloud processed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

inline constexpr const char* kCloudTranscribeFilePath = "/v3/rest/recorder/transcribe-file";
// The cloud may take a while over a long file before its first byte; the
// request as a whole is still bounded.
inline constexpr std::chrono::minutes kCloudTranscribeFileIdleLimit{10};
inline constexpr std::chrono::minutes kCloudTranscribeFileTotalLimit{30};

struct QuilloryTranscribeFileWord {
  std::string word;
  double start = 0;
  double end = 0;
  double confidence = 0;
  std::optional<std::uint32_t> speaker;
  bool operator==(const QuilloryTranscribeFileWord&) const = default;
};

struct QuilloryTranscribeFileResponse {
  std::string transcript;
  std::vector<QuilloryTranscribeFileWord> words;
  double duration_seconds = 0;  // "durationSeconds"
  bool operator==(const QuilloryTranscribeFileResponse&) const = default;
};

// Reads the answer: "transcript" (text), "words" (may be absent or null),
// "durationSeconds"; a word's "speaker" may be absent or null. ParseError
// for anything else.
cloud::CloudResult<QuilloryTranscribeFileResponse> parse_transcribe_file_response(std::string_view body);

// transcribe_file: posts `file` as the multipart part "audio" named
// "audio.wav" with `content_type`, with the query "language" (left out when
// absent, empty or exactly "auto") and "model" (left out when absent), both
// percent-encoded. The environment is local when chosen in the settings,
// else staging when `use_staging`, else production. Errors: NotAuthenticated
// without a signed-in user, the cloud's status mapping
// (cloud_error_from_status), NetworkError, ParseError.
Task<cloud::CloudResult<QuilloryTranscribeFileResponse>> transcribe_file(
    const TranscriptionServices& services, std::filesystem::path file, std::string content_type,
    std::optional<std::string> language, std::optional<std::string> model, bool use_staging);

}  // namespace ql::transcription
