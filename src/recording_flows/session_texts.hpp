#pragma once
// Small pieces the recording commands share: the debug form of optional
// texts in their log lines, and the read-merge-write of a recording's
// stored debug payload (auto_trigger_debug).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::recording_flows {

// None, or Some("text") with the text quoted and escaped.
std::string debug_text(const std::optional<std::string>& text);

// Loads the stored debug payload of the recording `id` (not a snippet),
// passes it to `merge` and writes the returned object back as compact JSON.
// False when there is no such row (or it is a snippet): nothing is written.
using DebugPayloadMerge = std::function<nlohmann::json(std::optional<std::string> stored)>;
Task<Result<bool>> merge_debug_payload(const db::Database& db, std::string id, DebugPayloadMerge merge);

// Marks the recording's live transcript as incomplete: its stored debug
// payload gains "liveTranscriptIncomplete": {"reason": reason}, so that the
// transcript is made again from the saved audio.
Task<Result<bool>> mark_live_transcript_incomplete(const db::Database& db, std::string id, std::string reason);

}  // namespace ql::recording_flows
