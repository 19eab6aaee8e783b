#pragma once
// Deepgram's pre-recorded transcription of one saved audio file: a single
// POST of the whole file to "/v1/listen", its answer read as one transcript
// result per non-empty alternative of every channel.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/deepgram_options.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

// A saved recording may be long; Deepgram answers when it has transcribed
// all of it.
inline constexpr std::chrono::minutes kDeepgramFileIdleLimit{10};
inline constexpr std::chrono::minutes kDeepgramFileTotalLimit{60};

// The default options with the `transcription_language` setting: none,
// blank or "auto" (after trimming) turn on language detection ("multi");
// any other text gives its primary code ("pt-BR" gives "pt").
DeepgramOptions deepgram_file_options(SettingsStores& settings);

// "model=..&punctuate=..&smart_format=..&diarize=..&language=..", the model
// and language percent-encoded.
std::string deepgram_file_query(const DeepgramOptions& options, std::string_view model);

// "audio/mp4" for m4a, "audio/mpeg" for mp3, "audio/aac" for aac (any letter
// case), else "audio/wav".
std::string deepgram_file_content_type(const std::filesystem::path& file);

// The results of an answer: per channel, per alternative with a transcript
// that is not blank, in order. ParseError when the body is not JSON.
cloud::CloudResult<std::vector<TranscriptResult>> deepgram_file_results(std::string_view body);

// deepgram_transcribe_file: the stored Deepgram key (NoApiKey without one)
// as "Authorization: Token <key>"; the model from the options unless it is
// the default, then the model configured with the key. Errors: NoApiKey,
// IoError, NetworkError, ApiError "Deepgram API error <status>: <body>",
// ParseError.
Task<cloud::CloudResult<std::vector<TranscriptResult>>> deepgram_transcribe_file(const TranscriptionServices& services,
                                                                                 std::filesystem::path file,
                                                                                 DeepgramOptions options);

}  // namespace ql::transcription
