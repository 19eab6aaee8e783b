#pragma once
// A recording in the library of a benchmark's private home, as an earlier
// run of the program left it: its row written through the library's own
// queries before the program starts.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"

namespace ql::bench {

// Puts `r` into the library of the data folder `app_data`; false with
// `failure` said when the library cannot be opened or written.
inline bool add_library_row(const std::filesystem::path& app_data, const ql::db::Recording& r, std::string& failure) {
  using namespace std::chrono_literals;
  ql::Runtime runtime{ql::RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(ql::db::open_database_in(runtime, app_data), 30s);
  if (!opened) {
    failure = opened.error().message;
    return false;
  }
  auto inserted = runtime.block_on(ql::db::insert_recording(*opened, r), 30s);
  if (!inserted) {
    failure = inserted.error().message;
    return false;
  }
  return true;
}

}  // namespace ql::bench
