// Database figures: opening a 50,000-recording file (connect, schema
// sequence, checkpoint), and full-text search over 20,000 recordings with
// 50 KB transcripts, first on a library whose full-text table has no prefix
// indexes (as files made before them), then after the opening that rebuilds
// it with them (the rebuild's time and the index size before and after are
// printed). Each figure stands beside the same SQL run by the sqlite3
// command-line shell on the same file.
//
// Usage: bench_db [--after-rebuild | --search-only | --library-search] [data folder]
//   (default: ./bench-data-db; generated files are kept there and reused by
//   later runs)
// --search-only makes (once) a 20,000-recording library whose full-text
// table has its prefix indexes from the start, and times only the searches
// on it: for trying a change to the search without the 50,000-recording
// library or the ten-minute rebuild. --library-search times the library's
// combined search (metadata, then full text, then tags) on that library,
// given tags, participants, folders and calendar titles, beside the same
// statements in the sqlite3 shell.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/fts_rebuild.hpp"
#include "db/library_search.hpp"
#include "db/ranked_search.hpp"
#include "db/recording.hpp"
#include "db/recording_queries.hpp"
#include "db/schema.hpp"
#include "db/search.hpp"
#include "db/text.hpp"

namespace fs = std::filesystem;
using namespace ql;
using namespace ql::db;
using WallClock = std::chrono::steady_clock;

