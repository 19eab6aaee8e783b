#pragma once
// The program's files are the user's alone: its library, audio, notes,
// transcripts, logs and caches hold what was said in the user's meetings,
// and another account on the same machine may read none of them. Folders
// are made 0700 and files 0600 (the process's file-mode creation mask,
// which the child processes it starts inherit), and what an earlier version
// wrote more openly is tightened at start.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <system_error>

namespace ql {

// Sets the process's file-mode creation mask to 077: every file and folder
// made from now on, by this process and the children it starts (encoders,
// runners, the pages' web process), gives group and others no access.
// Call once, first thing in main, before another thread runs.
void keep_new_files_private();

struct PrivateFilesPass {
  std::size_t tightened = 0;  // entries whose group or others' bits were taken off
  std::size_t failed = 0;     // entries that could not be changed (another owner, gone)
};

// Takes every group and others' permission bit off `entry` itself (a file
// or folder; the owner's bits stay). A symbolic link, or what does not
// exist, is left alone. Never fails; the pass counts what it did.
void make_entry_private(const std::filesystem::path& entry, PrivateFilesPass& pass);
// make_entry_private on `root` and everything below it. Symbolic links are
// neither changed nor followed: a link inside the program's folder to a
// folder elsewhere leaves that folder as it is. Missing `root`: nothing.
PrivateFilesPass make_tree_private(const std::filesystem::path& root);

// Copies the regular file `from` to `to`, which is the user's alone from
// its first byte: made (or, when it exists, cut to nothing and tightened)
// 0600 whatever the source's mode and the process's mask, never through a
// link at `to`. A source that is not a regular file is refused without
// waiting on it (open_regular_file_for_reading). Gives the system's error
// number on failure; a partial copy is removed.
std::expected<void, int> copy_file_privately(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `folder` and its missing parents, and makes `folder` 0700 (its
// parents are the mask's). Gives the system's error on failure.
std::error_code create_private_directories(const std::filesystem::path& folder);

}  // namespace ql
