/*
 * Counts every fixed-length word run of a source text, then scans a written text and reports the
 * runs it repeats beyond the source's own count. Both sides build their keys with one helper, so
 * equal runs meet under equal strings.
 */
#include "wording/repeated_runs.hpp"

#include <stdexcept>

namespace ql::wording {

namespace {

// The run's words joined by a byte no word holds.
std::string run_key(std::span<const std::string> words, std::size_t at, std::size_t n) {
  std::string key;
  for (std::size_t k = 0; k < n; ++k) {
    // Without the separator, "ab" "c" and "a" "bc" would share one key and one count.
    if (k > 0) key += '\x1f';
    key += words[at + k];
  }
  return key;
}

}  // namespace

RunCounts::RunCounts(std::span<const std::string> source, std::size_t run_words) : run_words_(run_words) {
  if (run_words < 2) throw std::invalid_argument("a run holds two words or more");
  // Adding on the left keeps a text shorter than one run from wrapping the unsigned size; it
  // yields no runs.
  for (std::size_t at = 0; at + run_words <= source.size(); ++at) ++counts_[run_key(source, at, run_words)];
}

std::size_t RunCounts::count(std::span<const std::string> run) const {
  if (run.size() != run_words_) return 0;
  const auto found = counts_.find(run_key(run, 0, run_words_));
  return found == counts_.end() ? 0 : found->second;
}

std::vector<RepeatedRun> RunCounts::repeated_in(std::span<const std::string> written) const {
  struct Seen {
    std::size_t first = 0;
    std::size_t times = 0;
  };
  std::unordered_map<std::string, Seen> seen;
  std::vector<std::string> order;
  for (std::size_t at = 0; at + run_words_ <= written.size(); ++at) {
    auto key = run_key(written, at, run_words_);
    // The map takes a copy of key, so a fresh run can still move it into order, which keeps the
    // sequence the hash map loses.
    auto [it, fresh] = seen.try_emplace(key, Seen{at, 0});
    ++it->second.times;
    if (fresh) order.push_back(std::move(key));
  }
  std::vector<RepeatedRun> out;
  for (const auto& key : order) {
    const Seen& s = seen.at(key);
    const auto in_source = counts_.find(key);
    const std::size_t source = in_source == counts_.end() ? 0 : in_source->second;
    // Said three times against two in the source is reported; two against two is not.
    if (s.times >= 2 && s.times > source) out.push_back({s.first, s.times, source});
  }
  return out;
}

std::vector<RepeatedRun> repeated_runs(std::span<const std::string> source, std::span<const std::string> written,
                                       std::size_t run_words) {
  return RunCounts(source, run_words).repeated_in(written);
}

}  // namespace ql::wording
