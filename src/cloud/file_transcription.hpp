#pragma once
// The Quillory cloud's file transcription: one saved audio file posted to
// "/v3/rest/recorder/transcribe-file" as a multipart upload (one part,
// "audio"), answered with the whole text, the timed words and the length of
// audio the cloud processed. Re-transcription and the dictation clip's
// Quillory engine use it. A 402 is recorded as a refusal of transcription
// credits (credits.hpp), so the next live stream in that workspace
// rechecks first.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cloud/cloud_error.hpp"
#include "cloud/environment.hpp"
#include "cloud/speech_records.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

struct CloudServices;  // cloud_services.hpp

inline constexpr std::string_view kRecorderTranscribeFilePath = "/v3/rest/recorder/transcribe-file";
// Once the audio is sent the cloud works on it before its first byte: it
// is given a minute, and 6 s more for every MiB of audio (three minutes
// for the largest file a re-transcription sends), to answer. The same
// bound holds while the audio goes out: no byte moving for that long ends
// the request too. The request as a whole is still bounded.
inline constexpr std::chrono::seconds kTranscribeFileReplyBase{60};
inline constexpr std::chrono::seconds kTranscribeFileReplyPerMiB{6};
inline constexpr std::chrono::minutes kTranscribeFileTotalLimit{30};

// The silence allowed to a request carrying `bytes` of audio.
std::chrono::milliseconds transcribe_file_silence_limit(std::uint64_t bytes);

// The upload's address: "?language=" when a language is given, not empty
// and not exactly "auto", then the model ("&model=" or "?model=") when it
// is not blank; both percent-encoded, so a value cannot add parameters.
std::string transcribe_file_url(QuilloryEnvironment environment, const std::optional<std::string>& language,
                                const std::optional<std::string>& model);

// Errors: authorisation's, unchanged (no refresh after a 401 here);
// NetworkError "read audio: <why>" for a file that cannot be read, or, when
// nothing answered, what happened in the user's words (the HTTP client's
// text goes to the log); the status mapping for an answer outside 200-299;
// ParseError for a 2xx body that does not read. The request goes on a
// connection of its own: one the cloud closes before answering fails it,
// rather than the audio going (and being paid for) twice.
Task<CloudResult<QuilloryTranscribeFileResponse>> transcribe_file(
    const CloudServices& cloud, std::filesystem::path file, std::string content_type,
    std::optional<std::string> language, std::optional<std::string> model, bool use_staging,
    std::optional<std::string> workspace_override = std::nullopt);

}  // namespace ql::cloud
