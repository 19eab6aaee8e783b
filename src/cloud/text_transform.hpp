#pragma once
// The Quillory cloud's text transform (POST "/v3/rest/recorder/transform"):
// the dictation clean-up sends the raw dictation and gets the cleaned text
// to paste. One authorised JSON request; when the cloud refuses the access
// token (401) the token is refreshed once and the request sent once more.
// Timing lines ("[QLTransform]") show where the time went.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

struct CloudServices;  // cloud_services.hpp

inline constexpr std::string_view kRecorderTransformPath = "/v3/rest/recorder/transform";
// The warm-up's bounds: the preflight's answer, then reading its body.
inline constexpr std::chrono::seconds kTransformPreflightLimit{2};
inline constexpr std::chrono::seconds kTransformPreflightReadLimit{1};

// "cleanedText" of the answer, unchanged (an empty text is a result).
// Errors: authorisation's, unchanged; NetworkError when a request cannot be
// sent; NotAuthenticated when the refresh after a 401 fails; the status
// mapping of the final answer (a 402 also emits "ql-credits-exhausted" for
// "chat"); ParseError for a 2xx body that does not read.
Task<CloudResult<std::string>> transform_text(const CloudServices& cloud, std::string text,
                                              std::optional<std::string> instructions, bool use_staging,
                                              std::optional<std::string> workspace_override = std::nullopt);

// Opens the connection ahead of the first transform with a cross-origin
// preflight (OPTIONS) to the transform's address, bounded as above; its
// answer is dropped and every failure ignored.
Task<void> preflight_transform(const CloudServices& cloud, CloudAuthContext context);

}  // namespace ql::cloud