namespace {

// CPU time of the whole process (the searches run on the runtime's
// blocking threads), in ms: on a loaded machine the wall clock mostly
// measures the wait for a core.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(WallClock::time_point start) {
  return std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string sql_literal(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A vocabulary of pseudo-words and a long stream of them drawn with a
// Zipf-like distribution; transcripts are slices of the stream.
struct TextSource {
  std::vector<std::string> words;
  std::string stream;
  std::mt19937_64 rng{42};

  TextSource() {
    const char* syllables[] = {"ka", "lo", "mi", "ren", "tas", "vo", "ple", "dun", "si", "gor", "bel", "an",
                               "tri", "qua", "zen", "mor", "fi", "lux", "ped", "ost"};
    for (int i = 0; i < 20000; ++i) {
      std::string w;
      int n = i;
      do {
        w += syllables[n % 20];
        n /= 20;
      } while (n > 0);
      words.push_back(w);
    }
    std::vector<double> weights(words.size());
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    while (stream.size() < 8u << 20) {
      stream += words[pick(rng)];
      stream += stream.size() % 97 == 0 ? ". " : " ";
    }
  }

  std::string slice(std::size_t bytes) {
    std::uniform_int_distribution<std::size_t> at(0, stream.size() - bytes - 64);
    std::size_t start = stream.find(' ', at(rng)) + 1;
    return stream.substr(start, bytes);
  }
  std::string words_text(int n) {
    std::uniform_int_distribution<std::size_t> any(0, 2000);
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + words[any(rng)];
    return out;
  }
};

// Creates the schema and `count` recordings with transcripts of `transcript_bytes`.
// With `without_prefix_indexes` the full-text table is made as files made
// before the prefix indexes hold it, so that the next opening rebuilds it.
void generate(Runtime& rt, const fs::path& folder, int count, std::size_t transcript_bytes, TextSource& text,
              bool without_prefix_indexes) {
  fs::remove_all(folder);
  { auto db = rt.block_on(open_database_in(rt, folder)); if (!db) throw std::runtime_error(db.error().message); }
  auto conn = Connection::open(folder / kDatabaseFileName, {});
  if (!conn) throw std::runtime_error(conn.error().message);
  (void)conn->execute_script("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144;");
  if (without_prefix_indexes) {
    auto old = conn->execute_script(
        "DROP TABLE recordings_fts; CREATE VIRTUAL TABLE recordings_fts USING fts5(id UNINDEXED, title, notes, "
        "transcript);");
    if (!old) throw std::runtime_error(old.error().message);
  }
  (void)conn->execute_script("BEGIN");
  auto insert = conn->prepare(
      "INSERT INTO recordings (id, created_at, visited_at, title, notes, transcript, audio_path, duration) "
      "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!insert) throw std::runtime_error(insert.error().message);
  for (int i = 0; i < count; ++i) {
    const std::string id = "rec-" + std::to_string(i);
    insert->reset();
    insert->bind_all(id, fmt::format("2024-{:02}-{:02}T10:00:00Z", i % 12 + 1, i % 28 + 1),
                     text.words_text(4), text.words_text(20), text.slice(transcript_bytes),
                     "/recordings/" + id + "/audio.wav", std::int64_t{1800});
    if (auto r = insert->execute(); !r) throw std::runtime_error(r.error().message);
  }
  (void)conn->execute_script("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
}

// -1 when the file is missing or unreadable, or when its full-text table
// has prefix indexes but `without_prefix_indexes` asks for one without.
int count_recordings(const fs::path& folder, bool without_prefix_indexes) {
  if (!fs::exists(folder / kDatabaseFileName)) return -1;
  auto conn = Connection::open(folder / kDatabaseFileName, {.create = false});
  if (!conn) return -1;
  if (without_prefix_indexes) {
    auto table = conn->prepare("SELECT sql FROM sqlite_master WHERE name = 'recordings_fts'");
    if (!table) return -1;
    auto sql = table->query_all();
    if (!sql || sql->empty() || sql->front().text("sql").value_or("").find("prefix=") != std::string::npos)
      return -1;
  }
  auto st = conn->prepare("SELECT count(*) AS n FROM recordings");
  if (!st) return -1;
  auto rows = st->query_all();
  if (!rows || rows->empty()) return -1;
  return static_cast<int>(rows->front().integer("n").value_or(-1));
}

void ensure(Runtime& rt, const fs::path& folder, int count, std::size_t bytes, TextSource& text,
            bool without_prefix_indexes = false) {
  if (count_recordings(folder, without_prefix_indexes) == count) {
    std::cout << "  reusing " << folder << "" << std::endl << std::flush;
    return;
  }
  const auto start = WallClock::now();
  generate(rt, folder, count, bytes, text, without_prefix_indexes);
  std::cout << fmt::format("  generated {} recordings in {:.1f} s ({} MB)\n", count, ms_since(start) / 1000,
                           fs::file_size(folder / kDatabaseFileName) >> 20);
}

void bench_open(Runtime& rt, const fs::path& folder) {
  constexpr int kRuns = 7;
  std::vector<double> ours, cli;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = WallClock::now();
    auto db = rt.block_on(open_database_in(rt, folder));
    if (!db) throw std::runtime_error(db.error().message);
    ours.push_back(ms_since(start));
  }
  // The same sequence through the shell: connection settings, every step,
  // the final checkpoint.
  const fs::path script = folder / "open.sql";
  {
    std::ofstream out(script);
    out << "PRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = ON;\nPRAGMA synchronous = NORMAL;\n"
           "PRAGMA busy_timeout = 15000;\n";
    for (const auto& step : schema_steps()) {
      if (step.sql.empty()) continue;
      out << step.sql << (step.sql.ends_with(";\n") ? "\n" : ";\n");
    }
  }
  const std::string cmd = "sqlite3 " + shell_quote((folder / kDatabaseFileName).string()) + " < " +
                          shell_quote(script.string()) + " > /dev/null 2>&1";
  for (int i = 0; i < kRuns; ++i) {
    const auto start = WallClock::now();
    (void)std::system(cmd.c_str());
    cli.push_back(ms_since(start));
  }
  const double a = percentile(ours, 0.5), b = percentile(cli, 0.5);
  std::cout << fmt::format("open 50,000 recordings: median {:.1f} ms (sqlite3 shell {:.1f} ms, ratio {:.2f})\n", a,
                           b, a / b);
}

// The search as one statement, as it stood before the ranked search: ranks
// by rowid first and reads the stored id only for the 50 rows kept (a plain
// join would read the indexed copy of every matching transcript), then
// sorts the whole kept rows by rank.
const char* const kSearchSql =
    "SELECT recordings.* FROM (SELECT rowid AS fts_rowid, bm25(recordings_fts, 0.0, 10.0, 5.0, 1.0) AS rank "
    "FROM recordings_fts WHERE recordings_fts MATCH ?1 ORDER BY rank LIMIT 50) AS hits "
    "JOIN recordings_fts ON recordings_fts.rowid = hits.fts_rowid "
    "JOIN recordings ON recordings.id = recordings_fts.id ORDER BY hits.rank";
// What search_recordings_ranked runs, as the shell can run it: the same
// ranking in one statement over the whole table (not split), then the kept
// rows without sorting them.
const char* const kRankedSearchShellSql =
    "SELECT recordings.* FROM recordings_fts JOIN recordings ON recordings.id = recordings_fts.id "
    "WHERE recordings_fts.rowid IN (SELECT rowid FROM (SELECT rowid, bm25(recordings_fts, 0.0, 10.0, 5.0, 1.0) "
    "AS rank FROM recordings_fts WHERE recordings_fts MATCH ?1 ORDER BY rank, rowid LIMIT 50))";
constexpr FtsColumnWeights kBenchWeights = {0.0, 10.0, 5.0, 1.0};
// The reference for the results: the plain join, ordered as the library
// orders (rank, then newest first, then entry rowid).
const char* const kPlainOrderedSql =
    "SELECT recordings.* FROM recordings JOIN recordings_fts ON recordings_fts.id = recordings.id "
    "WHERE recordings_fts MATCH ?1 ORDER BY bm25(recordings_fts, 0.0, 10.0, 5.0, 1.0), recordings.created_at DESC, "
    "recordings_fts.rowid LIMIT 50";

// The search texts: rare words, a common and an uncommon word, and
// frequent words.
std::vector<std::string> search_texts(TextSource& text) {
  std::vector<std::string> texts;
  std::mt19937_64 rng(7);
  auto word = [&](std::size_t lo, std::size_t hi) {
    return text.words[std::uniform_int_distribution<std::size_t>(lo, hi)(rng)];
  };
  // Words 0 to 19 are single syllables, whose prefix matches a large share
  // of all words; the queries start at the two-syllable words.
  for (int i = 0; i < 40; ++i) texts.push_back(word(2000, 19999));                  // rare word
  for (int i = 0; i < 30; ++i) texts.push_back(word(20, 100) + " " + word(400, 5000));  // common and uncommon
  for (int i = 0; i < 30; ++i) texts.push_back(word(20, 60));                        // frequent word
  return texts;
}

// The same texts as match expressions.
std::vector<std::string> search_matches(TextSource& text) {
  std::vector<std::string> matches;
  for (const auto& t : search_texts(text)) matches.push_back(*fts_match_query(t));
  return matches;
}

// Pages of the full-text table and its shadow tables, in MB.
double fts_index_mb(Connection& conn) {
  auto st = conn.prepare("SELECT sum(pgsize) AS bytes FROM dbstat WHERE name LIKE 'recordings_fts%'");
  if (!st) throw std::runtime_error(st.error().message);
  auto rows = st->query_all();
  if (!rows || rows->empty()) throw std::runtime_error("dbstat gave nothing");
  return static_cast<double>(rows->front().integer("bytes").value_or(0)) / (1 << 20);
}

// Times every match through `search` (a short warm-up, then each once) and
// the same SQL through the sqlite3 shell, and prints both.
template <class Search>
void time_searches(const fs::path& folder, const std::vector<std::string>& matches, const char* label,
                   Search&& search, const char* shell_sql = kSearchSql) {
  std::vector<double> ours, cpu;
  std::size_t found = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t q = 0; q < matches.size(); ++q) {
      if (pass == 0 && q % 10 != 0) continue;  // a short warm-up
      const auto start = WallClock::now();
      const double cpu_start = process_cpu_ms();
      auto rows = search(matches[q]);
      if (!rows) throw std::runtime_error(rows.error().message);
      if (pass == 1) {
        ours.push_back(ms_since(start));
        cpu.push_back(process_cpu_ms() - cpu_start);
        found += rows->size();
      }
    }
  }

  const fs::path script = folder / "search.sql";
  {
    std::ofstream out(script);
    out << ".output /dev/null\n";
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) out << ".timer on\n";
      for (std::size_t q = 0; q < matches.size(); ++q) {
        if (pass == 0 && q % 10 != 0) continue;
        std::string sql = shell_sql;
        sql.replace(sql.find("?1"), 2, sql_literal(matches[q]));
        out << sql << ";\n";
      }
    }
  }
  const fs::path timings = folder / "search.timings";
  const std::string cmd = "sqlite3 " + shell_quote((folder / kDatabaseFileName).string()) + " < " +
                          shell_quote(script.string()) + " > " + shell_quote(timings.string()) + " 2>&1";
  (void)std::system(cmd.c_str());
  std::vector<double> cli, cli_cpu;
  std::ifstream in(timings);
  for (std::string line; std::getline(in, line);) {
    double real = 0, user = 0, sys = 0;
    if (std::sscanf(line.c_str(), "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) == 3) {
      cli.push_back(real * 1000);
      cli_cpu.push_back((user + sys) * 1000);
    }
  }
  const double p50 = percentile(ours, 0.5), p99 = percentile(ours, 0.99);
  const double c50 = percentile(cli, 0.5), c99 = percentile(cli, 0.99);
  std::cout << fmt::format("fts_match_query search {}, 20,000 x 50 KB, {} queries ({} rows): p50 {:.2f} ms, "
                           "p99 {:.2f} ms\n",
                           label, ours.size(), found, p50, p99);
  std::cout << fmt::format("  CPU time of the process per search: p50 {:.2f} ms, p99 {:.2f} ms\n", percentile(cpu, 0.5),
                           percentile(cpu, 0.99));
  std::cout << fmt::format("  sqlite3 shell ({} timings, 1 ms resolution): p50 {:.2f} ms, p99 {:.2f} ms; "
                           "ratio p50 {:.2f}, p99 {:.2f}\n",
                           cli.size(), c50, c99, c50 > 0 ? p50 / c50 : 0.0, c99 > 0 ? p99 / c99 : 0.0);
  std::cout << fmt::format("  sqlite3 shell CPU time (user + sys): p50 {:.2f} ms, p99 {:.2f} ms\n", percentile(cli_cpu, 0.5),
                           percentile(cli_cpu, 0.99));
}

