#pragma once
// Dictation into the assistant chat: ends the warm-microphone dictation and
// replies the dictated text itself. The stream is settled as for a snippet;
// when it gave no text the clip is transcribed whole, in memory for the
// local engines and from a private temporary folder for the engines that
// need a file. Nothing is stored: no row, no outcome, no event, no audio.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

// The text, or none when nothing usable was dictated; the error texts of
// the folder ("create dir failed: {}"), the clip files ("wav write failed:
// {}"), the saved file and the engines. The temporary folder (under the
// system's temporary directory, made by this call alone, mode 0700) is gone
// before the reply.
Task<Result<std::optional<std::string>>> dictate_for_chat(DictationServices services);

}  // namespace ql::dictation
