/*
 * Both calls ignore their arguments and end in the same API error.
 */
#include "dictation/quillory_transform.hpp"

namespace ql::dictation {

Task<cloud::CloudResult<std::string>> transform_text(const DictationServices&, std::string, std::optional<std::string>,
                                                     bool) {
  // Being a coroutine, it delivers the error through the awaited task, as a real request would.
  co_return std::unexpected(cloud::CloudError::api(std::string(kQuilloryTransformUnavailable)));
}

Task<cloud::CloudResult<void>> preflight_transform(const DictationServices&, cloud::CloudAuthContext) {
  co_return std::unexpected(cloud::CloudError::api(std::string(kQuilloryTransformUnavailable)));
}

}  // namespace ql::dictation