Result<std::vector<Recording>> run_search(Connection& c, const std::string& match, const Clock& clock) {
  auto st = QL_TRY(c.prepare(kSearchSql));
  st.bind(1, match);
  std::vector<Recording> out;
  const auto rows = QL_TRY(st.query_all());
  for (const auto& row : rows) out.push_back(QL_TRY(decode_recording_row(row, clock)));
  return out;
}

// The ranking statement alone with bm25 and with ql_bm25, alternately on
// one connection, in CPU time of the thread that runs it: the rank
// functions compared without the machine's load in the figures.
void compare_rank_functions(Runtime& rt, const std::vector<std::string>& matches, Database& db) {
  auto thread_cpu_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  const char* const functions[] = {"bm25", "ql_bm25"};
  std::vector<double> cpu[2];
  std::size_t differ = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& m : matches) {
      std::vector<std::string> outcome[2];
      for (int f = 0; f < 2; ++f) {
        auto rank = [&, f](Connection& c) -> Result<double> {
          const double start = thread_cpu_ms();
          auto st = QL_TRY(c.prepare(fmt::format("SELECT rowid, {}(recordings_fts, 0.0, 10.0, 5.0, 1.0) AS rank FROM "
                                                 "recordings_fts WHERE recordings_fts MATCH ?1 ORDER BY rank, rowid "
                                                 "LIMIT 50",
                                                 functions[f])));
          st.bind(1, m);
          for (const auto& row : QL_TRY(st.query_all())) {
            const auto* r = row.find("rank");
            outcome[f].push_back(fmt::format("{} {}", row.integer("rowid").value_or(0),
                                             r && std::holds_alternative<double>(*r) ? std::get<double>(*r) : 0.0));
          }
          return thread_cpu_ms() - start;
        };
        auto ms = rt.block_on(db.run(std::move(rank)));
        if (!ms) throw std::runtime_error(ms.error().message);
        if (pass == 1) cpu[f].push_back(*ms);
      }
      if (pass == 1 && outcome[0] != outcome[1]) ++differ;
    }
  }
  for (int f = 0; f < 2; ++f) {
    std::cout << fmt::format("  ranking statement alone with {}: thread CPU p50 {:.2f} ms, p99 {:.2f} ms\n", functions[f],
                             percentile(cpu[f], 0.5), percentile(cpu[f], 0.99));
  }
  std::cout << fmt::format("  rows or ranks differing between the two: {} of {} searches\n", differ, matches.size());
}

