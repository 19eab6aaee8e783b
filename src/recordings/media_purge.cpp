// Decides which files of a recording may be removed and then removes them, by two separate routes.
// When a recording leaves the library, plan_recording_files_deletion picks an outcome from the
// folder and the id, and delete_recording_files carries it out, reporting only to the log. When
// the recording stays, plan_local_media_purge builds a checked list of media files, and both
// verify_local_media_purge and purge_local_media build that list anew before they act. Nothing is
// remembered between calls, so a plan describes the disk only as it was when it was made.
#define QL_LOG_TARGET "quillory_recorder_lib::recordings::storage_paths"
#include "recordings/media_purge.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::recordings {

namespace fs = std::filesystem;

namespace {

// Limits which recorded file delete_recording_files may remove. Entries must be lower case and
// without a dot, since lower_extension yields that form and the comparison is exact.
constexpr std::array<std::string_view, 4> kAudioExtensions = {"wav", "mp3", "m4a", "aac"};
// Holds the four audio extensions too, so a path that is audio-class is also local media.
// open_and_judge tests against this list as well: an extension added here becomes both playable
// and purgeable.
constexpr std::array<std::string_view, 11> kLocalMediaExtensions = {"wav", "mp3", "m4a", "aac",  "ogg", "oga",
                                                                    "mp4", "mov", "m4v", "flac", "webm"};

// The extension without its dot, ASCII lower-cased; nullopt when there is
// none (a leading dot alone does not start one).
std::optional<std::string> lower_extension(const fs::path& path) {
  // For "take.WAV" this is ".WAV" and the result is "wav". A name ending in a bare dot gives ".",
  // which is shorter than two characters and counts as no extension.
  const std::string ext = path.extension().native();
  if (ext.size() < 2) return std::nullopt;
  std::string out = ext.substr(1);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // keep to valid, plain text
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <std::size_t N>
bool has_extension_in(const fs::path& path, const std::array<std::string_view, N>& list) {
  auto ext = lower_extension(path);
  return ext && std::find(list.begin(), list.end(), *ext) != list.end();
}

// Compares the last name only, case included, without touching the disk. A match does not show
// that the program made the folder; callers ask is_own_recording_folder for that.
bool is_per_recording_folder(const fs::path& folder, std::string_view recording_id) {
  auto name = last_name(folder);
  return name && *name == recording_id;
}

// Looks at whole path components, so a file called "a..b.wav" is not taken for a step upwards.
bool has_parent_step(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// Asking for the status of a missing path may also set the error code, so callers test this before
// they treat the code as a failure.
bool not_found(const fs::file_status& status) { return status.type() == fs::file_type::not_found; }

// The folder listing and the recorded paths usually name the same files; without this a file would
// stand in the plan twice.
void add_once(std::vector<fs::path>& plan, const fs::path& path) {
  for (const auto& existing : plan) {
    if (same_path(existing, path)) return;
  }
  plan.push_back(path);
}

// A single audio file is removed only when it is a real file (a link would
// be removed instead of what it names) lying below one of the roots.
Result<void> remove_audio_file(const fs::path& audio, std::span<const fs::path> roots) {
  std::error_code ec;
  // Does not follow a link at the end of the path, so a link is seen as a link and fails the
  // regular file test.
  const auto status = fs::symlink_status(audio, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_regular_file(status)) return fail("not a regular file");
  const fs::path real = fs::canonical(audio, ec);
  if (ec) return fail(ec.message());
  const bool inside = std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    // A separate error code for each root: one that cannot be resolved merely fails to match, and
    // the remaining roots are still tried.
    std::error_code root_ec;
    const fs::path real_root = fs::canonical(root, root_ec);
    return !root_ec && path_within(real, real_root) && !same_path(real, real_root);
  });
  if (!inside) return fail("it lies outside the recordings storage root");
  fs::remove(real, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

bool is_audio_media_path(const fs::path& path) { return has_extension_in(path, kAudioExtensions); }
bool is_local_media_path(const fs::path& path) { return has_extension_in(path, kLocalMediaExtensions); }

std::vector<fs::path> deletable_storage_roots(SettingsStores& stores) { return known_recording_roots(stores); }

RecordingFilesDeletion plan_recording_files_deletion(std::span<const fs::path> roots, const fs::path& folder,
                                                     std::string_view recording_id) {
  using Kind = RecordingFilesDeletion::Kind;
  // Comes before the id is looked at, so a missing folder needs nothing even when the id is
  // malformed.
  if (!metadata_readable(folder)) return {Kind::nothing, {}};
  if (!check_folder_name(recording_id, "recording id")) return {Kind::folder, {}};
  if (is_own_recording_folder(folder, recording_id, roots)) {
    // Checked while the row still exists, because a refusal found here can still keep the row,
    // whereas a failure during the removal itself is only logged.
    if (auto checked = check_tree_under_roots(folder, roots); !checked) {
      return {Kind::refused,
              fmt::format("Recording {} was not deleted: its folder {} cannot be removed ({}). Move the folder back "
                          "under the recordings folder, or delete it yourself, and try again.",
                          recording_id, path_text(folder), checked.error().message)};
    }
    return {Kind::folder, {}};
  }
  // From here on the folder is not the recording's own. With id "rec-1", a folder ending in
  // "talks" gets the audio file plan, while one ending in "rec-1" is either kept or refused.
  if (!is_per_recording_folder(folder, recording_id)) return {Kind::audio_file, {}};
  // Where the program would have made it, but not the program's: the user's
  // folder that only carries such a name.
  if (!is_program_recording_id(recording_id) || lies_where_layout_puts(folder, roots)) return {Kind::kept, {}};
  return {Kind::refused,
          fmt::format("Recording {} was not deleted: its folder {} is not under any recordings folder this program "
                      "has used. Move the folder back under the recordings folder, or delete it yourself, and try "
                      "again.",
                      recording_id, path_text(folder))};
}

// The plan carries only a kind and a reason, no paths, so the caller must pass the same roots,
// folder and id it was made from.
void delete_recording_files(std::span<const fs::path> roots, const RecordingFilesDeletion& plan,
                            const fs::path& folder, std::string_view recording_id,
                            const std::optional<fs::path>& audio_path) {
  using Kind = RecordingFilesDeletion::Kind;
  // Every kind except audio_file returns inside the switch; what follows it serves that kind
  // alone.
  switch (plan.kind) {
    case Kind::nothing:
      return;
    case Kind::refused:
      QL_WARN("[storage]", "{}", plan.reason);
      return;
    case Kind::kept:
      QL_WARN("[storage]", "not removing {} for recording {}; the program did not make that folder for it",
              quoted_path(folder), recording_id);
      return;
    case Kind::folder:
      // The planner also answers with the folder kind for an id that is not a single folder name,
      // so the id is checked again before the tree is removed.
      if (auto checked = check_folder_name(recording_id, "recording id"); !checked) {
        QL_WARN("[storage]", "not removing {} for recording {}; {}", quoted_path(folder), quoted_text(recording_id),
                checked.error().message);
      } else if (auto removed = remove_tree_under_roots(folder, roots)) {
        QL_INFO("[storage]", "deleted recording directory: {}", quoted_path(folder));
      } else {
        QL_WARN("[storage]", "failed to delete recording directory {}: {}", quoted_path(folder),
                removed.error().message);
      }
      return;
    case Kind::audio_file:
      break;
  }
  if (audio_path && metadata_readable(*audio_path) && is_audio_media_path(*audio_path)) {
    if (auto removed = remove_audio_file(*audio_path, roots)) {
      QL_INFO("[storage]", "deleted audio file: {}", quoted_path(*audio_path));
    } else {
      QL_WARN("[storage]", "failed to delete audio file {}: {}", quoted_path(*audio_path), removed.error().message);
    }
  }
  // Logged whether or not an audio file was deleted above, since this plan leaves the folder
  // itself in place.
  QL_WARN("[storage]", "not removing {} for recording {}; directory is not a per-recording folder",
          quoted_path(folder), recording_id);
}

void delete_recording_storage(std::span<const fs::path> roots, const fs::path& folder, std::string_view recording_id,
                              const std::optional<fs::path>& audio_path) {
  delete_recording_files(roots, plan_recording_files_deletion(roots, folder, recording_id), folder, recording_id,
                         audio_path);
}

Result<std::vector<fs::path>> plan_local_media_purge(const MediaPurgeRequest& request) {
  const fs::path& folder = request.recording_folder;
  const std::string& id = request.recording_id;
  if (ql::text::is_blank(id)) return fail("Recording id cannot be empty when purging local media");
  QL_TRY(check_folder_name(id, "recording id"));

  std::error_code ec;
  // Resolving needs an existing path, so a missing storage root ends the purge here.
  const fs::path real_root = fs::canonical(request.storage_root, ec);
  if (ec) return fail(fmt::format("Failed to verify recordings storage root: {}", ec.message()));

  const bool per_recording = is_per_recording_folder(folder, id);
  std::vector<fs::path> plan;
  std::optional<fs::path> real_folder;  // set when the folder is present

  const auto status = fs::symlink_status(folder, ec);
  if (!not_found(status) && ec) {
    return fail(fmt::format("Failed to verify recording directory {}: {}", quoted_path(folder), ec.message()));
  }
  if (fs::is_symlink(status) && per_recording) {
    return fail(fmt::format("Refusing to purge media through recording directory symlink {}", quoted_path(folder)));
  }
  if (fs::is_directory(status)) {
    // Both sides are resolved before they are compared, so a link higher up in either path does
    // not cause a false mismatch.
    real_folder = fs::canonical(folder, ec);
    if (ec) return fail(fmt::format("Failed to verify recording directory: {}", ec.message()));
    if (!path_within(*real_folder, real_root)) {
      return fail(fmt::format("Refusing to purge media outside recordings storage root {}", quoted_path(folder)));
    }
    // Only the program's own folder for the recording is listed: a folder
    // that merely carries the id's name may hold anyone's media.
    if (per_recording && is_own_recording_folder(folder, id, std::span(&request.storage_root, 1))) {
      // Listing the root itself would select every media file of the library.
      if (same_path(*real_folder, real_root)) {
        return fail(fmt::format("Refusing to purge media in the recordings storage root itself {}",
                                quoted_path(folder)));
      }
      // Lists direct entries only; media in subfolders is not picked up.
      fs::directory_iterator it(folder, ec);
      if (ec) return fail(fmt::format("Failed to inspect recording media: {}", ec.message()));
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        const auto entry_status = it->symlink_status(ec);
        if (ec) return fail(fmt::format("Failed to inspect recording media: {}", ec.message()));
        if (fs::is_regular_file(entry_status) && is_local_media_path(it->path())) add_once(plan, it->path());
      }
      // A failed increment turns the iterator into the end iterator and leaves the loop normally.
      // Without this test a partial listing would pass for a complete one.
      if (ec) return fail(fmt::format("Failed to inspect recording media: {}", ec.message()));
    }
  } else if (!path_within(folder, request.storage_root)) {
    return fail(fmt::format("Refusing to purge missing directory outside recordings storage root {}",
                            quoted_path(folder)));
  }

  // A recorded path of another file type is skipped, not refused. One that qualifies is added even
  // if its file is missing.
  for (const auto* recorded : {&request.audio_path, &request.video_path}) {
    if (!*recorded || !is_local_media_path(**recorded)) continue;
    const fs::path& path = **recorded;
    // A ".." step could lead out of the folder while the text still starts
    // with it.
    if (!path_within(path, folder) || same_path(path, folder) || has_parent_step(path)) {
      return fail(fmt::format("Refusing to delete local media outside recording directory {}", quoted_path(path)));
    }
    add_once(plan, path);
  }

  for (const auto& path : plan) {
    const auto file_status = fs::symlink_status(path, ec);
    // Missing files stay in the plan: the purge passes over them, and the verification finds them
    // and answers false.
    if (not_found(file_status)) continue;
    if (ec) return fail(fmt::format("Failed to inspect local media path {}: {}", quoted_path(path), ec.message()));
    if (fs::is_directory(file_status) || fs::is_symlink(file_status)) {
      return fail(fmt::format("Refusing to delete non-file local media path {}", quoted_path(path)));
    }
    const fs::path real = fs::canonical(path, ec);
    if (ec) return fail(fmt::format("Failed to verify local media {}: {}", quoted_path(path), ec.message()));
    // When the folder is present, a file must lie directly in it. For folder /r/rec-1, the
    // recorded path /r/rec-1/sub/a.wav passes the text check above but is refused here, as its
    // parent is /r/rec-1/sub. When the folder is absent, only the root bounds the file.
    const bool inside =
        path_within(real, real_root) && (!real_folder || same_path(real.parent_path(), *real_folder));
    if (!inside) {
      return fail(fmt::format("Refusing to delete local media outside verified recording storage {}",
                              quoted_path(path)));
    }
  }
  return plan;
}

Result<bool> verify_local_media_purge(const MediaPurgeRequest& request) {
  const auto plan = QL_TRY(plan_local_media_purge(request));
  if (plan.empty()) return false;
  // With no recorded media paths a non-empty listing is all there is to check.
  for (const auto* recorded : {&request.audio_path, &request.video_path}) {
    if (!*recorded || !is_local_media_path(**recorded)) continue;
    std::error_code ec;
    // A plan that is not empty is no proof by itself, because it may name recorded files that no
    // longer exist.
    if (!fs::is_regular_file(fs::symlink_status(**recorded, ec)) || ec) return false;
  }
  return true;
}

Result<std::size_t> purge_local_media(const MediaPurgeRequest& request) {
  // Built again here, so the purge does not depend on an earlier verification. A refusal returns
  // before the first removal.
  const auto plan = QL_TRY(plan_local_media_purge(request));
  std::size_t deleted = 0;
  for (const auto& path : plan) {
    std::error_code ec;
    const bool removed = fs::remove(path, ec);
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (ec) return fail(fmt::format("Failed to delete local media {}: {}", quoted_path(path), ec.message()));
    // Removing a file that is already gone can succeed with false, so only real removals count:
    // with the audio present and the video gone, the result is 1.
    if (removed) ++deleted;
  }
  return deleted;
}

}  // namespace ql::recordings
