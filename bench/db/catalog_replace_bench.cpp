// The offline search catalogue's write: one scope of 20,000 rows (recordings
// with participants, companies and tags, people, companies and Collections)
// replaced in one transaction, over a scope that already holds 20,000 rows,
// in a database file of its own.
//
// Usage: bench_catalog_replace [Google Benchmark flags]

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "db/catalog_replace.hpp"
#include "db/database.hpp"

namespace {

using namespace ql;

// The rows depend only on i, so every run writes the same data. Of each ten, seven are recordings
// and one each a person, a company and a folder: 20,000 rows give 14,000 recordings and 2,000 of
// each other type.
std::vector<db::CloudSearchCatalogRow> catalogue(int count) {
  std::vector<db::CloudSearchCatalogRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    db::CloudSearchCatalogRow row;
    const int kind = i % 10;
    row.entity_type = kind < 7 ? "recording" : kind == 7 ? "person" : kind == 8 ? "company" : "folder";
    row.entity_id = std::to_string(100000 + i);
    row.title = fmt::format("Quarterly planning review {} with the platform team", i);
    // The day stops at 28, so it exists in every month: i = 30 gives month 7, day 3.
    row.display_ts = fmt::format("2026-{:02}-{:02}T10:00:00+00:00", 1 + i % 12, 1 + i % 28);
    if (row.entity_type == "recording") {
      row.public_id = fmt::format("5d2c6b1e-3f4a-4b8c-9d0e-{:012}", i);
      row.participant_names = {"Ada Lovelace", "Charles Babbage", fmt::format("Guest {}", i % 97)};
      row.company_names = {"Analytical Engines"};
      row.company_domains = {"engines.example"};
      row.tags = {"planning", fmt::format("q{}", 1 + i % 4)};
      row.calendar_title = "Weekly sync";
      row.permission = "shared";
    } else {
      row.item_count = i % 40;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_ReplaceSearchCatalog(benchmark::State& state) {
  // The process id keeps runs going on at the same time out of each other's database.
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("ql-bench-catalog-{}", ::getpid());
  std::filesystem::remove_all(folder);
  Runtime rt{RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  auto database = rt.block_on(db::open_database_in(rt, folder));
  if (!database) throw std::runtime_error(database.error().message);
  const auto rows = catalogue(static_cast<int>(state.range(0)));
  // Fills the scope outside the timed loop, so the first timed pass already replaces a full scope
  // instead of writing into an empty one.
  auto first = rt.block_on(db::replace_search_catalog(*database, "1", "user-1", "production", rows));
  if (!first) throw std::runtime_error(first.error().message);
  for (auto _ : state) {
    auto written = rt.block_on(db::replace_search_catalog(*database, "1", "user-1", "production", rows));
    // SkipWithError does not leave the loop by itself: the rest of this pass still runs, then the
    // loop ends.
    if (!written) state.SkipWithError(written.error().message.c_str());
    benchmark::DoNotOptimize(written);
  }
  // Makes the report show rows per second: 5 passes of 20,000 count as 100,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::remove_all(folder);
}
// The fixed count of 5 stops the library from choosing its own number of passes.
BENCHMARK(BM_ReplaceSearchCatalog)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