// The searches on the rebuilt table: the one statement as before, then the
// ranked search, and whether both give the same recordings.
void time_searches_after_rebuild(Runtime& rt, const fs::path& folder, const std::vector<std::string>& matches,
                                 Database& database) {
  auto* db = &database;
  auto pooled_search = [&](const std::string& m) {
    return rt.block_on(db->run([m, &db = *db](Connection& c) { return run_search(c, m, db.clock()); }));
  };
  time_searches(folder, matches, "with prefix indexes, one statement", pooled_search);

  auto ranked_search_in = [&](std::size_t parts) {
    return [&, parts](const std::string& m) -> Result<std::vector<Recording>> {
      RankedSearchOptions options;
      options.parts = parts;
      auto rows = rt.block_on(search_recordings_ranked(*db, m, kBenchWeights, 50, options));
      if (!rows) return std::unexpected(rows.error());
      std::vector<Recording> out;
      for (const auto& row : *rows) out.push_back(QL_TRY(decode_recording_row(row, db->clock())));
      return out;
    };
  };
  time_searches(folder, matches, "with prefix indexes, ranked search (ql_bm25, kept rows read alone)",
                ranked_search_in(1), kRankedSearchShellSql);
  auto ranked_search = ranked_search_in(4);
  time_searches(folder, matches, "with prefix indexes, ranked search split in 4 parts", ranked_search,
                kRankedSearchShellSql);

  // The ranked search gives the rows of the plain statement that orders
  // the joined rows by rank, then newest first, then entry rowid (the
  // library's order, fully determined), in the same order.
  std::size_t same = 0;
  for (const auto& m : matches) {
    auto plain = rt.block_on(db->run([m, &db = *db](Connection& c) -> Result<std::vector<Recording>> {
      auto st = QL_TRY(c.prepare(kPlainOrderedSql));
      st.bind(1, m);
      std::vector<Recording> out;
      for (const auto& row : QL_TRY(st.query_all())) out.push_back(QL_TRY(decode_recording_row(row, db.clock())));
      return out;
    }));
    auto ranked = ranked_search(m);
    if (!plain || !ranked) throw std::runtime_error("search failed");
    auto ids = [](const std::vector<Recording>& rs) {
      std::vector<std::string> out;
      for (const auto& r : rs) out.push_back(r.id);
      return out;
    };
    if (ids(*plain) == ids(*ranked)) ++same;
  }
  std::cout << fmt::format("  same recordings in the same order as the plain ordered statement: {} of {} searches\n",
                           same, matches.size());
}

