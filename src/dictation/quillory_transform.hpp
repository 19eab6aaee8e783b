#pragma once
// The Quillory cloud's text transform ("/v3/rest/recorder/transform") as
// the dictation clean-up and its warm-up reach it. The cloud speech and
// transform client is not part of this build yet, so both calls fail with
// kQuilloryTransformUnavailable and send nothing: the clean-up then returns
// its locally repaired text, and the warm-up has nothing to open. They are
// the one place to call that client once it exists.

#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

inline constexpr std::string_view kQuilloryTransformUnavailable =
    "The Quillory text transform is not available in this build";

// `text` transformed as `instructions` say, by the signed-in user's
// workspace in the staging or production cloud. Fails with ApiError
// (kQuilloryTransformUnavailable).
Task<cloud::CloudResult<std::string>> transform_text(const DictationServices& services, std::string text,
                                                     std::optional<std::string> instructions, bool use_staging);

// Opens a connection to the transform endpoint ahead of the first
// transform (a cross-origin preflight). Fails with ApiError
// (kQuilloryTransformUnavailable).
Task<cloud::CloudResult<void>> preflight_transform(const DictationServices& services, cloud::CloudAuthContext context);

}  // namespace ql::dictation
