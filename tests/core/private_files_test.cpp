// The pass that makes the program's earlier files the user's alone: group
// and others lose every bit, the owner keeps its own, and a symbolic link
// is neither changed nor followed, so a link in the program's folder to a
// folder elsewhere leaves that folder as the user had it.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/private_files.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

mode_t mode_of_entry(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PrivateFiles, TheTreeLosesGroupAndOthersBitsAndLinksAreNeitherChangedNorFollowed) {
  TempDir dir;
  const fs::path root = dir / "app";
  const fs::path outside = dir / "outside";
  fs::create_directories(root / "recordings" / "r1");
  fs::create_directories(outside);
  std::ofstream(root / "recordings.db") << "db";
  std::ofstream(root / "recordings" / "r1" / "mixed_audio.wav") << "audio";
  std::ofstream(root / "tool") << "#!/bin/sh";
  std::ofstream(outside / "photo.jpg") << "photo";
  fs::create_directory_symlink(outside, root / "linked");
  struct Entry {
    fs::path path;
    mode_t before, after;
  };
  const Entry entries[] = {
      {root, 0755, 0700},
      {root / "recordings", 0775, 0700},
      {root / "recordings" / "r1", 0755, 0700},
      {root / "recordings.db", 0644, 0600},
      {root / "recordings" / "r1" / "mixed_audio.wav", 0666, 0600},
      {root / "tool", 0755, 0700},
      {outside, 0755, 0755},
      {outside / "photo.jpg", 0644, 0644},
  };
  for (const auto& e : entries) ASSERT_EQ(::chmod(e.path.c_str(), e.before), 0) << e.path;

  const PrivateFilesPass pass = make_tree_private(root);
  for (const auto& e : entries) EXPECT_EQ(mode_of_entry(e.path), e.after) << e.path;
  EXPECT_TRUE(fs::is_symlink(root / "linked"));
  EXPECT_EQ(pass.tightened, 6u);
  EXPECT_EQ(pass.failed, 0u);
  // A second pass finds nothing left to do; a missing folder is no failure.
  EXPECT_EQ(make_tree_private(root).tightened, 0u);
  EXPECT_EQ(make_tree_private(dir / "missing").tightened, 0u);
}

}  // namespace
}  // namespace ql::test