void bench_search(Runtime& rt, const fs::path& folder, TextSource& text) {
  const auto matches = search_matches(text);
  {
    // Before: a plain connection, since an opening would rebuild the table.
    auto conn = Connection::open(folder / kDatabaseFileName, {.create = false});
    if (!conn) throw std::runtime_error(conn.error().message);
    std::cout << fmt::format("  full-text table without prefix indexes (index and kept text): {:.0f} MB\n",
                           fts_index_mb(*conn));
    time_searches(folder, matches, "without prefix indexes", [&](const std::string& m) {
      return run_search(*conn, m, rt.clock());
    });
  }

  // The opening only prepares the rebuild; searches during the background
  // rebuild read the old table.
  const auto start = WallClock::now();
  auto db = rt.block_on(open_database_in(rt, folder));
  if (!db) throw std::runtime_error(db.error().message);
  std::cout << fmt::format("  opening that prepares the prefix indexes: {:.1f} ms\n", ms_since(start));
  const auto rebuild_start = WallClock::now();
  auto rebuild = spawn(rt.executor(), run_fts_prefix_rebuild(*db));
  auto pooled_search = [&](const std::string& m) {
    return rt.block_on(db->run([m, &db = *db](Connection& c) { return run_search(c, m, db.clock()); }));
  };
  time_searches(folder, matches, "during the background rebuild", pooled_search);
  rt.block_on(rebuild.join(), std::chrono::hours(2));
  auto size = rt.block_on(db->run([](Connection& c) -> Result<double> { return fts_index_mb(c); }));
  std::cout << fmt::format("  background rebuild with prefix indexes: {:.1f} s; full-text index now {:.0f} MB\n",
                           ms_since(rebuild_start) / 1000, *size);
  compare_rank_functions(rt, matches, *db);
  time_searches_after_rebuild(rt, folder, matches, *db);
}

