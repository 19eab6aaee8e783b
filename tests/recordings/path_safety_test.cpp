/*
 * Pins the rules that keep recording paths inside their storage roots: which folder names are
 * accepted, how paths are quoted for messages, how containment is judged and when a move may
 * delete its source. The first tests are pure text and path checks. The move tests build small
 * trees in a temporary folder and hand `move_path` a fake rename, so its error code alone decides
 * whether the copy fallback runs.
 */
#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "recordings/path_safety.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;

// A failed ASSERT returns from this helper only, so the calling test carries on without the file.
void touch_path(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_atomically(file, "x"));
}

TEST(CheckFolderName, AcceptsOnlyASingleName) {
  for (std::string_view good : {"abc", "a.b", "...", " x ", "rec-2024_01", "caf\xC3\xA9"}) {
    EXPECT_TRUE(check_folder_name(good, "recording id")) << good;
  }
  // The explicit length 3 keeps the embedded NUL in the view; built from the bare literal it would
  // end at "a", which is a valid name.
  const std::string_view bads[] = {".", "..", "/abs/x", "a/b", "a\\b", "/", "x/", std::string_view("a\0b", 3)};
  for (std::string_view bad : bads) {
    auto checked = check_folder_name(bad, "recording id");
    ASSERT_FALSE(checked) << bad;
    EXPECT_TRUE(checked.error().message.starts_with("Invalid recording id \"")) << checked.error().message;
  }
  EXPECT_EQ(check_folder_name("", "project folder name").error().message, "Project folder name cannot be empty");
}

TEST(PathText, QuotesAndEscapesLikeTheLogs) {
  EXPECT_EQ(quoted_path("/r/a b"), "\"/r/a b\"");
  EXPECT_EQ(quoted_path("/r/\"q\"\\x\n"), "\"/r/\\\"q\\\"\\\\x\\n\"");
  EXPECT_EQ(quoted_path(fs::path(std::string("/r/\x01"))), "\"/r/\\u{1}\"");
  EXPECT_EQ(quoted_path(fs::path(std::string("/r/\xFF"))), "\"/r/\\xFF\"");
  EXPECT_EQ(quoted_path(fs::path(std::string("/r/\xEF\xBF\xBD"))), "\"/r/\xEF\xBF\xBD\"");  // a real U+FFFD
  // Unlike `quoted_path`, `path_text` puts U+FFFD in place of a byte that is not UTF-8. The
  // literals are split before "a" because a hex escape would otherwise take that letter as one
  // more digit.
  EXPECT_EQ(path_text(fs::path(std::string("/r/\xFF" "a"))), "/r/\xEF\xBF\xBD" "a");
}

TEST(PathWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_within("/r/abc", "/r"));
  EXPECT_TRUE(path_within("/r/abc/", "/r/abc"));
  EXPECT_TRUE(path_within("/r/./abc", "/r/"));
  EXPECT_FALSE(path_within("/rx/abc", "/r"));
  EXPECT_FALSE(path_within("/R/abc", "/r"));
  EXPECT_FALSE(path_within("/r", "/r/abc"));
  EXPECT_EQ(last_name("/r/abc/"), "abc");
  // A trailing ".." names no folder of its own, so there is nothing to return, just as for "/".
  EXPECT_EQ(last_name("/r/abc/.."), std::nullopt);
  EXPECT_EQ(last_name("/"), std::nullopt);
}

// A rename that always reports a different file system, so the copy path runs.
void cross_device(const fs::path&, const fs::path&, std::error_code& ec) {
  ec = std::make_error_code(std::errc::cross_device_link);
}

TEST(MovePath, CopyFallbackRemovesAnOrdinarySource) {
  ql::test::TempDir top;
  touch_path(top / "rec" / "abc" / "mixed_audio.wav");
  const std::vector<fs::path> roots = {top / "rec"};
  ASSERT_TRUE(move_path(top / "rec" / "abc", top / "other" , roots, cross_device));
  EXPECT_TRUE(fs::exists(top / "other" / "mixed_audio.wav"));
  EXPECT_FALSE(fs::exists(top / "rec" / "abc"));
}

TEST(MovePath, CopyFallbackNeverRemovesARoot) {
  ql::test::TempDir top;
  touch_path(top / "data" / "rec" / "abc" / "mixed_audio.wav");
  const std::vector<fs::path> roots = {top / "data" / "rec"};
  // The root itself, and a folder holding it.
  ASSERT_TRUE(move_path(top / "data" / "rec", top / "new-rec", roots, cross_device));
  // `data` is not in `roots` itself but contains one, and removing it would take the root along.
  // Both moves therefore succeed as copies and leave the source standing.
  ASSERT_TRUE(move_path(top / "data", top / "new-data", roots, cross_device));
  EXPECT_TRUE(fs::exists(top / "data" / "rec" / "abc" / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(top / "new-rec" / "abc" / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(top / "new-data" / "rec" / "abc" / "mixed_audio.wav"));
}

TEST(MovePath, OtherRenameFailuresCopyNothing) {
  ql::test::TempDir top;
  touch_path(top / "rec" / "abc" / "a.wav");
  auto denied = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::permission_denied);
  };
  EXPECT_FALSE(move_path(top / "rec" / "abc", top / "other", {}, denied));
  // Only the cross-device error leads to a copy, so a denied rename must leave no trace at the
  // destination.
  EXPECT_FALSE(fs::exists(top / "other"));
  EXPECT_TRUE(fs::exists(top / "rec" / "abc" / "a.wav"));
  ASSERT_TRUE(move_path(top / "rec" / "abc", top / "moved", {}));  // a plain rename
  EXPECT_TRUE(fs::exists(top / "moved" / "a.wav"));
}

}  // namespace
}  // namespace ql::recordings
