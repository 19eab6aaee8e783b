#pragma once
// Runs of words a written text says again: a small model caught in a loop
// writes a phrase of its source twice ("in red letters, in red letters"),
// or its own phrase over and over, and brings in no word that a check of
// single words would see. Each run is counted in the written text and in
// the source it was written from; a run the source says as often is the
// source's own repeat. Pure; safe from any thread (a RunCounts is read
// only after it is built).

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "wording/words.hpp"

namespace ql::wording {

// A run of words that a written text says more often than its source.
struct RepeatedRun {
  std::size_t at = 0;       // where the written text says it first (a word index)
  std::size_t written = 0;  // how often the written text says it
  std::size_t source = 0;   // how often the source says it
  bool operator==(const RepeatedRun&) const = default;
};

// How often a source text says each run of `run_words` words in a row.
class RunCounts {
 public:
  // Throws std::invalid_argument("a run holds two words or more") for a
  // `run_words` below 2.
  RunCounts(std::span<const std::string> source, std::size_t run_words);

  std::size_t run_words() const { return run_words_; }
  // How often the source says `run` (0 for a run of another length).
  std::size_t count(std::span<const std::string> run) const;
  // The runs of run_words() words that `written` says at least twice and
  // more often than the source does, each once, in the order `written`
  // first says them. Runs may overlap ("a b a b a" says "a b" and "b a"
  // twice each).
  std::vector<RepeatedRun> repeated_in(std::span<const std::string> written) const;

 private:
  std::size_t run_words_;
  std::unordered_map<std::string, std::size_t> counts_;
};

// RunCounts(source, run_words).repeated_in(written).
std::vector<RepeatedRun> repeated_runs(std::span<const std::string> source, std::span<const std::string> written,
                                       std::size_t run_words);

}  // namespace ql::wording
