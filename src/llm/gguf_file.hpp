#pragma once
// What a local model file's GGUF header says, read and checked before the
// file is installed or handed to the runner, and what the program needs of
// it to run it (its architecture, trained context and chat template). The runner trusts the header:
// a damaged download would be installed and reported ready, and some
// values (a layer count of 0 or of billions) make it abort instead of
// failing with an error.
//
// Layout read: "GGUF", a version (2 or 3), the tensor and metadata counts,
// the metadata (key, type, value), then each tensor's name, dimensions,
// element type and offset into the data section, which starts at the next
// multiple of "general.alignment" (32 when absent). Nothing past the
// header is read; the file is read through a buffer, never whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace ql::llm {

// The most layers the runner accepts.
inline constexpr std::uint64_t kGgufMaxLayers = 512;

struct GgufSummary {
  std::uint32_t version = 0;
  std::uint64_t tensor_count = 0;
  std::string architecture;        // "general.architecture"
  std::uint64_t block_count = 0;   // "<architecture>.block_count"
  std::uint64_t data_end = 0;      // where the last tensor's data ends
};

// Reads the header of `path` and checks that it parses within the file,
// names an architecture and a layer count from 1 to kGgufMaxLayers, and
// that every tensor's data lies inside the file (a tensor of an element
// type this reader does not know is only checked to start inside it).
// Errors say what is wrong in one short sentence, e.g. "the file ends
// inside its header", "its layer count is 0".
Result<GgufSummary> read_gguf_summary(const std::filesystem::path& path);

// Whether a file the runner would be given may run: none when it may;
// otherwise the reason. Only a readable file that is a GGUF model (it
// starts with "GGUF") and whose header is unsound is refused here; anything
// else (not GGUF, cut short, not a file) is left to the runner, whose own
// error is clean.
std::optional<std::string> gguf_runner_refusal(const std::filesystem::path& path);

struct GgufChatInfo {
  std::optional<std::string> architecture;       // "general.architecture"
  std::optional<std::uint32_t> context_length;   // "<architecture>.context_length"
  std::optional<std::string> chat_template;      // "tokenizer.chat_template"
  bool operator==(const GgufChatInfo&) const = default;
};

// The header's metadata only (the tensors are not looked at), bounded by
// the file's size as above. Errors: the file cannot be opened, is not GGUF
// version 2 or 3, or its metadata is cut short or out of its bounds.
Result<GgufChatInfo> read_gguf_chat_info(const std::filesystem::path& path);

}  // namespace ql::llm
