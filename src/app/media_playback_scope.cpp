/*
 * Grants playback of a file by asking the asset scope; without one it refuses.
 */
#include "app/media_playback_scope.hpp"

namespace ql::app {

Result<void> AssetScopePlayback::allow_file(const std::filesystem::path& file) {
  if (!scope_) return fail("asset protocol not configured");
  return scope_->check(file);
}

}  // namespace ql::app
