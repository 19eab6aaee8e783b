// Cost of appending to a transcript in a library of 100,000 recordings: the
// full-text triggers run on every update. Measured first with the triggers'
// first form (entries removed by id, which the full-text table does not
// index, so every update scans it), then after an opening has replaced the
// triggers (entries removed by their recording's rowid), on the same file.
// The 200 "before" appends leave their entries under other rowids; the first
// "after" append to one of those still scans once (it shows in the mean and
// the p99, not the p50).
//
// Usage: bench_fts_append [data folder]   (default: ./bench-data-fts-append)

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/schema.hpp"

namespace fs = std::filesystem;
using namespace ql;
using namespace ql::db;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr int kLibrary = 100000;
constexpr std::size_t kTranscriptBytes = 2048;

double ms_since(WallClock::time_point start) {
  return std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

template <class T>
void check(const Result<T>& r) {
  if (!r) throw std::runtime_error(r.error().message);
}

std::string words(std::mt19937_64& rng, std::size_t bytes) {
  static const char* syllables[] = {"ka", "lo", "mi", "ren", "tas", "vo", "ple", "dun", "si", "gor"};
  std::uniform_int_distribution<int> pick(0, 9), len(1, 3);
  std::string out;
  while (out.size() < bytes) {
    for (int i = len(rng); i > 0; --i) out += syllables[pick(rng)];
    out += ' ';
  }
  return out;
}

// The first form of the triggers, as older files carry them.
const char* const kFirstFormTriggers = R"SQL(
DROP TRIGGER IF EXISTS recordings_ai;
DROP TRIGGER IF EXISTS recordings_ad;
DROP TRIGGER IF EXISTS recordings_au;
CREATE TRIGGER recordings_ai AFTER INSERT ON recordings BEGIN INSERT INTO recordings_fts(id, title, notes, transcript) VALUES (new.id, new.title, new.notes, new.transcript); END;
CREATE TRIGGER recordings_ad AFTER DELETE ON recordings BEGIN DELETE FROM recordings_fts WHERE id = old.id; END;
CREATE TRIGGER recordings_au AFTER UPDATE ON recordings BEGIN DELETE FROM recordings_fts WHERE id = old.id; INSERT INTO recordings_fts(id, title, notes, transcript) VALUES (new.id, new.title, new.notes, new.transcript); END;
)SQL";

void generate(Runtime& rt, const fs::path& folder) {
  fs::remove_all(folder);
  { auto db = rt.block_on(open_database_in(rt, folder)); if (!db) throw std::runtime_error(db.error().message); }
  auto conn = Connection::open(folder / kDatabaseFileName, {});
  if (!conn) throw std::runtime_error(conn.error().message);
  check(conn->execute_script("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN"));
  auto insert = conn->prepare("INSERT INTO recordings (id, title, notes, transcript) VALUES (?1, ?2, '', ?3)");
  if (!insert) throw std::runtime_error(insert.error().message);
  std::mt19937_64 rng(3);
  for (int i = 0; i < kLibrary; ++i) {
    insert->reset();
    insert->bind_all("rec-" + std::to_string(i), words(rng, 24), words(rng, kTranscriptBytes));
    check(insert->execute());
  }
  check(conn->execute_script("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"));
}

// `appends` transcript appends to recordings spread over the library, each
// its own transaction, as a live transcript grows.
std::vector<double> run_appends(Connection& conn, int appends, std::mt19937_64& rng) {
  auto append = conn.prepare("UPDATE recordings SET transcript = transcript || ?1 WHERE id = ?2");
  if (!append) throw std::runtime_error(append.error().message);
  std::uniform_int_distribution<int> which(0, kLibrary - 1);
  std::vector<double> ms;
  for (int i = 0; i < appends; ++i) {
    const auto start = WallClock::now();
    append->reset();
    append->bind_all(" " + words(rng, 120), "rec-" + std::to_string(which(rng)));
    check(append->execute());
    ms.push_back(ms_since(start));
  }
  return ms;
}

void print(const char* label, const std::vector<double>& ms) {
  double sum = 0;
  for (double v : ms) sum += v;
  std::cout << fmt::format("  {:<34} {:>5} appends: mean {:8.3f} ms, p50 {:8.3f} ms, p99 {:8.3f} ms\n", label,
                           ms.size(), sum / static_cast<double>(ms.size()), percentile(ms, 0.5),
                           percentile(ms, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("bench-data-fts-append");
  Runtime rt;
  try {
    std::cout << fmt::format("transcript appends, library of {} recordings with {} KB transcripts\n", kLibrary,
                             kTranscriptBytes / 1024)
              << std::flush;
    auto start = WallClock::now();
    generate(rt, folder);
    std::cout << fmt::format("  generated in {:.1f} s ({} MB)\n", ms_since(start) / 1000,
                             fs::file_size(folder / kDatabaseFileName) >> 20);
    std::mt19937_64 rng(11);
    {
      auto conn = Connection::open(folder / kDatabaseFileName, {});
      if (!conn) throw std::runtime_error(conn.error().message);
      check(conn->execute_script(kFirstFormTriggers));
      print("before (entries removed by id)", run_appends(*conn, 200, rng));
    }
    start = WallClock::now();
    { auto db = rt.block_on(open_database_in(rt, folder)); if (!db) throw std::runtime_error(db.error().message); }
    std::cout << fmt::format("  opening that replaces the triggers: {:.1f} ms\n", ms_since(start));
    {
      auto conn = Connection::open(folder / kDatabaseFileName, {});
      if (!conn) throw std::runtime_error(conn.error().message);
      print("after (entries removed by rowid)", run_appends(*conn, 5000, rng));
    }
    start = WallClock::now();
    { auto db = rt.block_on(open_database_in(rt, folder)); if (!db) throw std::runtime_error(db.error().message); }
    std::cout << fmt::format("  later opening: {:.1f} ms\n", ms_since(start));
  } catch (const std::exception& e) {
    std::cerr << "bench_fts_append failed: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