// Gives the search library what the metadata part of the library search
// reads besides titles: tags, participants, folders and calendar titles
// (once; a library that has tags already is left as it is).
void add_library_metadata(const fs::path& folder, TextSource& text) {
  auto conn = Connection::open(folder / kDatabaseFileName, {.create = false});
  if (!conn) throw std::runtime_error(conn.error().message);
  auto has = conn->prepare("SELECT count(*) AS n FROM tags");
  if (!has) throw std::runtime_error(has.error().message);
  auto rows = has->query_all();
  if (rows && !rows->empty() && rows->front().integer("n").value_or(0) > 0) return;
  const auto start = WallClock::now();
  auto script = [&](const std::string& sql) {
    if (auto done = conn->execute_script(sql); !done) throw std::runtime_error(done.error().message);
  };
  script("BEGIN");
  for (int i = 0; i < 50; ++i) script(fmt::format("INSERT INTO tags (id, name) VALUES ('t{}', {})", i,
                                                  sql_literal(text.words_text(1))));
  for (int i = 0; i < 500; ++i) {
    script(fmt::format("INSERT INTO participants (id, name, email) VALUES ('p{}', {}, {})", i,
                       sql_literal(text.words_text(2)), sql_literal(text.words_text(1) + "@example.com")));
  }
  script("INSERT INTO recording_tags (recording_id, tag_id) SELECT id, 't' || (rowid % 50) FROM recordings");
  script("INSERT OR IGNORE INTO recording_tags (recording_id, tag_id) SELECT id, 't' || ((rowid * 7) % 50) FROM "
         "recordings");
  script("INSERT INTO recording_participants (recording_id, participant_id) SELECT id, 'p' || (rowid % 500) FROM "
         "recordings");
  script("INSERT OR IGNORE INTO recording_participants (recording_id, participant_id) SELECT id, 'p' || "
         "((rowid * 13) % 500) FROM recordings");
  // The columns written below are not indexed: without the update trigger
  // the index stays right, and is not rewritten for 50 KB per row.
  script("DROP TRIGGER recordings_au");
  script("UPDATE recordings SET folder_id = 'folder-' || (rowid % 10) WHERE rowid % 4 = 0");
  auto titles = conn->prepare("UPDATE recordings SET event_title = ?1 WHERE rowid = ?2");
  if (!titles) throw std::runtime_error(titles.error().message);
  for (int row = 3; row <= 20000; row += 3) {
    titles->reset();
    titles->bind_all(text.words_text(3), std::int64_t{row});
    if (auto done = titles->execute(); !done) throw std::runtime_error(done.error().message);
  }
  script(kFtsRowidTriggers);
  script("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
  std::cout << fmt::format("  added tags, participants, folders and calendar titles in {:.1f} s\n",
                           ms_since(start) / 1000);
}

// search_all_recordings (limit 50, no project folders) over the 20,000
// recordings, and the statements the library search is defined by, run by
// the sqlite3 shell on the same file: the metadata search, the plain
// full-text join ordered by bm25 and then newest, and the tag read. The
// shell's figure for a search is the sum of its three statements.
void bench_library_search(Runtime& rt, const fs::path& folder, TextSource& text) {
  constexpr std::int64_t kLimit = 50;
  const auto texts = search_texts(text);
  auto db = rt.block_on(open_database_in(rt, folder));
  if (!db) throw std::runtime_error(db.error().message);

  std::vector<double> ours, cpu;
  std::size_t found = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t q = 0; q < texts.size(); ++q) {
      if (pass == 0 && q % 10 != 0) continue;  // a short warm-up
      const auto start = WallClock::now();
      const double cpu_start = process_cpu_ms();
      auto rows = rt.block_on(search_all_recordings(*db, texts[q], {}, kLimit));
      if (!rows) throw std::runtime_error(rows.error().message);
      if (pass == 1) {
        ours.push_back(ms_since(start));
        cpu.push_back(process_cpu_ms() - cpu_start);
        found += rows->size();
      }
    }
  }

  const fs::path script = folder / "library-search.sql";
  {
    std::ofstream out(script);
    out << ".output /dev/null\n";
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) out << ".timer on\n";
      for (std::size_t q = 0; q < texts.size(); ++q) {
        if (pass == 0 && q % 10 != 0) continue;
        const auto terms = split_whitespace(texts[q]);
        std::string metadata = recordings_search_sql(terms.size(), 0, false);
        std::vector<std::string> values;
        for (const auto& term : terms)
          for (int i = 0; i < 7; ++i) values.push_back(sql_literal(like_pattern(term)));
        values.push_back(std::to_string(kLimit));
        std::size_t at = 0;
        for (const auto& v : values) {
          at = metadata.find('?', at);
          metadata.replace(at, 1, v);
          at += v.size();
        }
        out << metadata << ";\n";
        out << "SELECT recordings.* FROM recordings JOIN recordings_fts ON recordings_fts.id = recordings.id WHERE "
               "recordings_fts MATCH "
            << sql_literal(*fts_match_query(texts[q]))
            << " ORDER BY bm25(recordings_fts, 0.0, 8.0, 3.0, 2.0), recordings.created_at DESC LIMIT " << kLimit
            << ";\n";
        out << "SELECT rt.recording_id, t.name FROM recording_tags rt JOIN tags t ON t.id = rt.tag_id ORDER BY t.name "
               "COLLATE NOCASE;\n";
      }
    }
  }
  const fs::path timings = folder / "library-search.timings";
  const std::string cmd = "sqlite3 " + shell_quote((folder / kDatabaseFileName).string()) + " < " +
                          shell_quote(script.string()) + " > " + shell_quote(timings.string()) + " 2>&1";
  (void)std::system(cmd.c_str());
  std::vector<double> statement_real, statement_cpu;
  std::ifstream in(timings);
  for (std::string line; std::getline(in, line);) {
    double real = 0, user = 0, sys = 0;
    if (std::sscanf(line.c_str(), "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) == 3) {
      statement_real.push_back(real * 1000);
      statement_cpu.push_back((user + sys) * 1000);
    }
  }
  std::vector<double> cli, cli_cpu;
  for (std::size_t i = 0; i + 2 < statement_real.size(); i += 3) {
    cli.push_back(statement_real[i] + statement_real[i + 1] + statement_real[i + 2]);
    cli_cpu.push_back(statement_cpu[i] + statement_cpu[i + 1] + statement_cpu[i + 2]);
  }
  std::cout << fmt::format("search_all_recordings, 20,000 x 50 KB with tags and participants, limit {}, {} queries "
                           "({} rows): p50 {:.2f} ms, p95 {:.2f} ms, p99 {:.2f} ms\n",
                           kLimit, ours.size(), found, percentile(ours, 0.5), percentile(ours, 0.95),
                           percentile(ours, 0.99));
  std::cout << fmt::format("  CPU time of the process per search: p50 {:.2f} ms, p95 {:.2f} ms\n",
                           percentile(cpu, 0.5), percentile(cpu, 0.95));
  std::cout << fmt::format("  sqlite3 shell, the same SQL ({} searches, 1 ms resolution): p50 {:.2f} ms, p95 {:.2f} "
                           "ms, p99 {:.2f} ms; ratio p95 {:.2f}\n",
                           cli.size(), percentile(cli, 0.5), percentile(cli, 0.95), percentile(cli, 0.99),
                           percentile(cli, 0.95) > 0 ? percentile(ours, 0.95) / percentile(cli, 0.95) : 0.0);
  std::cout << fmt::format("  sqlite3 shell CPU time (user + sys): p50 {:.2f} ms, p95 {:.2f} ms\n",
                           percentile(cli_cpu, 0.5), percentile(cli_cpu, 0.95));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --after-rebuild: only the searches on a library a full run has already
  // rebuilt (for trying a change to the search without a new library).
  const bool after_rebuild_only = std::erase(args, std::string("--after-rebuild")) > 0;
  const bool search_only = std::erase(args, std::string("--search-only")) > 0;
  // --library-search: the library's combined search (search_all_recordings)
  // on the --search-only library, given tags and participants.
  const bool library_search = std::erase(args, std::string("--library-search")) > 0;
  const fs::path root = !args.empty() ? fs::path(args.front()) : fs::path("bench-data-db");
  fs::create_directories(root);
  Runtime rt;
  TextSource text;
  try {
    if (after_rebuild_only) {
      auto db = rt.block_on(open_database_in(rt, root / "search-20k"));
      if (!db) throw std::runtime_error(db.error().message);
      compare_rank_functions(rt, search_matches(text), *db);
      time_searches_after_rebuild(rt, root / "search-20k", search_matches(text), *db);
      return 0;
    }
    if (library_search) {
      const fs::path folder = root / "search-20k-prefix";
      ensure(rt, folder, 20000, 50 * 1024, text);
      add_library_metadata(folder, text);
      bench_library_search(rt, folder, text);
      return 0;
    }
    if (search_only) {
      const fs::path folder = root / "search-20k-prefix";
      ensure(rt, folder, 20000, 50 * 1024, text);
      auto db = rt.block_on(open_database_in(rt, folder));
      if (!db) throw std::runtime_error(db.error().message);
      compare_rank_functions(rt, search_matches(text), *db);
      time_searches_after_rebuild(rt, folder, search_matches(text), *db);
      return 0;
    }
    std::cout << "database: open\n" << std::flush;
    ensure(rt, root / "open-50k", 50000, 1024, text);
    bench_open(rt, root / "open-50k");
    std::cout << "database: search\n" << std::flush;
    ensure(rt, root / "search-20k", 20000, 50 * 1024, text, /*without_prefix_indexes=*/true);
    bench_search(rt, root / "search-20k", text);
    std::cout << "database: library search\n" << std::flush;
    add_library_metadata(root / "search-20k", text);
    bench_library_search(rt, root / "search-20k", text);
  } catch (const std::exception& e) {
    std::cerr << "bench_db failed: " << e.what() << "" << std::endl;
    return 1;
  }
  return 0;
}
