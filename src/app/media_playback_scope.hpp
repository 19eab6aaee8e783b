#pragma once
// The media commands' playback scope over the window shell's "asset" scope.
// The shell's scope admits recording media below the recordings roots as a
// whole, so granting one file there is confirming that the scope admits it:
// a file the "asset" scheme would refuse is refused here with the scope's
// reason, before its path reaches the front end.

#include <memory>

#include "config/capabilities.hpp"
#include "recordings/media_playback.hpp"

namespace ql::app {

class AssetScopePlayback final : public recordings::MediaPlaybackScope {
 public:
  explicit AssetScopePlayback(std::shared_ptr<const config::AssetScope> scope) : scope_(std::move(scope)) {}
  Result<void> allow_file(const std::filesystem::path& file) override;

 private:
  std::shared_ptr<const config::AssetScope> scope_;
};

}  // namespace ql::app
