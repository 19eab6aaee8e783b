// Recording query figures on a library of 100,000 recordings:
//  - get_recording (row plus tags) by id, latency p50 / p99;
//  - the library's substring search (list_recordings_filtered) with one and
//    two terms, with and without notes and transcripts, limit 100, and the
//    tag fill of its result (list_all_recording_tags);
//  - 5,000 transcript appends to one row (each writes the whole grown
//    transcript, as the live transcript does), latency of the first and of
//    the last 100 appends.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/transaction.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace ql;
using namespace ql::db;

namespace {

// Ids, titles and timestamps derive from the index 0 to 99,999, so raising this changes which ids
// the random reads may draw and which title the rare search finds.
constexpr int kRecordings = 100'000;
constexpr int kGets = 2'000;
constexpr int kSearchRuns = 20;
constexpr int kAppends = 5'000;
// Must not exceed kAppends, because the append figures slice this many samples from each end of
// the latencies.
constexpr int kWindow = 100;

const char* const kWords[] = {"budget", "roadmap", "hiring",  "design", "review", "launch",  "customer",
                              "pricing", "standup", "retro",  "sync",   "planning", "security", "support"};

double micros(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double p50, p99, max;
};
// Takes its samples by value, so sorting leaves the caller's vector in time order, which the
// append section relies on. Needs at least one sample. The p99 index is n * 99 / 100: 2,000
// samples give index 1,980, but 100 give 99 and 20 give 19, so in those small sets p99 equals the
// maximum.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

// Draws words from the caller's generator, so recordings must be built in index order to repeat
// the same library. Calls to w() inside one format call have no fixed order, so another compiler
// may swap words.
Recording sample(int i, std::mt19937& rng) {
  Recording r;
  r.id = fmt::format("rec-{:06}", i);
  auto w = [&] { return kWords[rng() % std::size(kWords)]; };
  r.title = fmt::format("{} {} meeting {}", w(), w(), i);
  r.created_at = UtcTime(std::chrono::seconds(1'600'000'000 + i * 600LL));
  r.visited_at = r.created_at;
  r.kind = i % 10 == 0 ? "snippet" : "recording";
  r.notes = fmt::format("notes about {} and {}", w(), w());
  r.transcript = fmt::format("[Speaker 1] we talked about {} then {} and {}", w(), w(), w());
  r.audio_path = fmt::format("/recordings/{}/mixed_audio.wav", r.id);
  r.event_attendees = i % 3 == 0 ? std::optional<std::string>("dana@example.com, erin@example.com") : std::nullopt;
  // Tags go to one recording in five, which includes every snippet, as multiples of ten are
  // multiples of five.
  if (i % 5 == 0) r.tags = {w(), "Team"};
  return r;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path dir = fs::temp_directory_path() / "ql_bench_db_queries";
  // Clears what an earlier run left behind: the error returns below skip the removal at the end of
  // main.
  fs::remove_all(dir);
  fs::create_directories(dir);

  Runtime rt;
  auto opened = rt.block_on(open_database_in(rt, dir));
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().message.c_str());
    return 1;
  }
  Database db = *opened;

  // Fill the library in one transaction.
  const auto fill_start = Steady::now();
  auto fill = [](Connection& c) -> Result<void> {
    std::mt19937 rng(7);
    return in_write_transaction(c, [&](Connection& tx) -> Result<void> {
      for (int i = 0; i < kRecordings; ++i) {
        Recording r = sample(i, rng);
        QL_TRY(conn::write_recording_row(tx, r));
        if (!r.tags.empty()) QL_TRY(conn::replace_recording_tags(tx, r.id, r.tags));
      }
      return {};
    });
  };
  // The whole fill is a single block_on call, hence the explicit 30 minutes.
  if (auto done = rt.block_on(db.run(fill), std::chrono::minutes(30)); !done) {
    std::fprintf(stderr, "fill failed: %s\n", done.error().message.c_str());
    return 1;
  }
  std::printf("fill: %d recordings in %.1f s\n", kRecordings,
              std::chrono::duration<double>(Steady::now() - fill_start).count());
  (void)rt.block_on(checkpoint_wal(db));

  // get_recording by random id.
  {
    std::mt19937 rng(11);
    std::vector<double> lat;
    for (int i = 0; i < kGets; ++i) {
      // The zero padding has to match sample(), or the lookup finds no row. Formatting happens
      // before the clock starts.
      const std::string id = fmt::format("rec-{:06}", rng() % kRecordings);
      const auto t0 = Steady::now();
      auto got = rt.block_on(get_recording(db, id));
      lat.push_back(micros(Steady::now() - t0));
      // The outer check catches a failed query, the inner one a missing row; every drawn id was
      // written by the fill, so neither is expected.
      if (!got || !*got) return 1;
    }
    auto s = stats(lat);
    std::printf("get_recording: p50 %.0f us, p99 %.0f us, max %.0f us (%d calls)\n", s.p50, s.p99, s.max, kGets);
  }

  // The substring search and the tag fill of its result.
  struct Search {
    const char* label;
    const char* text;
    bool notes;
  };
  // With two draws from 14 words, "roadmap" is in roughly 14% of titles, far more than the limit
  // of 100, while "meeting 99999" fits a single title.
  for (const Search& q : {Search{"1 term", "roadmap", false}, Search{"2 terms", "roadmap budget", false},
                          Search{"1 term + notes/transcript", "roadmap", true},
                          Search{"2 terms + notes/transcript", "roadmap budget", true},
                          Search{"rare term", "meeting 99999", false}}) {
    std::vector<double> lat, tag_lat;
    std::size_t found = 0;
    for (int i = 0; i < kSearchRuns; ++i) {
      const auto t0 = Steady::now();
      auto rows = rt.block_on(list_recordings_filtered(db, q.text, {}, 100, q.notes));
      lat.push_back(micros(Steady::now() - t0));
      if (!rows) return 1;
      // Overwritten on each run; the data does not change between runs, so the last count stands
      // for all.
      found = rows->size();
      const auto t1 = Steady::now();
      if (!rt.block_on(list_all_recording_tags(db, *rows))) return 1;
      tag_lat.push_back(micros(Steady::now() - t1));
    }
    auto s = stats(lat);
    auto t = stats(tag_lat);
    std::printf("search %-27s: p50 %.1f ms, max %.1f ms (%zu rows); tag fill p50 %.1f ms\n", q.label, s.p50 / 1000,
                s.max / 1000, found, t.p50 / 1000);
  }

  // Transcript appends to one row.
  {
    // Grows by about 80 bytes a line to some 390 KiB, so the 5,000 writes pass about 1 GB of text
    // in total.
    std::string transcript;
    std::vector<double> lat;
    for (int i = 0; i < kAppends; ++i) {
      transcript += fmt::format("[Speaker {}] line {} of the live transcript, about {} and more words here\n",
                                i % 2 + 1, i, kWords[i % std::size(kWords)]);
      const auto t0 = Steady::now();
      // Runs after the searches, so this row's long transcript does not affect their timings.
      auto done = rt.block_on(set_recording_transcript(db, "rec-000001", transcript));
      lat.push_back(micros(Steady::now() - t0));
      if (!done) return 1;
    }
    auto first = stats({lat.begin(), lat.begin() + kWindow});
    auto last = stats({lat.end() - kWindow, lat.end()});
    std::printf("transcript appends: first %d p50 %.0f us p99 %.0f us; last %d p50 %.0f us p99 %.0f us "
                "(transcript %.0f KiB)\n",
                kWindow, first.p50, first.p99, kWindow, last.p50, last.p99, transcript.size() / 1024.0);
  }

  fs::remove_all(dir);
  return 0;
}
