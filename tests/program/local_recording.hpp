#pragma once
// Recordings a home's library holds before a check starts the program, as
// earlier recordings left them: a row in the library and, where the check
// needs it, the folder with its mixed audio.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"

namespace ql::test {

// A "recording" titled `title`, made `ago` before now and last visited then.
inline db::Recording recording_made(std::string id, std::string title, std::chrono::nanoseconds ago) {
  db::Recording r;
  r.id = std::move(id);
  r.title = std::move(title);
  r.kind = "recording";
  r.created_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) - ago;
  r.visited_at = r.created_at;
  return r;
}

// Puts `r` into the library of the home whose data folder is `app_data`.
// Its storage folder, when it names one, is made; `mixed_audio`, when
// given, is written there as "mixed_audio.m4a" and is the row's audio.
// Fails the test otherwise (call it under ASSERT_NO_FATAL_FAILURE).
inline void seed_local_recording(const std::filesystem::path& app_data, db::Recording r,
                                 const std::optional<std::string>& mixed_audio = std::nullopt) {
  using namespace std::chrono_literals;
  if (r.storage_dir) std::filesystem::create_directories(*r.storage_dir);
  if (mixed_audio) {
    ASSERT_TRUE(r.storage_dir) << "the mixed audio of " << r.id << " needs a storage folder";
    const auto audio = std::filesystem::path(*r.storage_dir) / "mixed_audio.m4a";
    std::ofstream(audio, std::ios::binary) << *mixed_audio;
    r.audio_path = audio.string();
  }
  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, app_data), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  auto inserted = runtime.block_on(db::insert_recording(*opened, r), 30s);
  ASSERT_TRUE(inserted) << inserted.error().message;
}

}  // namespace ql::test
