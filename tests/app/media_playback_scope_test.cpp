// The media commands' grants over the window shell's "asset" scope: a file
// is granted exactly when the scheme would serve it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/media_playback_scope.hpp"
#include "support/temp_dir.hpp"

namespace ql::app {
namespace {

namespace fs = std::filesystem;

TEST(AssetScopePlaybackTest, GrantsWhatTheAssetScopeServesAndPassesOnItsRefusal) {
  test::TempDir dir;
  const fs::path root = fs::canonical(dir.path()) / "Recordings";
  fs::create_directories(root / "rec-1");
  for (auto name : {"audio.wav", "notes.md"}) std::ofstream(root / "rec-1" / name) << "x";
  auto scope = std::make_shared<config::AssetScope>();
  AssetScopePlayback playback(scope);
  const auto before = playback.allow_file(root / "rec-1/audio.wav");
  ASSERT_FALSE(before);  // no root allowed yet
  EXPECT_EQ(before.error().message, scope->check(root / "rec-1/audio.wav").error().message);

  scope->allow_root(root);
  EXPECT_TRUE(playback.allow_file(root / "rec-1/audio.wav"));
  EXPECT_FALSE(playback.allow_file(root / "rec-1/notes.md"));

  AssetScopePlayback without(nullptr);
  const auto refused = without.allow_file(root / "rec-1/audio.wav");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "asset protocol not configured");
}

}  // namespace
}  // namespace ql::app
